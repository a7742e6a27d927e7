// CXMLNodeList: linking, the Add operations and list writing.
#include "xml/XMLNodeList.h"

#include "xml/XMLArena.h"
#include "xml/XMLCData.h"
#include "xml/XMLComment.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocType.h"
#include "xml/XMLElement.h"
#include "xml/XMLName.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLWriter.h"

#include <algorithm>
#include <new>

void CXMLNodeList::Link(CXMLNode* node, CXMLNode* before) {
    if (node->m_owner != nullptr) {
        node->m_owner->Unlink(node);
    }
    node->m_owner = this;
    node->m_next = before;
    node->m_prev = before ? before->m_prev : m_last;
    (node->m_prev ? node->m_prev->m_next : m_first) = node;
    (before ? before->m_prev : m_last) = node;
    ++m_count;
}

void CXMLNodeList::Unlink(CXMLNode* node) {
    (node->m_prev ? node->m_prev->m_next : m_first) = node->m_next;
    (node->m_next ? node->m_next->m_prev : m_last) = node->m_prev;
    node->m_prev = node->m_next = nullptr;
    node->m_owner = nullptr;
    --m_count;
}

namespace {
template <class T> T* AppendNew(CXMLNodeList& list, T* node) {
    if (node != nullptr) {
        list.AppendChild(node);
    }
    return node;
}

template <class T> T* NewText(std::u16string_view text, CXMLArena* arena) {
    return CXMLTextNode::NewWithText<T>(text, arena);
}
} // namespace

CXMLElement* CXMLNodeList::AddElement(std::u16string_view name) {
    if (!IsXmlName(name)) {
        return nullptr;
    }
    return AppendNew(*this, new (std::nothrow) CXMLElement(name));
}

CXMLElement* CXMLNodeList::AddElementUnchecked(std::u16string_view name, CXMLArena* arena) {
    return AppendNew(*this,
                     arena ? arena->New<CXMLElement>(name) : new (std::nothrow) CXMLElement(name));
}

CXMLContent* CXMLNodeList::AddContent(std::u16string_view text, CXMLArena* arena) {
    if (m_last != nullptr) {
        if (CXMLContent* last = m_last->AsContent()) {
            // Text arrives in pieces split at references: grow by doubling, not by steps.
            CBuffer& buffer = last->GetBuffer();
            uint64_t bytes = uint64_t(text.size()) * 2 + 2;
            if (bytes < UINT32_MAX && buffer.GetCapacity() - buffer.GetLength() < bytes) {
                buffer.Reserve(std::max(uint32_t(bytes), buffer.GetLength()));
            }
            return last->AppendText(text) ? last : nullptr;
        }
    }
    return AppendNew(*this, NewText<CXMLContent>(text, arena));
}

CXMLCData* CXMLNodeList::AddCData(std::u16string_view text, CXMLArena* arena) {
    return AppendNew(*this, NewText<CXMLCData>(text, arena));
}

CXMLComment* CXMLNodeList::AddComment(std::u16string_view text, CXMLArena* arena) {
    return AppendNew(*this, NewText<CXMLComment>(text, arena));
}

CXMLDocType* CXMLNodeList::AddDocType(std::u16string_view text, CXMLArena* arena) {
    return AppendNew(*this, NewText<CXMLDocType>(text, arena));
}

CXMLPInstr* CXMLNodeList::AddPInstr(std::u16string_view target, std::u16string_view data,
                                    CXMLArena* arena) {
    CXMLPInstr* node =
        arena ? arena->New<CXMLPInstr>(target) : new (std::nothrow) CXMLPInstr(target);
    if (node != nullptr && !node->SetData(data)) {
        delete node;
        return nullptr;
    }
    return AppendNew(*this, node);
}

bool CXMLNodeList::AppendChild(CXMLNode* node) {
    if (node == nullptr) {
        return false;
    }
    Link(node, nullptr);
    return true;
}

bool CXMLNodeList::InsertBefore(CXMLNode* node, CXMLNode* ref) {
    if (node == nullptr || ref == nullptr || ref->m_owner != this || node == ref) {
        return false;
    }
    Link(node, ref);
    return true;
}

bool CXMLNodeList::RemoveChild(CXMLNode* node) {
    CXMLNode* detached = DetachChild(node);
    delete detached;
    return detached != nullptr;
}

CXMLNode* CXMLNodeList::DetachChild(CXMLNode* node) {
    if (node == nullptr || node->m_owner != this) {
        return nullptr;
    }
    Unlink(node);
    return node;
}

void CXMLNodeList::ClearChildren() {
    // Deleting an element would recurse once per level of nesting; instead the nodes to free
    // form one chain through their next links, and an element's children are put at the front
    // of the chain before it is deleted, so a tree of any depth is freed in a loop.
    CXMLNode* chain = m_first;
    m_first = m_last = nullptr;
    m_count = 0;
    // A loaded tree comes from one arena: its references are dropped in one update per run of
    // nodes from the same arena rather than one per node.
    CXMLArena* arena = nullptr;
    size_t references = 0;
    while (CXMLNode* node = chain) {
        chain = node->m_next;
        if (CXMLElement* element = node->AsElement()) {
            CXMLNodeList& children = element->GetChildren();
            if (children.m_first != nullptr) {
                children.m_last->m_next = chain;
                chain = children.m_first;
                children.m_first = children.m_last = nullptr;
                children.m_count = 0;
            }
        }
        // The next node is usually far from this one; start loading it while this one is freed.
        __builtin_prefetch(chain);
        if (CXMLArena* from = CXMLNode::Destroy(node)) {
            if (from != arena) {
                if (arena != nullptr) {
                    arena->Release(references);
                }
                arena = from;
                references = 0;
            }
            ++references;
        }
    }
    if (arena != nullptr) {
        arena->Release(references);
    }
}

bool CXMLNodeList::WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const {
    return detail::WriteList(*this, out, flags, indent);
}

bool CXMLNodeList::WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const {
    for (CXMLNode* node = m_first; node; node = node->m_next) {
        if (node->WriteToStream(stream, flags, indent)) {
            flags |= 0x08;
        } else {
            flags &= ~0x08u;
        }
    }
    return (flags & 0x08) != 0;
}
