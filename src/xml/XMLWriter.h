// Pieces shared by the node writers: indentation, line ends and the two escaping rules.
#pragma once

#include "base/Buffer.h"

#include <cstdint>
#include <string_view>

class CXMLNode;
class IXMLStream;

namespace detail {

inline void Put(CBuffer& out, std::u16string_view text) {
    out.Append(text.data(), uint32_t(text.size() * 2));
}

// Tabs before markup when pretty printing at the start of a line.
void PutIndent(CBuffer& out, uint32_t flags, uint32_t indent);
// CR LF after markup when line breaks are on; returns whether one was written.
bool PutLineEnd(CBuffer& out, uint32_t flags);
// Takes back the CR LF of the previous node so that text sits against its tags.
void DropLineBreak(CBuffer& out);
// Character data with the six predefined entities.
void PutEscapedText(CBuffer& out, std::u16string_view text);
// A trimmed, escaped and quoted attribute value.
void PutAttributeValue(CBuffer& out, std::u16string_view value, uint32_t flags);
// Keeps the hidden NUL after the text that every text buffer carries.
inline void Terminate(CBuffer& out) {
    out.AppendText(std::u16string_view());
}
// Streams a node by writing it to a scratch buffer first; character data and CDATA take back
// the previous line break with a seek.
bool WriteThroughBuffer(const CXMLNode& node, IXMLStream& stream, uint32_t flags, uint32_t indent);

} // namespace detail
