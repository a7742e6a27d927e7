// CXMLElement: an element with its name, its attribute set (kept sorted by name) and its
// children.
#pragma once

#include "xml/XMLAttribute.h"
#include "xml/XMLNode.h"
#include "xml/XMLNodeList.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CXMLElement final : public CXMLNode {
public:
    // The name is not checked; use CXMLNodeList::AddElement for a checked one.
    explicit CXMLElement(std::u16string_view name) : m_name(name) {}
    ~CXMLElement() override { DropLoadedAttributes(); }

    using CXMLNode::AsElement;
    CXMLElement* AsElement() override { return this; }
    CXMLNode* Clone() const override;
    bool WriteToStream(IXMLStream& stream, uint32_t flags, uint32_t indent) const override;
    bool WriteToBuffer(CBuffer& out, uint32_t flags, uint32_t indent) const override;

    const std::u16string& GetName() const { return m_name; }
    // Replaces the name without checking it.
    void SetName(std::u16string_view name) { m_name.assign(name); }
    bool IsNamed(std::u16string_view name) const { return m_name == name; }

    // Attributes, in ascending order of name (exact code-unit comparison).
    // True with the value when the attribute exists; false and value untouched otherwise.
    bool GetAttribute(std::u16string_view name, std::u16string& value) const;
    // The attribute record, or null.
    CXMLAttribute* FindAttribute(std::u16string_view name);
    const CXMLAttribute* FindAttribute(std::u16string_view name) const;
    // Creates and inserts an attribute; null when the name fails IsXmlName or already exists
    // (nothing changes then). The record stays valid until the attribute set changes.
    CXMLAttribute* AddAttribute(std::u16string_view name, std::u16string_view value);
    CXMLAttribute* AddAttribute(std::u16string_view name, const char16_t* value) {
        return AddAttribute(name, std::u16string_view(value ? value : u""));
    }
    // Adds the attribute or replaces the value of an existing one; null for an invalid name.
    CXMLAttribute* SetAttribute(std::u16string_view name, std::u16string_view value);
    // Removes the attribute; false when it did not exist.
    bool RemoveAttribute(std::u16string_view name);
    // Keeps, in order, the attributes for which keep(attribute) is true, in one pass however
    // many go; keep may change the value it is given. Returns how many were removed.
    template <class Keep> size_t RetainAttributes(Keep keep) {
        std::span<CXMLAttribute> set = GetAttributes();
        size_t kept = 0;
        for (size_t i = 0; i < set.size(); ++i) {
            if (!keep(set[i])) {
                continue;
            }
            if (kept != i) {
                set[kept] = std::move(set[i]);
            }
            ++kept;
        }
        size_t removed = set.size() - kept;
        TruncateAttributes(kept);
        return removed;
    }
    // Replaces the attribute set with the attributes read (names unchecked), sorted by name;
    // false (nothing changed) when a name repeats, which is then put in duplicate, or when
    // memory runs out (duplicate left empty). Loaders gather a start tag's attributes and hand
    // them over in one go. With an arena the records are kept in it (the document loader's
    // way).
    bool AdoptAttributes(const CXMLAttributeSpans& attributes, std::u16string& duplicate,
                         CXMLArena* arena = nullptr);
    std::span<CXMLAttribute> GetAttributes() {
        return m_loaded ? std::span<CXMLAttribute>(m_loaded, m_loadedCount)
                        : std::span<CXMLAttribute>(m_attributes);
    }
    std::span<const CXMLAttribute> GetAttributes() const {
        return const_cast<CXMLElement*>(this)->GetAttributes();
    }
    uint32_t GetAttributeCount() const { return uint32_t(GetAttributes().size()); }

    // Children, in document order.
    CXMLNodeList& GetChildren() { return m_children; }
    const CXMLNodeList& GetChildren() const { return m_children; }
    CXMLNode* GetFirstChild() const { return m_children.GetFirst(); }
    bool HasChildren() const { return !m_children.IsEmpty(); }
    // The index-th (from 0) direct child element with that name; null when there are fewer.
    CXMLElement* FindChild(std::u16string_view name, uint32_t index = 0) const;
    // Appends the text of direct character-data children (and, when recursive, of descendant
    // elements' character data, depth first); CDATA is left out. True when out is non-empty.
    bool GetText(std::u16string& out, bool recursive = false) const;
    // Appends all character data and CDATA below the element, depth first, as UTF-16 text.
    void GetAllText(CBuffer& out) const;
    void GetAllText(std::u16string& out) const;
    // The n-th (from 0) direct child of that kind, or null.
    CXMLContent* GetNthContent(uint32_t n) const;
    CXMLCData* GetNthCData(uint32_t n) const;

    // Forwarded to the children list (see CXMLNodeList).
    CXMLElement* AddElement(std::u16string_view name) { return m_children.AddElement(name); }
    CXMLContent* AddContent(std::u16string_view text) { return m_children.AddContent(text); }
    CXMLCData* AddCData(std::u16string_view text) { return m_children.AddCData(text); }
    CXMLComment* AddComment(std::u16string_view text) { return m_children.AddComment(text); }
    CXMLDocType* AddDocType(std::u16string_view text) { return m_children.AddDocType(text); }
    CXMLPInstr* AddPInstr(std::u16string_view target, std::u16string_view data = {}) {
        return m_children.AddPInstr(target, data);
    }
    bool AppendChild(CXMLNode* node) { return m_children.AppendChild(node); }
    bool InsertBefore(CXMLNode* node, CXMLNode* ref) { return m_children.InsertBefore(node, ref); }
    bool RemoveChild(CXMLNode* node) { return m_children.RemoveChild(node); }
    CXMLNode* DetachChild(CXMLNode* node) { return m_children.DetachChild(node); }
    void ClearChildren() { m_children.ClearChildren(); }

private:
    size_t GetBlockSize() const override { return sizeof(*this); }
    // Position of the first attribute whose name is not less than name.
    CXMLAttribute* LowerBound(std::u16string_view name);
    // Before the set changes size: loaded records move to the heap vector; false when memory
    // runs out (nothing changed then).
    bool MakeAttributesGrowable();
    // Destroys the records kept in the arena (their memory goes with the arena).
    void DropLoadedAttributes();
    // Drops the records from count on.
    void TruncateAttributes(size_t count);

    std::u16string m_name;
    // The set is either in m_attributes or, as loaded, in arena memory at m_loaded.
    std::vector<CXMLAttribute> m_attributes;
    CXMLAttribute* m_loaded = nullptr;
    uint32_t m_loadedCount = 0;
    CXMLNodeList m_children;
};

// The name of an element, empty for any other node (or null).
inline std::u16string GetNodeName(const CXMLNode* node) {
    const CXMLElement* element = node ? node->AsElement() : nullptr;
    return element ? element->GetName() : std::u16string();
}
