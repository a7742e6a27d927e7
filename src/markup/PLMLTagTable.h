// The note-markup elements, their attributes and the attribute fix-ups as constant data, in the
// order of the note DTD. PLMLSchema.cpp builds the element definitions from it.
#pragma once

#include "markup/PLMLSchema.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace detail {

// The check of a free-text attribute: links and image sources are URLs, style is style text.
constexpr AttrCheck TextCheck(std::u16string_view name) {
    // The choice depends on the name alone and is made at compile time, so an attribute gets the
    // same check in every element: href in both a and area goes to CheckUrlAttr.
    if (name == u"href" || name == u"src")
        return CheckUrlAttr;
    return name == u"style" ? CheckStyleAttr : CheckFreeText;
}

// A free-text attribute.
constexpr CAttrDef TextAttr(std::u16string_view name, int32_t defaultKind = kDefaultOptional,
                            std::u16string_view defaultValue = {}) {
    // The initializers follow the member order of CAttrDef. The empty third one is the list of
    // allowed values, which only kAttrEnum uses.
    return CAttrDef{name, kAttrText, {}, defaultKind, defaultValue, TextCheck(name)};
}

// Free-text attributes, optional without default.
template <typename... Names>
constexpr std::array<CAttrDef, sizeof...(Names)> Attrs(Names... names) {
    // One definition per argument, in argument order, so the array size follows the list:
    // Attrs(u"cite") yields an array of one.
    return {TextAttr(names)...};
}

// Concatenates two lists at compile time, keeping a's entries first. For kAttrsA the 5 common
// attributes and 12 of its own give 17. Repeated names are not merged here; AttributesUnique
// rejects them later.
template <size_t N, size_t M>
constexpr std::array<CAttrDef, N + M> JoinAttrs(const std::array<CAttrDef, N>& a,
                                                const std::array<CAttrDef, M>& b) {
    // Filled with default definitions first, because std::copy assigns to existing elements. The
    // two copies then overwrite all N + M of them.
    std::array<CAttrDef, N + M> out{};
    std::copy(a.begin(), a.end(), out.begin());
    std::copy(b.begin(), b.end(), out.begin() + N);
    return out;
}

// Nearly every element carries these five first.
inline constexpr auto kCommonAttrs = Attrs(u"style", u"title", u"lang", u"xml:lang", u"dir");

// Each list is a named constant and not an expression inside kTagSpecs, because CTagSpec holds
// only a span: the array it views has to outlive the table and the definitions built from it.
inline constexpr auto kAttrsA =
    JoinAttrs(kCommonAttrs, Attrs(u"accesskey", u"tabindex", u"charset", u"type", u"name", u"href",
                                  u"hreflang", u"rel", u"rev", u"shape", u"coords", u"target"));
inline constexpr auto kAttrsArea =
    JoinAttrs(kCommonAttrs, Attrs(u"accesskey", u"tabindex", u"shape", u"coords", u"href",
                                  u"nohref", u"alt", u"target"));
inline constexpr auto kAttrsCite = JoinAttrs(kCommonAttrs, Attrs(u"cite"));
// Not joined with the common five: br defines style and title but not lang, xml:lang or dir, so
// FindAttrDef returns null for those.
inline constexpr auto kAttrsBr = Attrs(u"style", u"title", u"clear");
// Shared by caption, div, p and h1 to h6; a change here reaches all nine.
inline constexpr auto kAttrsAlign = JoinAttrs(kCommonAttrs, Attrs(u"align"));
// Shared by col and colgroup.
inline constexpr auto kAttrsCol =
    JoinAttrs(kCommonAttrs, Attrs(u"align", u"char", u"charoff", u"valign", u"span", u"width"));
inline constexpr auto kAttrsEdit = JoinAttrs(kCommonAttrs, Attrs(u"cite", u"datetime"));
inline constexpr auto kAttrsDl = JoinAttrs(kCommonAttrs, Attrs(u"compact"));

// None of the common attributes apply to pl-crypt. The values given for cipher and length stand in
// when the markup's own value is invalid, while an invalid hint merely costs the attribute.
inline constexpr auto kAttrsCrypt = std::array<CAttrDef, 3>{{
    TextAttr(u"hint"),
    TextAttr(u"cipher", kDefaultValue, u"RC2"),
    TextAttr(u"length", kDefaultValue, u"64"),
}};
// An invalid type or hash refuses the whole element; the other attributes are optional and are
// dropped one by one. Spelled out with TextAttr because Attrs can only make optional definitions.
inline constexpr auto kAttrsMedia = JoinAttrs(kCommonAttrs, std::array<CAttrDef, 11>{{
                                                                TextAttr(u"type", kDefaultRequired),
                                                                TextAttr(u"hash", kDefaultRequired),
                                                                TextAttr(u"height"),
                                                                TextAttr(u"width"),
                                                                TextAttr(u"usemap"),
                                                                TextAttr(u"align"),
                                                                TextAttr(u"border"),
                                                                TextAttr(u"hspace"),
                                                                TextAttr(u"vspace"),
                                                                TextAttr(u"longdesc"),
                                                                TextAttr(u"alt"),
                                                            }});
// The fixed xmlns admits no value but kPLMLDtdUrl, the same constant that validation finds the DTD
// by, so the two cannot drift apart.
inline constexpr auto kAttrsNote =
    JoinAttrs(kCommonAttrs, std::array<CAttrDef, 3>{{
                                TextAttr(u"bgcolor"),
                                TextAttr(u"text"),
                                TextAttr(u"xmlns", kDefaultFixed, kPLMLDtdUrl),
                            }});
// A named array because CAttrDef::values is a span and needs storage that lasts as long as the
// definition.
inline constexpr std::u16string_view kCheckedValues[] = {u"true", u"false"};
// The one enumerated attribute in the table. It is written without TextAttr, which would make it
// free text; its check stays null, so it is judged by its value type, and an invalid value becomes
// false.
inline constexpr auto kAttrsTodo = std::array<CAttrDef, 1>{{
    {u"checked", kAttrEnum, kCheckedValues, kDefaultValue, u"false"},
}};
inline constexpr auto kAttrsFont = JoinAttrs(kCommonAttrs, Attrs(u"size", u"color", u"face"));
// Both align and noshade are also named by entries of kAttrFixups, so renaming or dropping either
// here stops the build until those entries follow.
inline constexpr auto kAttrsHr =
    JoinAttrs(kCommonAttrs, Attrs(u"align", u"noshade", u"size", u"width"));
inline constexpr auto kAttrsImg =
    JoinAttrs(kCommonAttrs, Attrs(u"src", u"alt", u"name", u"longdesc", u"height", u"width",
                                  u"usemap", u"ismap", u"align", u"border", u"hspace", u"vspace"));
inline constexpr auto kAttrsLi = JoinAttrs(kCommonAttrs, Attrs(u"type", u"value"));
// Written out in full because map has no style and lists its attributes in another order than
// kCommonAttrs, title coming after dir.
inline constexpr auto kAttrsMap = Attrs(u"lang", u"xml:lang", u"dir", u"title", u"name");
inline constexpr auto kAttrsOl = JoinAttrs(kCommonAttrs, Attrs(u"type", u"compact", u"start"));
inline constexpr auto kAttrsPre = JoinAttrs(kCommonAttrs, Attrs(u"width", u"xml:space"));
inline constexpr auto kAttrsTable =
    JoinAttrs(kCommonAttrs, Attrs(u"summary", u"width", u"border", u"cellspacing", u"cellpadding",
                                  u"align", u"bgcolor"));
// Shared by tbody, tfoot and thead.
inline constexpr auto kAttrsTSection =
    JoinAttrs(kCommonAttrs, Attrs(u"align", u"char", u"charoff", u"valign"));
// Shared by td and th.
inline constexpr auto kAttrsCell =
    JoinAttrs(kCommonAttrs, Attrs(u"align", u"char", u"charoff", u"valign", u"abbr", u"rowspan",
                                  u"colspan", u"nowrap", u"bgcolor", u"width", u"height"));
inline constexpr auto kAttrsTr =
    JoinAttrs(kCommonAttrs, Attrs(u"align", u"char", u"charoff", u"valign", u"bgcolor"));
inline constexpr auto kAttrsUl = JoinAttrs(kCommonAttrs, Attrs(u"type", u"compact"));

// What an element may contain.
enum class EContent {
    Mixed,    // text and every element but pl-note
    TextOnly, // text only (pl-crypt)
    Empty,    // nothing (pl-media, pl-todo)
};

// The compile-time form of a definition. BuildTags turns it into a CHTMLTag, which adds what
// cannot be constant data here: the map of fix-ups with its owned objects.
struct CTagSpec {
    uint32_t id;
    std::u16string_view name;
    EContent content;
    std::span<const CAttrDef> attrs;
    HTMLTagHandler handler = nullptr; // the converter's handler for the element, if any
};

// Used to leave pl-note out of the child list and out of the content model check. It must change
// with the table if pl-note ever moves.
inline constexpr uint32_t kNoteTagId = 26; // pl-note: the root, allowed inside nothing

// The position decides the id, so inserting an element means renumbering those after it, raising
// the array size and adding the name at the same place in kMixedContentModel; the assertions below
// fail otherwise. The order is not alphabetical throughout (pl-crypt, 24, precedes font, 28),
// hence the separate name index. Only img, ol, table and ul have a handler; it is null elsewhere.
inline constexpr std::array<CTagSpec, 64> kTagSpecs{{
    {1, u"a", EContent::Mixed, kAttrsA},
    {2, u"abbr", EContent::Mixed, kCommonAttrs},
    {3, u"acronym", EContent::Mixed, kCommonAttrs},
    {4, u"address", EContent::Mixed, kCommonAttrs},
    {5, u"area", EContent::Mixed, kAttrsArea},
    {6, u"b", EContent::Mixed, kCommonAttrs},
    {7, u"bdo", EContent::Mixed, kCommonAttrs},
    {8, u"big", EContent::Mixed, kCommonAttrs},
    {9, u"blockquote", EContent::Mixed, kAttrsCite},
    {10, u"br", EContent::Mixed, kAttrsBr},
    {11, u"caption", EContent::Mixed, kAttrsAlign},
    {12, u"center", EContent::Mixed, kCommonAttrs},
    {13, u"cite", EContent::Mixed, kCommonAttrs},
    {14, u"code", EContent::Mixed, kCommonAttrs},
    {15, u"col", EContent::Mixed, kAttrsCol},
    {16, u"colgroup", EContent::Mixed, kAttrsCol},
    {17, u"dd", EContent::Mixed, kCommonAttrs},
    {18, u"del", EContent::Mixed, kAttrsEdit},
    {19, u"dfn", EContent::Mixed, kCommonAttrs},
    {20, u"div", EContent::Mixed, kAttrsAlign},
    {21, u"dl", EContent::Mixed, kAttrsDl},
    {22, u"dt", EContent::Mixed, kCommonAttrs},
    {23, u"em", EContent::Mixed, kCommonAttrs},
    {24, u"pl-crypt", EContent::TextOnly, kAttrsCrypt},
    {25, u"pl-media", EContent::Empty, kAttrsMedia},
    {26, u"pl-note", EContent::Mixed, kAttrsNote},
    {27, u"pl-todo", EContent::Empty, kAttrsTodo},
    {28, u"font", EContent::Mixed, kAttrsFont},
    {29, u"h1", EContent::Mixed, kAttrsAlign},
    {30, u"h2", EContent::Mixed, kAttrsAlign},
    {31, u"h3", EContent::Mixed, kAttrsAlign},
    {32, u"h4", EContent::Mixed, kAttrsAlign},
    {33, u"h5", EContent::Mixed, kAttrsAlign},
    {34, u"h6", EContent::Mixed, kAttrsAlign},
    {35, u"hr", EContent::Mixed, kAttrsHr},
    {36, u"i", EContent::Mixed, kCommonAttrs},
    {37, u"img", EContent::Mixed, kAttrsImg, HandleImgElement},
    {38, u"ins", EContent::Mixed, kAttrsEdit},
    {39, u"kbd", EContent::Mixed, kCommonAttrs},
    {40, u"li", EContent::Mixed, kAttrsLi},
    {41, u"map", EContent::Mixed, kAttrsMap},
    {42, u"ol", EContent::Mixed, kAttrsOl, HandleListElement},
    {43, u"p", EContent::Mixed, kAttrsAlign},
    {44, u"pre", EContent::Mixed, kAttrsPre},
    {45, u"q", EContent::Mixed, kAttrsCite},
    {46, u"s", EContent::Mixed, kCommonAttrs},
    {47, u"samp", EContent::Mixed, kCommonAttrs},
    {48, u"small", EContent::Mixed, kCommonAttrs},
    {49, u"span", EContent::Mixed, kCommonAttrs},
    {50, u"strike", EContent::Mixed, kCommonAttrs},
    {51, u"strong", EContent::Mixed, kCommonAttrs},
    {52, u"sub", EContent::Mixed, kCommonAttrs},
    {53, u"sup", EContent::Mixed, kCommonAttrs},
    {54, u"table", EContent::Mixed, kAttrsTable, HandleTableElement},
    {55, u"tbody", EContent::Mixed, kAttrsTSection},
    {56, u"td", EContent::Mixed, kAttrsCell},
    {57, u"tfoot", EContent::Mixed, kAttrsTSection},
    {58, u"th", EContent::Mixed, kAttrsCell},
    {59, u"thead", EContent::Mixed, kAttrsTSection},
    {60, u"tr", EContent::Mixed, kAttrsTr},
    {61, u"tt", EContent::Mixed, kCommonAttrs},
    {62, u"u", EContent::Mixed, kCommonAttrs},
    {63, u"ul", EContent::Mixed, kAttrsUl, HandleListElement},
    {64, u"var", EContent::Mixed, kCommonAttrs},
}};

// Child lists refer to elements by id, so the ids must be the table positions.
static_assert(std::ranges::all_of(kTagSpecs, [](const CTagSpec& spec) {
    // The position comes from the address of the entry, so the lambda must take it by reference.
    // For img the difference is 36, which matches id 37. An entry left out at the end would be
    // zero-filled and fail with id 0.
    return spec.id == uint32_t(&spec - kTagSpecs.data()) + 1;
}));
// Ties the constant to the entry it stands for: id 26 is position 25.
static_assert(kTagSpecs[kNoteTagId - 1].name == u"pl-note");

// The content model of every mixed element lists the others in table order.
inline constexpr std::u16string_view kMixedContentModel =
    u"(#PCDATA|a|abbr|acronym|address|area|b|bdo|big|blockquote|br|caption|center|cite|code|"
    u"col|colgroup|dd|del|dfn|div|dl|dt|em|pl-crypt|pl-media|pl-todo|font|h1|h2|h3|h4|h5|h6|hr|"
    u"i|img|ins|kbd|li|map|ol|p|pre|q|s|samp|small|span|strike|strong|sub|sup|table|tbody|td|"
    u"tfoot|th|thead|tr|tt|u|ul|var)*";
// Walks the model string and the table side by side, consuming one "|name" per element, so a
// missing, extra or misplaced name stops the build.
consteval bool MixedModelMatchesTable() {
    std::u16string_view rest = kMixedContentModel;
    if (!rest.starts_with(u"(#PCDATA") || !rest.ends_with(u")*"))
        return false;
    // Cuts the 8 characters of "(#PCDATA" from the front and the 2 of ")*" from the back, leaving
    // "|a|abbr" and so on up to "|var".
    rest = rest.substr(8, rest.size() - 10);
    for (const CTagSpec& spec : kTagSpecs) {
        if (spec.id == kNoteTagId)
            continue;
        // A prefix match is enough, since the next round demands a bar right after the name. Were
        // a missing from the model, it would match the start of "|abbr", leave "bbr" and fail on
        // the following element. The test for empty comes first because rest[0] needs a character.
        if (rest.empty() || rest[0] != u'|' || !rest.substr(1).starts_with(spec.name))
            return false;
        rest = rest.substr(1 + spec.name.size());
    }
    // Anything left over is a name the table does not have.
    return rest.empty();
}
static_assert(MixedModelMatchesTable());
inline constexpr std::u16string_view kTextOnlyContentModel = u"(#PCDATA)";
inline constexpr std::u16string_view kEmptyContentModel = u"EMPTY";

// Every element but pl-note, in ascending id order: the child list of every mixed element.
inline constexpr auto kMixedChildIds = [] {
    // One slot fewer than the table, for pl-note. With a second element left out, the last slot
    // would stay 0 and break the ascending order asserted below.
    std::array<uint32_t, kTagSpecs.size() - 1> ids{};
    // Counts separately from the ids because the two part ways after pl-note: id 25 goes to slot
    // 24, id 27 to slot 25, and id 64 to slot 62.
    size_t n = 0;
    for (const CTagSpec& spec : kTagSpecs)
        if (spec.id != kNoteTagId)
            ids[n++] = spec.id;
    return ids;
}();
// Ascending order is a precondition of the binary search in IsChildAllowed, which would otherwise
// miss children without any error.
static_assert(kMixedChildIds.size() == 63 && std::ranges::is_sorted(kMixedChildIds));

// Name to id, sorted by name for binary search.
inline constexpr auto kTagsByName = [] {
    // The id travels with the name because sorting loses the table position, and FindTag needs it
    // to get back to the definition.
    std::array<std::pair<std::u16string_view, uint32_t>, kTagSpecs.size()> index{};
    for (size_t i = 0; i < kTagSpecs.size(); ++i)
        index[i] = {kTagSpecs[i].name, kTagSpecs[i].id};
    // Pairs compare by name first, in code unit order, which is the comparison FindTag searches
    // with. Names are unique, so the id never decides.
    std::ranges::sort(index);
    return index;
}();
// Equal names are neighbours after sorting, so one pass over adjacent pairs finds them. With a
// duplicate, FindTag would reach only the first of the two.
static_assert(std::ranges::adjacent_find(kTagsByName,
                                         [](const auto& a, const auto& b) {
                                             // Compares names only: ids always differ, so
                                             // comparing whole pairs would never report a
                                             // duplicate.
                                             return a.first == b.first;
                                         }) == kTagsByName.end(),
              "element names must be unique");

// Element attribute lists must not name an attribute twice.
consteval bool AttributesUnique() {
    // Compares every pair within one element's list. FindAttrDef stops at the first match, so a
    // second definition of the same name would have no effect.
    for (const CTagSpec& spec : kTagSpecs)
        for (size_t i = 0; i < spec.attrs.size(); ++i)
            for (size_t j = i + 1; j < spec.attrs.size(); ++j)
                if (spec.attrs[i].name == spec.attrs[j].name)
                    return false;
    return true;
}
static_assert(AttributesUnique());

// One attribute fix-up: on element, when attribute has the value match, replace it by
// replacement, or remove the attribute when remove is set.
struct CFixupSpec {
    // Looked up with FindTag, so it must be spelled exactly as in kTagSpecs.
    std::u16string_view element;
    // Becomes the key under which the element's definition keeps this fix-up.
    std::u16string_view attribute;
    // An empty string would apply to any value.
    std::u16string_view match;
    // Selects the class BuildTagTables creates: table, align, justify with remove set becomes a
    // CRemoveAttrValue, while img, align, absmiddle without it becomes a CReplaceAttrValue that
    // sets middle.
    bool remove;
    // Not used when remove is set, so those entries leave it empty.
    std::u16string_view replacement;
};

// Legacy values browsers still accept, rewritten to what the note DTD allows. Registered in this
// order; fix-ups of one attribute run in this order and see each other's results.
inline constexpr CFixupSpec kAttrFixups[] = {
    {u"pl-media", u"align", u"absmiddle", false, u"middle"},
    {u"pl-media", u"align", u"absbottom", false, u"bottom"},
    {u"img", u"align", u"absmiddle", false, u"middle"},
    {u"img", u"align", u"absbottom", false, u"bottom"},
    {u"table", u"align", u"justify", true, {}},
    {u"hr", u"align", u"justify", true, {}},
    {u"th", u"nowrap", u"yes", false, u"nowrap"},
    {u"td", u"nowrap", u"yes", false, u"nowrap"},
    {u"col", u"valign", u"center", false, u"middle"},
    {u"colgroup", u"valign", u"center", false, u"middle"},
    {u"tbody", u"valign", u"center", false, u"middle"},
    {u"td", u"valign", u"center", false, u"middle"},
    {u"tfoot", u"valign", u"center", false, u"middle"},
    {u"thead", u"valign", u"center", false, u"middle"},
    {u"tr", u"valign", u"center", false, u"middle"},
    {u"div", u"align", u"middle", false, u"center"},
    {u"h1", u"align", u"middle", false, u"center"},
    {u"h2", u"align", u"middle", false, u"center"},
    {u"h3", u"align", u"middle", false, u"center"},
    {u"h4", u"align", u"middle", false, u"center"},
    {u"h5", u"align", u"middle", false, u"center"},
    {u"h6", u"align", u"middle", false, u"center"},
    {u"p", u"align", u"middle", false, u"center"},
    {u"hr", u"noshade", u"true", false, u"noshade"},
};

// A fix-up for an element or attribute the table does not define could never run.
consteval bool FixupsNameDefinedAttributes() {
    // Only the element and attribute names are checked; a misspelt match or replacement still
    // compiles.
    for (const CFixupSpec& fixup : kAttrFixups) {
        // Searches the table by name through a projection, giving the entry whose attribute list
        // is examined next.
        const auto spec = std::ranges::find(kTagSpecs, fixup.element, &CTagSpec::name);
        // The end test has to come first, because the second condition dereferences spec.
        if (spec == kTagSpecs.end() ||
            std::ranges::find(spec->attrs, fixup.attribute, &CAttrDef::name) == spec->attrs.end())
            return false;
    }
    return true;
}
// Also the reason BuildTagTables can expect every element it looks up to exist.
static_assert(FixupsNameDefinedAttributes());

} // namespace detail
