// plconvert plml2html: renders a note-markup document as the HTML page the import sanitiser
// converts back, with no rendering policy.
#include "Command.h"

#include "markup/PLML2HTML.h"
#include "markup/PLMLConvertor.h"
#include "markup/PLMLToBuffer.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Renders one note-markup document as HTML in memory and prints it. The convertor parses the text,
// the renderer decides the HTML, and the buffer object collects the bytes. All three live for this
// one call.
int Run(const std::vector<std::string_view>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: plconvert plml2html [FILE]\n");
        return 2;
    }
    std::string plml;
    if (!plconvert::ReadInput(args.empty() ? std::string_view() : args[0], plml)) {
        return 2;
    }
    // Convert takes the length as a signed 32-bit number, so the size is checked before the cast.
    if (plml.size() > INT32_MAX) {
        std::fprintf(stderr, "plconvert plml2html: input too large\n");
        return 1;
    }
    CPLMLToBuffer html;
    CPLML2HTML renderer(nullptr);
    CPLMLConvertor convertor(&html, &renderer);
    bool ok = convertor.Convert(plml.data(), int32_t(plml.size()), 0);
    const CBuffer& bytes = html.GetBuffer();
    // Printed before ok is tested, so that malformed markup still yields the HTML produced up to
    // the error.
    if (bytes.GetLength()) {
        std::fwrite(bytes.GetData(), 1, bytes.GetLength(), stdout);
    }
    if (!ok) {
        // The convertor's m_error tells an output failure from bad markup; both end with exit code
        // 1.
        std::fprintf(stderr, "plconvert plml2html: %s\n",
                     convertor.m_error ? "the output could not be kept"
                                       : "the note markup is not well-formed");
        return 1;
    }
    return 0;
}

const plconvert::Registrar registrar(
    {"plml2html", "plml2html [FILE]", Run,
     "Renders a note-markup document (FILE or standard input) as the XHTML page that the\n"
     "import sanitiser converts back. Exit code 1, with the HTML written so far, when the\n"
     "markup is not well-formed; 2 for a usage error or input that cannot be read."});

} // namespace
