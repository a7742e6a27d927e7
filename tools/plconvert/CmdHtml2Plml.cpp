// plconvert html2plml: converts one HTML page into note markup with the default converter policy.
#include "Command.h"

#include "base/Utf8.h"
#include "markup/HTMLConvertor.h"
#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLConvertorErrors.h"
#include "markup/HTMLToString.h"

#include <cstdio>
#include <string>

namespace {

// The default policy, with the diagnostics printed on standard error when asked for.
class CReportingCallback : public CHTMLConvertorCallback {
public:
    explicit CReportingCallback(bool print) : m_print(print) {}

    void OnReport(CHTMLConvertor*, int32_t kind, const std::u16string& message) override {
        // The callback is installed either way and does nothing but print, so --report adds
        // messages without touching the conversion settings.
        if (!m_print) {
            return;
        }
        std::string text = Utf16ToUtf8(message);
        // The format below adds its own line end, so "text\r\n" is cut back to "text" to avoid
        // blank lines.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        // Each kind other than kReportValidation is labelled as cleanup.
        std::fprintf(stderr, "%s: %s\n", kind == kReportValidation ? "validation" : "cleanup",
                     text.c_str());
    }

private:
    bool m_print;
};

// Parses the arguments, reads the whole page, and lets the convertor write into an in-memory
// stream. Standard output is touched after Convert has succeeded, so a failed conversion leaves it
// empty and a caller never mistakes partial markup for a result.
int Html2Plml(const std::vector<std::string_view>& args) {
    std::u16string sourceUrl;
    uint32_t flags = 0;
    bool report = false;
    std::string_view path;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // As the last argument, --source-url has no value, fails this test and is reported below
        // as unexpected.
        if (arg == "--source-url" && i + 1 < args.size()) {
            sourceUrl = Utf8ToUtf16(args[++i]);
        } else if (arg == "--no-validate") {
            flags |= CHTMLConvertor::kNoValidation;
        } else if (arg == "--report") {
            report = true;
        } else if (path.empty() && (arg == "-" || !arg.starts_with("--"))) {
            // Just words with two dashes are refused as options, so "-x" is taken as a file name.
            // Once a path is set, a second one falls through to the error.
            path = arg;
        } else {
            std::fprintf(stderr, "plconvert html2plml: unexpected argument '%.*s'\n",
                         int(arg.size()), arg.data());
            return 2;
        }
    }

    std::string html;
    if (!plconvert::ReadInput(path, html)) {
        return 2;
    }
    // The convertor gets pointers to the stream and the callback, so both are declared before it
    // and are destroyed after it.
    CHTMLToString stream;
    CReportingCallback callback(report);
    CHTMLConvertor convertor(&stream, &callback);
    // Convert takes a signed 32-bit length; a larger size would not survive the cast below.
    if (html.size() > uint32_t(INT32_MAX)) {
        std::fprintf(stderr, "plconvert html2plml: input too large\n");
        return 1;
    }
    if (!convertor.Convert(html.data(), int32_t(html.size()), sourceUrl, flags)) {
        // The error code is looked up for its name and text, which are printed with explicit
        // lengths because they need not end in a null.
        HTMLConvertorErrorEntry error = HTMLConvertorError(convertor.GetError());
        std::fprintf(stderr, "error %d %.*s: %.*s\n", int(error.code), int(error.name.size()),
                     error.name.data(), int(error.text.size()), error.text.data());
        return 1;
    }
    const std::string& out = stream.GetString();
    // stdio may hold the bytes back, so a full disk can show up first at the flush. Checking both
    // turns a lost write into exit code 1.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "plconvert html2plml: cannot write the output\n");
        return 1;
    }
    return 0;
}

plconvert::Registrar registrar({"html2plml",
                                "html2plml [--source-url URL] [--no-validate] [--report] [FILE]",
                                Html2Plml,
                                "Converts an HTML page or fragment (FILE or standard input) into "
                                "note markup on\nstandard output.\n"
                                "  --source-url URL  the page's address, base of relative links\n"
                                "  --no-validate     skip the check against the note DTD\n"
                                "  --report          print clean-up and validation messages\n"
                                "Exit code 0 on success; 1 with 'error CODE NAME: text' when the "
                                "conversion fails;\n2 for a usage error or input that cannot be "
                                "read."});

} // namespace
