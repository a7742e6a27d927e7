// Cleaning clipped HTML into XHTML with libtidy.
#include "markup/HTMLTidy.h"

#include "markup/HTMLTidyDocument.h"
#include "markup/TidySink.h"

#include <tidy/tidybuffio.h>

#include <climits>
#include <cstring>

namespace {

struct CTidyBoolOption {
    TidyOptionId id;
    bool value;
};

// The clean-up settings, set by their libtidy names so they follow any libtidy release.
constexpr CTidyBoolOption kBoolOptions[] = {
    {TidyFixBackslash, false},  // links keep their backslashes
    {TidyFixUri, false},        // links are escaped by the URL rules, not here
    {TidyForceOutput, true},    // write the document even when errors were found
    {TidyQuiet, true},          // no progress and summary reports
    {TidyMark, false},          // no meta element naming the cleaning tool
    {TidyXhtmlOut, true},       // write XHTML
    {TidyLiteralAttribs, true}, // attribute values exactly as written, line breaks included
};

} // namespace

bool CHTMLTidy::TidyUp(std::vector<uint8_t>& out, const char* html) {
    return TidyUp(out, html, html ? std::strlen(html) : 0);
}

bool CHTMLTidy::TidyUp(std::vector<uint8_t>& out, const char* html, size_t length) {
    m_messages.clear();
    out.clear();
    if (!html)
        return false;
    if (const void* nul = std::memchr(html, 0, length))
        length = size_t(static_cast<const char*>(nul) - html);
    if (length > UINT_MAX)
        return false;
    CTidySink sink;
    {
        CHTMLTidyDocument document(m_messages, m_origin);
        if (!document.Create())
            return false;
        TidyDoc doc = document.GetHandle();
        if (tidySetCharEncoding(doc, "utf8") < 0)
            return false;
        for (const CTidyBoolOption& option : kBoolOptions)
            if (!tidyOptSetBool(doc, option.id, option.value ? yes : no))
                return false;
        if (!tidyOptSetInt(doc, TidyWrapLen, 0)) // no line wrapping
            return false;
        // libtidy only reads from an attached buffer, so the page need not be copied.
        TidyBuffer input;
        tidyBufInit(&input);
        tidyBufAttach(&input, reinterpret_cast<byte*>(const_cast<char*>(html)), uint(length));
        int parsed = tidyParseBuffer(doc, &input);
        if (m_pageRead)
            m_pageRead();
        if (parsed < 0)
            return false;
        tidySaveSink(doc, sink.Get());
    }
    sink.MoveTo(out);
    return true;
}
