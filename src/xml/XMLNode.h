// CXMLNode: the polymorphic base of the six node kinds of the XML tree. The kind of a node is
// asked with the As* operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

class CBuffer;
class CXMLArena;
class CXMLCData;
class CXMLComment;
class CXMLContent;
class CXMLDocType;
class CXMLElement;
class CXMLNodeList;
class CXMLPInstr;
class IXMLStream;

class CXMLNode {
public:
    CXMLNode(const CXMLNode&) = delete;
    CXMLNode& operator=(const CXMLNode&) = delete;
    virtual ~CXMLNode() = default;

    // This node as its own kind; null when it is of another kind.
    virtual CXMLElement* AsElement() { return nullptr; }
    virtual CXMLContent* AsContent() { return nullptr; }
    virtual CXMLComment* AsComment() { return nullptr; }
    virtual CXMLPInstr* AsPInstr() { return nullptr; }
    virtual CXMLDocType* AsDocType() { return nullptr; }
    virtual CXMLCData* AsCData() { return nullptr; }

    // A deep copy, not linked into any list; null when memory runs out.
    virtual CXMLNode* Clone() const = 0;
    // Writes the node as UTF-8 (no byte order mark) to a created or truncated file; false when
    // the file cannot be created or written in full.
    virtual bool SaveToFile(std::u16string_view path, uint32_t flags, uint32_t indent) const;
    // Write the node with the write flags (XMLCodes.h) at an indent level (0 outermost); true
    // when the output now ends with a line break. The buffer receives UTF-16 text.
    virtual bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const = 0;
    virtual bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const = 0;

    const CXMLElement* AsElement() const { return const_cast<CXMLNode*>(this)->AsElement(); }
    const CXMLContent* AsContent() const { return const_cast<CXMLNode*>(this)->AsContent(); }
    const CXMLComment* AsComment() const { return const_cast<CXMLNode*>(this)->AsComment(); }
    const CXMLPInstr* AsPInstr() const { return const_cast<CXMLNode*>(this)->AsPInstr(); }
    const CXMLDocType* AsDocType() const { return const_cast<CXMLNode*>(this)->AsDocType(); }
    const CXMLCData* AsCData() const { return const_cast<CXMLNode*>(this)->AsCData(); }

    // Neighbours in the owning list (null at the ends or when the node is free), and the list.
    CXMLNode* GetNext() const { return m_next; }
    CXMLNode* GetPrev() const { return m_prev; }
    CXMLNodeList* GetOwner() const { return m_owner; }
    // The arena of the document the node was loaded into; null for a node made on the heap.
    CXMLArena* GetArena() const { return m_arena; }

    // Nodes live in malloc blocks or in a loaded document's arena; delete handles both: an
    // arena node is destroyed in place and gives up its reference to the arena.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(CXMLNode* node, std::destroying_delete_t) noexcept;
    // For a constructor that throws.
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

protected:
    CXMLNode() = default;
    // The size of the node's block, with any text kept in it.
    virtual size_t GetBlockSize() const = 0;

private:
    friend class CXMLArena;
    friend class CXMLNodeList;
    // Destroys the node and hands back its memory, except that an arena node's reference is
    // left for the caller to drop (one update for a whole tree); returns that arena or null.
    static CXMLArena* Destroy(CXMLNode* node) noexcept;

    // The links of the owning list live in the node, so a node costs one allocation.
    CXMLNode* m_prev = nullptr;
    CXMLNode* m_next = nullptr;
    CXMLNodeList* m_owner = nullptr;
    CXMLArena* m_arena = nullptr;
};
