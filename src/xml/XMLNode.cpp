// The clones of the text node kinds and processing instructions, and the writer entry points
// of every kind (the writers themselves are in XMLWriter.cpp).
#include "xml/XMLNode.h"

#include "xml/XMLCData.h"
#include "xml/XMLComment.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocType.h"
#include "xml/XMLElement.h"
#include "xml/XMLFileStream.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLWriter.h"

#include <new>

bool CXMLNode::SaveToFile(std::u16string_view path, uint32_t flags, uint32_t indent) const {
    CXMLFileStream stream;
    if (!stream.Open(path, CFile::CreateAlways)) {
        return false;
    }
    WriteToStream(stream, flags, indent);
    return true;
}

namespace {
template <class T> CXMLNode* CloneText(const T& node) {
    return CXMLTextNode::NewWithText<T>(node.GetText());
}
} // namespace

CXMLNode* CXMLContent::Clone() const {
    return CloneText(*this);
}
CXMLNode* CXMLCData::Clone() const {
    return CloneText(*this);
}
CXMLNode* CXMLComment::Clone() const {
    return CloneText(*this);
}
CXMLNode* CXMLDocType::Clone() const {
    return CloneText(*this);
}

CXMLNode* CXMLPInstr::Clone() const {
    CXMLPInstr* copy = new (std::nothrow) CXMLPInstr(m_target);
    if (copy != nullptr && !copy->SetData(GetData())) {
        delete copy;
        return nullptr;
    }
    return copy;
}

#define PL_XML_WRITERS(Class)                                                                      \
    bool Class::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const {               \
        return detail::WriteNode(*this, out, flags, indent);                                       \
    }                                                                                              \
    bool Class::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {         \
        return detail::WriteThroughBuffer(*this, stream, flags, indent);                           \
    }

PL_XML_WRITERS(CXMLContent)
PL_XML_WRITERS(CXMLCData)
PL_XML_WRITERS(CXMLComment)
PL_XML_WRITERS(CXMLDocType)
PL_XML_WRITERS(CXMLPInstr)
PL_XML_WRITERS(CXMLElement)
