// The clones of the text node kinds and processing instructions, and the writer entry points
// of every kind (the writers themselves are in XMLWriter.cpp).
#include "xml/XMLNode.h"

#include "base/Buffer.h"

#include "xml/XMLArena.h"
#include "xml/XMLCData.h"
#include "xml/XMLComment.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocType.h"
#include "xml/XMLElement.h"
#include "xml/XMLFileStream.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLWriter.h"

#include <cstdlib>
#include <new>

void* CXMLNode::operator new(size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* CXMLNode::operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size);
}

void CXMLNode::operator delete(void* block) noexcept {
    std::free(block);
}

void CXMLNode::operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

CXMLArena* CXMLNode::Destroy(CXMLNode* node) noexcept {
    CXMLArena* arena = node->m_arena;
    if (arena == nullptr) {
        node->~CXMLNode();
        std::free(node);
        return nullptr;
    }
#if defined(__SANITIZE_ADDRESS__)
    size_t size = node->GetBlockSize();
    node->~CXMLNode();
    CXMLArena::Poison(node, size);
#else
    node->~CXMLNode();
#endif
    return arena;
}

void CXMLNode::operator delete(CXMLNode* node, std::destroying_delete_t) noexcept {
    if (CXMLArena* arena = Destroy(node)) {
        arena->Release();
    }
}

bool CXMLNode::SaveToFile(std::u16string_view path, uint32_t flags, uint32_t indent) const {
    CXMLFileStream stream;
    if (!stream.Open(path, CFile::CreateAlways)) {
        return false;
    }
    CBuffer text;
    WriteToBuffer(text, flags, indent);
    // A full disk or a failing device must not pass for a saved file.
    uint32_t written = 0;
    return stream.Write(text.GetData(), text.GetLength(), &written) && stream.Flush();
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
    // A malloc block like the text nodes' clones; a copy that fails is taken down by hand, as
    // the class's delete would, so that the compiler sees malloc paired with free.
    void* block = std::malloc(sizeof(CXMLPInstr));
    if (block == nullptr) {
        return nullptr;
    }
    CXMLPInstr* copy = ::new (block) CXMLPInstr();
    bool copied = false;
    try {
        copy->m_target = m_target;
        copied = copy->SetData(GetData());
    } catch (const std::bad_alloc&) {
    }
    if (!copied) {
        copy->~CXMLPInstr();
        std::free(block);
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
