// CXMLNodeList: an ordered list that owns its nodes; the children of an element and the prolog
// of a document.
#pragma once

#include "xml/XMLNode.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

class CXMLNodeList {
public:
    CXMLNodeList() = default;
    ~CXMLNodeList() { ClearChildren(); }
    CXMLNodeList(const CXMLNodeList&) = delete;
    CXMLNodeList& operator=(const CXMLNodeList&) = delete;

    CXMLNode* GetFirst() const { return m_first; }
    CXMLNode* GetLast() const { return m_last; }
    uint32_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Append a new element; null when the name fails IsXmlName or memory runs out.
    CXMLElement* AddElement(std::u16string_view name);
    // For loaders: the name is not checked, and a non-null arena supplies the memory.
    CXMLElement* AddElementUnchecked(std::u16string_view name, CXMLArena* arena);
    // Appends the text to the last node when that is character data, else appends a new
    // character-data node; returns that node, null when memory runs out. A new node is taken
    // from the arena when one is given (the document loader's way), else from the heap.
    CXMLContent* AddContent(std::u16string_view text, CXMLArena* arena = nullptr);
    // Append a new node holding the text (never merged); null when memory runs out.
    CXMLCData* AddCData(std::u16string_view text, CXMLArena* arena = nullptr);
    CXMLComment* AddComment(std::u16string_view text, CXMLArena* arena = nullptr);
    CXMLDocType* AddDocType(std::u16string_view text, CXMLArena* arena = nullptr);
    CXMLPInstr* AddPInstr(std::u16string_view target, std::u16string_view data = {},
                          CXMLArena* arena = nullptr);

    // Appends a node and takes ownership (a node still in another list is moved out of it);
    // false for null.
    bool AppendChild(CXMLNode* node);
    // Inserts node just before ref; false (no ownership taken) when ref is not in this list.
    bool InsertBefore(CXMLNode* node, CXMLNode* ref);
    // Unlinks and deletes the node; false when it is not in this list.
    bool RemoveChild(CXMLNode* node);
    // Unlinks the node and hands it to the caller; null when it is not in this list.
    CXMLNode* DetachChild(CXMLNode* node);
    // Deletes every node.
    void ClearChildren();

    // List writing: each node in order at the indent level; returns the final at-line-start
    // state (the incoming one for an empty list).
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CXMLNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = CXMLNode**;
        using reference = CXMLNode*;
        explicit Iterator(CXMLNode* node) : m_node(node) {}
        CXMLNode* operator*() const { return m_node; }
        Iterator& operator++() {
            m_node = m_node->GetNext();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator&) const = default;

    private:
        CXMLNode* m_node;
    };
    // Document order; do not remove the current node while iterating (take GetNext first).
    Iterator begin() const { return Iterator(m_first); }
    Iterator end() const { return Iterator(nullptr); }

private:
    void Link(CXMLNode* node, CXMLNode* before);
    void Unlink(CXMLNode* node);

    CXMLNode* m_first = nullptr;
    CXMLNode* m_last = nullptr;
    uint32_t m_count = 0;
};
