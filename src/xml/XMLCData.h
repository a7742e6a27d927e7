// CXMLCData: a CDATA section.
#pragma once

#include "xml/XMLTextNode.h"

// A text node that answers AsCData with itself; the using declaration keeps any other base
// overloads of that name visible beside the override.
class CXMLCData final : public CXMLTextNode {
public:
    CXMLCData() = default;

    using CXMLNode::AsCData;
    CXMLCData* AsCData() override { return this; }
    CXMLNode* Clone() const override;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const override;
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const override;
};
