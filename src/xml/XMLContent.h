// CXMLContent: character data; written with the six predefined entities escaped.
#pragma once

#include "xml/XMLTextNode.h"

class CXMLContent final : public CXMLTextNode {
public:
    CXMLContent() = default;

    using CXMLNode::AsContent;
    CXMLContent* AsContent() override { return this; }
    CXMLNode* Clone() const override;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const override;
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const override;
};
