// The node writers, shared by every node kind: UTF-16 into a text buffer (WriteToBuffer), and
// UTF-8 straight into the output of SaveUTF8 without a UTF-16 copy of the document.
#pragma once

#include <cstdint>

class CBuffer;
class CXMLElement;
class CXMLNode;
class CXMLNodeList;
class IXMLStream;

namespace detail {

// Write one node or a list as UTF-16 text; true when the output ends with a line break.
bool WriteNode(const CXMLNode& node, CBuffer& out, uint32_t flags, uint32_t indent);
bool WriteList(const CXMLNodeList& list, CBuffer& out, uint32_t flags, uint32_t indent);
// Streams a node by writing it to a scratch buffer first; character data and CDATA take back
// the previous line break with a seek.
bool WriteThroughBuffer(const CXMLNode& node, IXMLStream& stream, uint32_t flags, uint32_t indent);
// Appends prolog and root as UTF-8; false when out cannot grow (out is then unchanged).
bool WriteDocumentUtf8(const CXMLNodeList& prolog, const CXMLElement* root, CBuffer& out,
                       uint32_t flags);

} // namespace detail
