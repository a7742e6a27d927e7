// HTML to note markup: every note the converter accepts validates against the note DTD and
// carries no event handler, no script element and no script or data URL; no page fails because
// the loader cannot read what libtidy made of it.
#include "FuzzCheck.h"

#include "base/Utf8.h"
#include "markup/HTMLConvertor.h"
#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLToString.h"
#include "xml/XML.h"
#include "xml/XMLValidator.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

void CheckInert(const CXMLElement& element) {
    FUZZ_CHECK(Lower(Utf16ToUtf8(element.GetName())) != "script");
    for (const CXMLAttribute& attribute : element.GetAttributes()) {
        const std::string name = Lower(Utf16ToUtf8(attribute.GetName()));
        FUZZ_CHECK(!name.starts_with("on"));
        if (name == "href" || name == "src") {
            std::string value = Lower(Utf16ToUtf8(attribute.GetValue()));
            std::erase_if(value, [](unsigned char ch) { return ch <= ' '; });
            FUZZ_CHECK(!value.starts_with("javascript:") && !value.starts_with("vbscript:") &&
                       !value.starts_with("data:"));
        }
    }
    for (const CXMLNode* child : element.GetChildren()) {
        if (const CXMLElement* inner = child->AsElement()) {
            CheckInert(*inner);
        }
    }
}

} // namespace

// An input led by this byte is converted in pieces as small as the pre-pass can cut them (the
// byte itself left out), and must give what the conversion in one piece gives.
constexpr uint8_t kPiecesByte = 0x01;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) {
        return 0;
    }
    const bool inPieces = size != 0 && data[0] == kPiecesByte;
    if (inPieces) {
        ++data;
        --size;
    }
    CHTMLConvertorCallback callback;
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, &callback);
    convertor.m_pieceSize = inPieces ? 1 : 0;
    const bool converted = convertor.Convert(reinterpret_cast<const char*>(data), int32_t(size),
                                             u"http://page.example/dir/page.html", 0);
    if (inPieces) {
        CHTMLToString whole;
        CHTMLConvertor onePiece(&whole, &callback);
        onePiece.m_pieceSize = 0;
        FUZZ_CHECK(onePiece.Convert(reinterpret_cast<const char*>(data), int32_t(size),
                                    u"http://page.example/dir/page.html", 0) == converted);
        FUZZ_CHECK(onePiece.GetError() == convertor.GetError());
        FUZZ_CHECK(whole.GetString() == stream.GetString());
    }
    if (!converted) {
        // What libtidy wrote always loads; only nesting deeper than the loader takes (which
        // needs more than a thousand tags) may fail there.
        const size_t tags = size_t(std::count(data, data + size, uint8_t('<')));
        FUZZ_CHECK(convertor.GetError() != CHTMLConvertor::kErrorLoad || tags > 1000);
        return 0;
    }
    const std::string& note = stream.GetString();
    CXMLValidator validator;
    FUZZ_CHECK(validator.ValidatePLML(note));
    const size_t body = note.find("<pl-note");
    FUZZ_CHECK(body != std::string::npos);
    CXMLDocument document;
    FUZZ_CHECK(document.LoadUTF8(std::string_view(note).substr(body)));
    CheckInert(*document.GetRoot());
    return 0;
}
