// Cleaning clipped HTML into XHTML with libtidy.
#include "markup/HTMLTidy.h"

#include "markup/HTMLTidyDocument.h"
#include "markup/TidySink.h"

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
    m_messages.clear();
    CHTMLTidyDocument document(m_messages);
    if (!html || !document.Create())
        return false;
    out.clear();
    TidyDoc doc = document.GetHandle();
    if (tidySetCharEncoding(doc, "utf8") < 0)
        return false;
    for (const CTidyBoolOption& option : kBoolOptions)
        if (!tidyOptSetBool(doc, option.id, option.value ? yes : no))
            return false;
    if (!tidyOptSetInt(doc, TidyWrapLen, 0)) // no line wrapping
        return false;
    if (tidyParseString(doc, html) < 0)
        return false;
    out.reserve(out.size() + std::strlen(html));
    CTidySink sink(out);
    tidySaveSink(doc, sink.Get());
    return true;
}
