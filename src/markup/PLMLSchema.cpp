// The note-markup element definitions, built from the constant tables, and their look-ups.
#include "markup/PLMLSchema.h"

#include "markup/PLMLTagTable.h"
#include "xml/XMLElement.h"

#include <algorithm>
#include <mutex>

namespace {

using detail::EContent;
using detail::kTagSpecs;

// Table position and id stay in step here: tags[i] comes from kTagSpecs[i], whose id is i + 1, and
// both FindTag overloads index by id - 1. Names, attribute lists and child lists are views into
// the constant tables, so nothing is copied and nothing needs freeing.
std::array<CHTMLTag, kTagSpecs.size()> BuildTags() {
    std::array<CHTMLTag, kTagSpecs.size()> tags;
    for (size_t i = 0; i < kTagSpecs.size(); ++i) {
        const detail::CTagSpec& spec = kTagSpecs[i];
        CHTMLTag& tag = tags[i];
        tag.id = spec.id;
        tag.name = spec.name;
        tag.attrDefs = spec.attrs;
        tag.handler = spec.handler;
        switch (spec.content) {
        case EContent::Mixed:
            tag.contentKind = kContentMixed;
            tag.contentModel = detail::kMixedContentModel;
            tag.childIds = detail::kMixedChildIds;
            break;
        case EContent::TextOnly:
            // The kind is mixed although no element may appear inside: childIds stays empty, so
            // IsChildAllowed answers false for every child.
            tag.contentKind = kContentMixed;
            tag.contentModel = detail::kTextOnlyContentModel;
            break;
        case EContent::Empty:
            tag.contentKind = kContentEmpty;
            tag.contentModel = detail::kEmptyContentModel;
            break;
        }
        // Has to follow the switch, which sets childIds: 63 for a mixed element, 0 for the other
        // two.
        tag.childCount = int32_t(tag.childIds.size());
    }
    return tags;
}

// The definitions, created on first use (the compiler makes that thread-safe).
std::array<CHTMLTag, kTagSpecs.size()>& Tags() {
    // Independent of InitTagTables: a look-up made before it gets complete definitions except that
    // their fixups are still empty.
    static std::array<CHTMLTag, kTagSpecs.size()> tags = BuildTags();
    return tags;
}

// Casting const away is legal because Tags() hands out a non-const array. Use it only while the
// tables are being built, since readers on other threads take no lock.
CHTMLTag* MutableTag(std::u16string_view name) {
    return const_cast<CHTMLTag*>(FindTag(name));
}

// Appends to the definitions, so a second run would register every fix-up twice; InitTagTables
// guards it with call_once.
void BuildTagTables() {
    for (const detail::CFixupSpec& spec : detail::kAttrFixups) {
        CHTMLTag* tag = MutableTag(spec.element);
        if (!tag)
            continue; // ruled out at compile time
        auto fixup =
            spec.remove
                ? std::unique_ptr<CHTMLTag::CAttrFixup>(new CHTMLTag::CRemoveAttrValue(spec.match))
                : std::unique_ptr<CHTMLTag::CAttrFixup>(
                      new CHTMLTag::CReplaceAttrValue(spec.match, spec.replacement));
        tag->fixups[std::u16string(spec.attribute)].push_back(std::move(fixup));
    }
}

} // namespace

// Neither Apply compares the current value with match; that test belongs to the caller.
bool CHTMLTag::CReplaceAttrValue::Apply(CXMLElement& element, std::u16string_view attribute) const {
    CXMLAttribute* record = element.FindAttribute(attribute);
    if (!record)
        return false;
    record->SetValue(replacement);
    return true;
}

bool CHTMLTag::CRemoveAttrValue::Apply(CXMLElement& element, std::u16string_view attribute) const {
    return element.RemoveAttribute(attribute);
}

const CHTMLTag* FindTag(std::u16string_view name) {
    const auto& index = detail::kTagsByName;
    // Binary search by name, giving the first entry not less than the key, so equality still has
    // to be tested. For pl-note it yields id 26, which is Tags()[25].
    const auto it =
        std::ranges::lower_bound(index, name, {}, [](const auto& e) { return e.first; });
    if (it == index.end() || it->first != name)
        return nullptr;
    return &Tags()[it->second - 1];
}

const CHTMLTag* FindTag(uint32_t id) {
    // Id 0 would wrap round in id - 1, and 65 would index past the end.
    if (id < 1 || id > kTagSpecs.size())
        return nullptr;
    return &Tags()[id - 1];
}

bool IsChildAllowed(const CHTMLTag& parent, uint32_t childId) {
    // Needs ascending childIds, which a static_assert on kMixedChildIds ensures.
    return std::ranges::binary_search(parent.childIds, childId);
}

const CAttrDef* FindAttrDef(const CHTMLTag& tag, std::u16string_view name) {
    // A linear search, because the list keeps DTD order and is not sorted. The result points into
    // constant data and stays valid.
    const auto it = std::ranges::find(tag.attrDefs, name, &CAttrDef::name);
    return it == tag.attrDefs.end() ? nullptr : &*it;
}

void InitTagTables() {
    // Conversions on the processing thread and on request threads may both be the first; the
    // tables must be built exactly once and be complete before anyone reads them.
    static std::once_flag once;
    std::call_once(once, BuildTagTables);
}
