// The header that the clip code writes before a rewritten note-markup root.
#pragma once

#include "xml/XMLIdentifiers.h"

#include <string>

namespace detail {

// The XML declaration and the pl-note document type line, with the closing ">" of the latter
// on a line of its own.
inline std::u16string RewrittenPLMLHeader() {
    std::u16string header =
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-note SYSTEM \"";
    header += xmlid::kPLMLSystemId16;
    header += u"\"\r\n>";
    return header;
}

} // namespace detail
