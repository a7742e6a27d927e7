// CPLMLConvertor: drives the XML parser over note markup and writes HTML.
#include "markup/PLMLConvertor.h"

#include "base/Utf8.h"
#include "markup/IPLMLConvertorStream.h"
#include "markup/PLMLParserCallback.h"
#include "xml/XMLParser.h"

#include <cstring>

// Feeds UTF-8 note markup to the XML parser and offers the writing functions that event handlers
// use to produce the HTML. The parser reports to a CPLMLParserCallback bound to this converter,
// and every write function ends in WriteRaw, which hands the bytes to the stream at once. Output
// already delivered therefore stays there when the conversion returns false. A negative length
// means NUL-terminated input.
bool CPLMLConvertor::Convert(const char* plml, int32_t length, uint32_t extraFlags) {
    if (!plml) {
        return false;
    }
    size_t size = length < 0 ? std::strlen(plml) : size_t(length);
    if (size > UINT32_MAX) {
        return false;
    }
    CPLMLParserCallback events(*this, extraFlags);
    CXMLParser parser(&events, 0);
    bool parsed = parser.FeedUTF8(reinterpret_cast<const uint8_t*>(plml), uint32_t(size));
    // Input that stops inside markup or with elements still open is not a whole note.
    int32_t state = parser.GetState();
    bool complete = (state == 0 || state == 1) && events.GetOpenElements() == 0;
    // CPLML2HTML's handlers ignore the results of their writes, so a failed write counts here only
    // through m_error.
    return parsed && complete && m_error == kErrorNone;
}

bool CPLMLConvertor::WriteRaw(std::string_view bytes) {
    if (!m_stream) {
        return false;
    }
    return m_stream->Write(this, reinterpret_cast<const uint8_t*>(bytes.data()),
                           uint32_t(bytes.size()));
}

// Converts to UTF-8 without escaping, so the text must already be markup or a name. The scratch
// buffer is overwritten by the next call.
bool CPLMLConvertor::WriteText(std::u16string_view text) {
    if (text.empty()) {
        return true;
    }
    m_scratch.Clear();
    if (!Utf16ToUtf8(text.data(), uint32_t(text.size()), m_scratch)) {
        m_error = kErrorStream;
        return false;
    }
    return WriteRaw({reinterpret_cast<const char*>(m_scratch.GetData()), m_scratch.GetLength()});
}

// Writes the runs between special characters whole: a<b goes out as "a", "&lt;", "b". Apostrophes
// can stay because WriteAttributes quotes values with double quotes.
bool CPLMLConvertor::WriteEscaped(std::u16string_view text) {
    bool ok = true;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        case u'&':
            entity = "&amp;";
            break;
        case u'"':
            entity = "&quot;";
            break;
        default:
            continue;
        }
        // The write stands before "&& ok" so that an earlier failure does not skip later pieces.
        // Two special characters in a row give an empty run, which WriteText drops.
        ok = WriteText(text.substr(start, i - start)) && ok;
        ok = WriteRaw(entity) && ok;
        start = i + 1;
    }
    return WriteText(text.substr(start)) && ok;
}

bool CPLMLConvertor::WriteAttributes(const CPLMLAttributeMap& attributes) {
    bool ok = true;
    for (const auto& [name, value] : attributes) {
        ok = WriteRaw(" ") && ok;
        ok = WriteText(name) && ok;
        ok = WriteRaw("=\"") && ok;
        ok = WriteEscaped(value) && ok;
        ok = WriteRaw("\"") && ok;
    }
    return ok;
}

// Only kEventEnd is looked at: an end tag ignores the attributes, and a start tag is never
// self-closed, even with kEventEmpty.
bool CPLMLConvertor::WriteElement(std::u16string_view name, const CPLMLAttributeMap& attributes,
                                  uint32_t flags) {
    if (flags & kEventEnd) {
        bool ok = WriteRaw("</");
        ok = WriteText(name) && ok;
        return WriteRaw(">") && ok;
    }
    bool ok = WriteRaw("<");
    ok = WriteText(name) && ok;
    ok = WriteAttributes(attributes) && ok;
    return WriteRaw(">") && ok;
}
