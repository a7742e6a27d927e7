// CXMLElement: the sorted attribute set, child look-ups, text gathering, clone and writer.
#include "xml/XMLElement.h"

#include "xml/XMLArena.h"
#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLName.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Keeps an element's attributes as one array sorted by name, so look-ups are binary searches, and
// walks the child list for text, look-ups and copies. The records live either in a block of arena
// memory at m_loaded or in the heap vector m_attributes, and GetAttributes picks the block
// whenever m_loaded is set. AdoptAttributes fills the set in one go; AddAttribute and
// RemoveAttribute first call MakeAttributesGrowable, which moves an arena block into the vector,
// because the block cannot be resized by insertion. Pointers into the set must be fetched again
// after such a move.
CXMLAttribute* CXMLElement::LowerBound(std::u16string_view name) {
    std::span<CXMLAttribute> set = GetAttributes();
    return std::lower_bound(
        set.data(), set.data() + set.size(), name,
        [](const CXMLAttribute& attribute, std::u16string_view n) { return attribute.m_name < n; });
}

bool CXMLElement::MakeAttributesGrowable() {
    if (m_loaded == nullptr) {
        return true;
    }
    try {
        std::vector<CXMLAttribute> heap;
        // The reserve comes before any record is moved, so running out of memory here leaves the
        // arena set whole. The spare slot lets the insertion that AddAttribute makes next go ahead
        // without a second allocation: 3 loaded records give room for 4.
        heap.reserve(m_loadedCount + 1);
        for (uint32_t i = 0; i < m_loadedCount; ++i) {
            heap.push_back(std::move(m_loaded[i]));
        }
        m_attributes.swap(heap);
    } catch (const std::bad_alloc&) {
        return false;
    }
    DropLoadedAttributes();
    return true;
}

// Arena memory is not freed record by record, so the destructors must run here by hand to release
// what the records own. Clearing m_loaded makes a second call harmless and switches GetAttributes
// to the vector.
void CXMLElement::DropLoadedAttributes() {
    if (m_loaded != nullptr) {
        std::destroy_n(m_loaded, m_loadedCount);
        CXMLArena::Poison(m_loaded, m_loadedCount * sizeof(CXMLAttribute));
        m_loaded = nullptr;
        m_loadedCount = 0;
    }
}

void CXMLElement::TruncateAttributes(size_t count) {
    if (m_loaded == nullptr) {
        if (count < m_attributes.size()) {
            m_attributes.erase(m_attributes.begin() + ptrdiff_t(count), m_attributes.end());
        }
        return;
    }
    if (count < m_loadedCount) {
        // With 5 loaded records and a count of 2, records 2 to 4 are destroyed and the block stays
        // at m_loaded, so the set remains in arena form even when count is 0.
        std::destroy(m_loaded + count, m_loaded + m_loadedCount);
        CXMLArena::Poison(m_loaded + count, (m_loadedCount - count) * sizeof(CXMLAttribute));
        m_loadedCount = uint32_t(count);
    }
}

bool CXMLElement::GetAttribute(std::u16string_view name, std::u16string& value) const {
    const CXMLAttribute* attribute = FindAttribute(name);
    if (attribute == nullptr) {
        return false;
    }
    value = attribute->m_value;
    return true;
}

CXMLAttribute* CXMLElement::FindAttribute(std::u16string_view name) {
    CXMLAttribute* it = LowerBound(name);
    std::span<CXMLAttribute> set = GetAttributes();
    // The lower bound may be the end position, so that test must come before the name is read.
    return it != set.data() + set.size() && it->m_name == name ? it : nullptr;
}

const CXMLAttribute* CXMLElement::FindAttribute(std::u16string_view name) const {
    return const_cast<CXMLElement*>(this)->FindAttribute(name);
}

// The growth step comes last in the test, so a bad or repeated name leaves arena records where
// they are. The insert position is worked out after it, when LowerBound searches the vector.
CXMLAttribute* CXMLElement::AddAttribute(std::u16string_view name, std::u16string_view value) {
    if (!IsXmlName(name) || FindAttribute(name) != nullptr || !MakeAttributesGrowable()) {
        return nullptr;
    }
    // Parsed and built attributes mostly arrive in order: try the end first.
    auto it = m_attributes.empty() || m_attributes.back().m_name < name
                  ? m_attributes.end()
                  : m_attributes.begin() + (LowerBound(name) - m_attributes.data());
    return &*m_attributes.insert(it, CXMLAttribute(name, value));
}

CXMLAttribute* CXMLElement::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (CXMLAttribute* attribute = FindAttribute(name)) {
        attribute->SetValue(value);
        return attribute;
    }
    return AddAttribute(name, value);
}

bool CXMLElement::AdoptAttributes(const CXMLAttributeSpans& attributes, std::u16string& duplicate,
                                  CXMLArena* arena) {
    // The set is put in order through a list of positions. Each entry carries the name's first
    // eight characters as two numbers that compare as the characters do (no name holds a NUL),
    // so most comparisons never reach the names themselves. The entries are small and sorted in
    // place, so that the list of a huge tag stays within the caches as far as it can; of two
    // equal names, the first written comes first and is the one reported.
    struct SEntry {
        uint64_t head[2];
        uint32_t index;
    };
    static constexpr size_t kHead = 8;
    const size_t count = attributes.GetCount();
    auto head = [](std::u16string_view name, size_t from) {
        // Packs four code units, the earliest in the highest bits, padding with zeros: "id" gives
        // 0x0069006400000000 and "idx" gives 0x0069006400780000, so the shorter name sorts first.
        uint64_t value = 0;
        for (size_t i = from; i < from + kHead / 2; ++i) {
            value = (value << 16) | (i < name.size() ? uint64_t(name[i]) : 0);
        }
        return value;
    };
    auto tail = [&attributes](const SEntry& entry) {
        const std::u16string_view name = attributes.GetName(entry.index);
        // substr throws when the start lies past the end, so the start is capped and short names
        // get an empty tail.
        return name.substr(std::min(name.size(), kHead));
    };
    auto sameName = [&](const SEntry& a, const SEntry& b) {
        return a.head[0] == b.head[0] && a.head[1] == b.head[1] && tail(a) == tail(b);
    };
    auto byName = [&](const SEntry& a, const SEntry& b) {
        if (a.head[0] != b.head[0]) {
            return a.head[0] < b.head[0];
        }
        if (a.head[1] != b.head[1]) {
            return a.head[1] < b.head[1];
        }
        const int order = tail(a).compare(tail(b));
        // std::sort is not stable, so the index decides between equal names.
        return order != 0 ? order < 0 : a.index < b.index;
    };
    std::vector<SEntry> order;
    if (count > 1) {
        order.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const std::u16string_view name = attributes.GetName(i);
            order.push_back({{head(name, 0), head(name, kHead / 2)}, uint32_t(i)});
        }
        // Documents this program wrote are in order already.
        if (!std::is_sorted(order.begin(), order.end(), byName)) {
            std::sort(order.begin(), order.end(), byName);
        }
        // Equal names are neighbours once sorted, so one pass over adjacent entries finds a
        // repeat.
        auto same = std::adjacent_find(order.begin(), order.end(), sameName);
        if (same != order.end()) {
            duplicate = attributes.GetName(same->index);
            return false;
        }
    }
    // A lone attribute needs no list.
    auto source = [&](size_t i) {
        const size_t at = order.empty() ? i : order[i].index;
        return CXMLAttribute(attributes.GetName(at), attributes.GetValue(at));
    };
    // The new set is built in full before the old one goes, so a failure changes nothing.
    CXMLAttribute* loaded = nullptr;
    if (arena != nullptr && count != 0) {
        // Falls back to the heap when the arena cannot grow.
        loaded = static_cast<CXMLAttribute*>(arena->Allocate(count * sizeof(CXMLAttribute)));
    }
    if (loaded != nullptr) {
        size_t built = 0;
        try {
            for (; built < count; ++built) {
                ::new (&loaded[built]) CXMLAttribute(source(built));
            }
        } catch (const std::bad_alloc&) {
            // built counts only finished records, so the one whose constructor threw is not
            // destroyed.
            std::destroy_n(loaded, built);
            CXMLArena::Poison(loaded, count * sizeof(CXMLAttribute));
            return false;
        }
        // Nothing from here on can fail. The vector is emptied so that the set is held in one
        // place only.
        DropLoadedAttributes();
        m_attributes.clear();
        m_loaded = loaded;
        m_loadedCount = uint32_t(count);
        return true;
    }
    std::vector<CXMLAttribute> heap;
    try {
        heap.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            heap.push_back(source(i));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Dropping the arena block nulls m_loaded, without which GetAttributes would keep returning it
    // instead of the new vector.
    DropLoadedAttributes();
    m_attributes.swap(heap);
    return true;
}

bool CXMLElement::RemoveAttribute(std::u16string_view name) {
    if (FindAttribute(name) == nullptr || !MakeAttributesGrowable()) {
        return false;
    }
    // The position is searched anew because growing may have moved the records since
    // FindAttribute.
    m_attributes.erase(m_attributes.begin() + (LowerBound(name) - m_attributes.data()));
    return true;
}

CXMLElement* CXMLElement::FindChild(std::u16string_view name, uint32_t index) const {
    for (CXMLNode* node : m_children) {
        CXMLElement* element = node->AsElement();
        // index drops only on a name match, thanks to the short-circuit: for index 1 and children
        // a, b, a the first a lowers it to 0 and the last is returned.
        if (element != nullptr && element->m_name == name && index-- == 0) {
            return element;
        }
    }
    return nullptr;
}

bool CXMLElement::GetText(std::u16string& out, bool recursive) const {
    for (CXMLNode* node : m_children) {
        if (CXMLContent* content = node->AsContent()) {
            out.append(content->GetText());
        } else if (CXMLElement* element = recursive ? node->AsElement() : nullptr) {
            element->GetText(out, true);
        }
    }
    // Text that out held before the call also makes this true.
    return !out.empty();
}

void CXMLElement::GetAllText(CBuffer& out) const {
    for (CXMLNode* node : m_children) {
        if (CXMLContent* content = node->AsContent()) {
            out.AppendText(content->GetText());
        } else if (CXMLCData* cdata = node->AsCData()) {
            out.AppendText(cdata->GetText());
        } else if (CXMLElement* element = node->AsElement()) {
            element->GetAllText(out);
        }
    }
    out.AppendText(std::u16string_view());
}

void CXMLElement::GetAllText(std::u16string& out) const {
    for (CXMLNode* node : m_children) {
        if (CXMLContent* content = node->AsContent()) {
            out.append(content->GetText());
        } else if (CXMLCData* cdata = node->AsCData()) {
            out.append(cdata->GetText());
        } else if (CXMLElement* element = node->AsElement()) {
            element->GetAllText(out);
        }
    }
}

CXMLContent* CXMLElement::GetNthContent(uint32_t n) const {
    for (CXMLNode* node : m_children) {
        CXMLContent* content = node->AsContent();
        if (content != nullptr && n-- == 0) {
            return content;
        }
    }
    return nullptr;
}

CXMLCData* CXMLElement::GetNthCData(uint32_t n) const {
    for (CXMLNode* node : m_children) {
        CXMLCData* cdata = node->AsCData();
        if (cdata != nullptr && n-- == 0) {
            return cdata;
        }
    }
    return nullptr;
}

CXMLNode* CXMLElement::Clone() const {
    CXMLElement* copy = new (std::nothrow) CXMLElement(m_name);
    if (copy == nullptr) {
        return nullptr;
    }
    std::span<const CXMLAttribute> set = GetAttributes();
    // The copies go to the heap vector even when the source set is in an arena, so the clone's
    // records do not depend on that arena.
    copy->m_attributes.assign(set.begin(), set.end());
    for (CXMLNode* child : m_children) {
        copy->m_children.AppendChild(child->Clone()); // a child that fails is skipped
    }
    return copy;
}
