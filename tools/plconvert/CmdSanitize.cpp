// plconvert sanitize: sanitises every note of a note-export document as the add_note request
// does, and writes the export document back.
#include "Command.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "markup/ExportSanitizer.h"
#include "xml/XMLCodes.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"

#include <cstdio>
#include <string>

namespace {

// Loads an export document into a tree, sanitises the tree in place and writes it out again as
// UTF-8. The order matters: the root is checked before SanitizeExport gets it, and the output is
// complete in memory before the first byte is printed. A run that fails on the way therefore
// leaves standard output empty.
int Run(const std::vector<std::string_view>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: plconvert sanitize [FILE]\n");
        return 2;
    }
    std::string text;
    if (!plconvert::ReadInput(args.empty() ? std::string_view() : args[0], text)) {
        return 2;
    }
    CXMLDocument document;
    if (!document.LoadUTF8(text, 0)) {
        // The failed document object itself keeps the error's text, line and code, so it is still
        // queried after the load.
        std::string error = Utf16ToUtf8(document.GetErrorText());
        std::fprintf(stderr, "plconvert sanitize: line %d: %.*s %s\n", int(document.GetLine()),
                     int(XMLErrorName(document.GetErrorCode()).size()),
                     XMLErrorName(document.GetErrorCode()).data(), error.c_str());
        return 1;
    }
    if (!document.RootIs(xmlid::kPLEXRoot16)) {
        std::fprintf(stderr, "plconvert sanitize: the root is not pl-export\n");
        return 1;
    }
    SanitizeExport(*document.GetRoot());

    // Just the root element is serialised below, so the XML declaration and DOCTYPE are written
    // afresh here. Anything else that stood before the root, such as a comment, is not carried
    // over.
    std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-export SYSTEM \"";
    header += xmlid::kPLEXSystemId;
    header += "\">\r\n";
    CBuffer out;
    CBuffer element;
    document.GetRoot()->WriteToBuffer(element, 0, 0);
    // The || runs Assign first, so the header is in place before the element's UTF-16 text is
    // converted. An element without text skips the conversion.
    if (!out.Assign(header.data(), uint32_t(header.size())) ||
        (element.GetCharCount() && !Utf16ToUtf8(element.GetText(), element.GetCharCount(), out))) {
        std::fprintf(stderr, "plconvert sanitize: out of memory\n");
        return 1;
    }
    if (out.GetLength()) {
        std::fwrite(out.GetData(), 1, out.GetLength(), stdout);
    }
    return 0;
}

const plconvert::Registrar registrar(
    {"sanitize", "sanitize [FILE]", Run,
     "Sanitises every note of a note-export document (FILE or standard input) as the add_note\n"
     "request does and writes the document on standard output. Exit code 1 when the document\n"
     "cannot be loaded or its root is not pl-export; 2 for a usage error or input that cannot\n"
     "be read."});

} // namespace
