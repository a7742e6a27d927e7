// plconvert xml: loads a document with the service's own XML loader and writes the tree back.
#include "Command.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "xml/XMLCodes.h"
#include "xml/XMLDocument.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace {

// Decimal, or hexadecimal with 0x.
bool ParseWord(std::string_view text, uint32_t& value) {
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is cut off first: "0x1F" becomes "1F" in base
    // 16, giving 31. A bare "0x" is too short for this branch, is read as decimal 0 and is refused
    // for the x left over.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, and a number above 4294967295 is refused as out of range.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads the options, loads the input into a tree and saves that tree again. Both numbers are
// handed to the loader and the writer as given, without a check for unknown bits. The tree is
// saved to memory first, so a failed load or save prints no XML.
int RunXml(const std::vector<std::string_view>& args) {
    uint32_t options = 0;
    uint32_t flags = 0;
    std::string_view path;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Both number options share one parsing path: target points at the variable to fill, and
        // null means the word is something else.
        uint32_t* target = arg == "--load-options"  ? &options
                           : arg == "--write-flags" ? &flags
                                                    : nullptr;
        if (target != nullptr) {
            if (i + 1 >= args.size() || !ParseWord(args[i + 1], *target)) {
                std::fprintf(stderr, "plconvert xml: %.*s needs a number\n", int(arg.size()),
                             arg.data());
                return 2;
            }
            // Steps over the number just parsed; otherwise the 0x01 of "--write-flags 0x01" would
            // be taken as the file name.
            ++i;
        } else if (path.empty() && (arg == "-" || !arg.starts_with("--"))) {
            // A "-" for standard input fills the file slot too, so a further file name after it is
            // refused.
            path = arg;
        } else {
            std::fprintf(stderr, "plconvert xml: unexpected argument %.*s\n", int(arg.size()),
                         arg.data());
            return 2;
        }
    }
    std::string input;
    if (!plconvert::ReadInput(path, input)) {
        return 2;
    }
    CXMLDocument document;
    if (!document.LoadUTF8(input, options)) {
        std::string_view name = XMLErrorName(document.GetErrorCode());
        std::fprintf(stderr, "error %d %.*s: %s\n", int(document.GetErrorCode()), int(name.size()),
                     name.data(), Utf16ToUtf8(document.GetErrorText()).c_str());
        return 1;
    }
    CBuffer out;
    if (!document.SaveUTF8(out, flags)) {
        std::fprintf(stderr, "plconvert xml: out of memory while saving\n");
        return 1;
    }
    // An empty result skips the write and still succeeds; a short write gives exit code 1.
    if (out.GetLength() != 0 &&
        std::fwrite(out.GetData(), 1, out.GetLength(), stdout) != out.GetLength()) {
        return 1;
    }
    // Buffered output can fail as late as the flush, so its result decides the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

const plconvert::Registrar kXml{
    {"xml", "xml [--load-options N] [--write-flags N] [FILE]", RunXml,
     "Loads an XML document (FILE or standard input) with the service's XML loader and writes\n"
     "the tree back as UTF-8 on standard output. N is decimal or 0x hexadecimal.\n"
     "Load options: 0x001 drop indentation text, 0x010 comments, 0x020 processing\n"
     "instructions, 0x040 CDATA sections, 0x080 the DOCTYPE, 0x100 root only, 0x200 go on\n"
     "after a mismatched end tag, 0x400 keep attribute white space.\n"
     "Write flags: 0x01 pretty, 0x02 CR LF only, 0x04 single-quoted attribute values,\n"
     "0x10/0x20/0x40/0x80 omit comments, processing instructions, CDATA sections, DOCTYPE.\n"
     "Exit code 0 on success; 1 with 'error CODE NAME: text' when the load fails; 2 for a\n"
     "usage error or input that cannot be read."}};

} // namespace
