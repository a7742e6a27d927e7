// CXMLDocType: a document type declaration, kept as the opaque text between "<!DOCTYPE" and ">".
#pragma once

#include "xml/XMLTextNode.h"

class CXMLDocType final : public CXMLTextNode {
public:
    CXMLDocType() = default;

    using CXMLNode::AsDocType;
    CXMLDocType* AsDocType() override { return this; }
    CXMLNode* Clone() const override;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const override;
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const override;
};
