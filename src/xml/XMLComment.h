// CXMLComment: a comment.
#pragma once

#include "xml/XMLTextNode.h"

// Text kept as a comment node: AsComment yields this object, and the using line stops the override
// from hiding other base overloads.
class CXMLComment final : public CXMLTextNode {
public:
    CXMLComment() = default;

    using CXMLNode::AsComment;
    CXMLComment* AsComment() override { return this; }
    CXMLNode* Clone() const override;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const override;
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const override;
};
