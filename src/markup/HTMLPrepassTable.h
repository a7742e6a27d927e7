// The element names the pre-pass before libtidy treats apart from plain elements, with what it
// does to each, and the attribute names a note can keep: tables looked up by name through
// hash indexes built at compile time.
#pragma once

#include "markup/PLMLTagTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace detail {

enum : uint8_t {
    kPrepassVoid = 1 << 0,       // never has content or an end tag
    kPrepassRawText = 1 << 1,    // content is text up to its own end tag (script, style)
    kPrepassIsland = 1 << 2,     // goes with all its content
    kPrepassHead = 1 << 3,       // may stand in the head without starting the body
    kPrepassStructure = 1 << 4,  // html, head, body: placed by libtidy, not counted in the depth
    kPrepassFormatting = 1 << 5, // inline: reopened after whatever closed it implicitly
    kPrepassHeadOnly = 1 << 6,   // in the head it goes whole: nothing of it reaches a note
};

inline constexpr uint8_t kNoCloseRule = 0xFF;

struct CPrepassTag {
    std::string_view name; // lower case
    uint8_t flags;
    uint8_t closeRule = kNoCloseRule; // index into kPrepassCloseRules
};

// A start tag that closes an open element of its group, when that one lies above the nearest
// barrier (an li closes the previous li of its own list, not one of an outer list). With
// onlyFormattingAbove, only formatting elements may lie above it (a p does not close a p that
// holds an open div). Formatting elements above the one closed are counted again, as libtidy
// reopens them.
struct CPrepassCloseRule {
    std::array<std::string_view, 2> group;
    std::array<std::string_view, 5> barriers;
    bool onlyFormattingAbove = false;
};

inline constexpr std::array<CPrepassCloseRule, 7> kPrepassCloseRules{{
    /* 0 p */ {{"p"}, {}, true},
    /* 1 li */ {{"li"}, {"ul", "ol", "menu", "dir", "table"}},
    /* 2 dt dd */ {{"dt", "dd"}, {"dl", "table"}},
    /* 3 td th */ {{"td", "th"}, {"tr", "table"}},
    /* 4 tr */ {{"tr"}, {"table"}},
    /* 5 option */ {{"option"}, {"select"}},
    /* 6 a */ {{"a"}, {"table", "td", "th", "li", "div"}},
}};

inline constexpr std::array<CPrepassTag, 62> kPrepassTags{{
    {"a", kPrepassFormatting, 6},
    {"abbr", kPrepassFormatting},
    {"area", kPrepassVoid},
    {"b", kPrepassFormatting},
    {"base", kPrepassVoid | kPrepassHead},
    {"basefont", kPrepassVoid},
    {"bgsound", kPrepassVoid},
    {"big", kPrepassFormatting},
    {"body", kPrepassStructure},
    {"br", kPrepassVoid},
    {"cite", kPrepassFormatting},
    {"code", kPrepassFormatting},
    {"col", kPrepassVoid},
    {"dd", 0, 2},
    {"del", kPrepassFormatting},
    {"dfn", kPrepassFormatting},
    {"dt", 0, 2},
    {"em", kPrepassFormatting},
    {"embed", kPrepassVoid},
    {"font", kPrepassFormatting},
    {"frame", kPrepassVoid},
    {"head", kPrepassStructure | kPrepassHead},
    {"hr", kPrepassVoid},
    {"html", kPrepassStructure | kPrepassHead},
    {"i", kPrepassFormatting},
    {"img", kPrepassVoid},
    {"input", kPrepassVoid},
    {"ins", kPrepassFormatting},
    {"isindex", kPrepassVoid},
    {"kbd", kPrepassFormatting},
    {"keygen", kPrepassVoid},
    {"li", 0, 1},
    {"link", kPrepassVoid | kPrepassHead | kPrepassHeadOnly},
    {"mark", kPrepassFormatting},
    {"math", kPrepassIsland},
    {"meta", kPrepassVoid | kPrepassHead | kPrepassHeadOnly},
    {"nobr", kPrepassFormatting},
    {"option", 0, 5},
    {"p", 0, 0},
    {"param", kPrepassVoid},
    {"q", kPrepassFormatting},
    {"s", kPrepassFormatting},
    {"samp", kPrepassFormatting},
    {"script", kPrepassRawText | kPrepassHead},
    {"small", kPrepassFormatting},
    {"source", kPrepassVoid},
    {"spacer", kPrepassVoid},
    {"span", kPrepassFormatting},
    {"strike", kPrepassFormatting},
    {"strong", kPrepassFormatting},
    {"style", kPrepassRawText | kPrepassHead},
    {"sub", kPrepassFormatting},
    {"sup", kPrepassFormatting},
    {"svg", kPrepassIsland},
    {"td", 0, 3},
    {"th", 0, 3},
    {"title", kPrepassHead},
    {"tr", 0, 4},
    {"tt", kPrepassFormatting},
    {"u", kPrepassFormatting},
    {"var", kPrepassFormatting},
    {"xml", kPrepassIsland},
}};
// Hash of a lower-case name for the indexes below: its length and its first and last
// characters tell apart nearly every name a page uses.
template <class Char> constexpr uint32_t NameHash(std::basic_string_view<Char> name) {
    return name.empty() ? 0
                        : uint32_t(name.size()) * 31u + uint32_t(name.front()) * 7u +
                              uint32_t(name.back());
}

// An open-addressing index of N names in Slots slots (a power of two): each slot holds the
// position of its name plus one, 0 when empty; a collision goes on to the next slot.
template <size_t Slots> struct CNameIndex {
    std::array<uint16_t, Slots> slots{};

    template <class Names, class Key>
    constexpr int32_t Find(const Names& names, Key name) const {
        for (uint32_t at = NameHash(name) & (Slots - 1);; at = (at + 1) & (Slots - 1)) {
            const uint16_t entry = slots[at];
            if (entry == 0) {
                return -1;
            }
            if (Equal(names[entry - 1], name)) {
                return entry - 1;
            }
        }
    }

private:
    template <class A, class B> static constexpr bool Equal(const A& a, const B& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (uint32_t(a[i]) != uint32_t(b[i])) {
                return false;
            }
        }
        return true;
    }
};

template <size_t Slots, class Names> constexpr CNameIndex<Slots> MakeNameIndex(const Names& names) {
    static_assert((Slots & (Slots - 1)) == 0);
    CNameIndex<Slots> index;
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t at = NameHash(names[i]) & (Slots - 1);
        while (index.slots[at] != 0) {
            at = (at + 1) & (Slots - 1);
        }
        index.slots[at] = uint16_t(i + 1);
    }
    return index;
}

inline constexpr auto kPrepassTagNames = [] {
    std::array<std::string_view, kPrepassTags.size()> names{};
    for (size_t i = 0; i < kPrepassTags.size(); ++i) {
        names[i] = kPrepassTags[i].name;
    }
    return names;
}();
inline constexpr auto kPrepassTagIndex = MakeNameIndex<256>(kPrepassTagNames);

// Position of a lower-case name in kPrepassTags, -1 when it is a plain element.
constexpr int32_t PrepassTagIndex(std::string_view name) {
    return kPrepassTagIndex.Find(kPrepassTagNames, name);
}

// The entry of a lower-case name; a plain element (no flags, no rule) when it has none.
constexpr CPrepassTag PrepassTag(std::string_view name) {
    const int32_t at = PrepassTagIndex(name);
    return at >= 0 ? kPrepassTags[size_t(at)] : CPrepassTag{name, 0};
}
static_assert(PrepassTag("xml").flags == kPrepassIsland && PrepassTag("a").closeRule == 6 &&
              PrepassTag("div").flags == 0);
static_assert(std::ranges::all_of(kPrepassTagNames, [](std::string_view name) {
    return kPrepassTagNames[size_t(PrepassTagIndex(name))] == name;
}));

// Every attribute name some element of a note may carry, and those the converter reads before
// it judges an element (an image's original size, an object's data): whatever else a start tag
// carries never reaches a note, so libtidy need not read it.
inline constexpr std::u16string_view kReadAttributes[] = {u"src", u"originalwidth",
                                                          u"originalheight", u"data", u"type",
                                                          u"href"};

inline constexpr auto kKeptAttributeList = [] {
    std::array<std::u16string_view, 128> names{};
    size_t count = 0;
    auto add = [&](std::u16string_view name) {
        if (std::find(names.begin(), names.begin() + count, name) == names.begin() + count) {
            names[count++] = name; // more than 128 names fails to compile here
        }
    };
    for (const CTagSpec& spec : kTagSpecs) {
        for (const CAttrDef& attribute : spec.attrs) {
            add(attribute.name);
        }
    }
    for (std::u16string_view name : kReadAttributes) {
        add(name);
    }
    return std::pair{names, count};
}();
inline constexpr auto kKeptAttributeNames = [] {
    std::array<std::u16string_view, kKeptAttributeList.second> names{};
    std::copy_n(kKeptAttributeList.first.begin(), names.size(), names.begin());
    return names;
}();
inline constexpr auto kKeptAttributeIndex = MakeNameIndex<512>(kKeptAttributeNames);

// The longest of those names: a longer one is none of them.
inline constexpr size_t kMaxKeptAttributeName =
    std::ranges::max(kKeptAttributeNames, {}, &std::u16string_view::size).size();

// True when a lower-case attribute name is one a note may keep or the converter reads.
constexpr bool IsKeptAttribute(std::string_view name) {
    return kKeptAttributeIndex.Find(kKeptAttributeNames, name) >= 0;
}
static_assert(IsKeptAttribute("href") && IsKeptAttribute("xml:lang") &&
              IsKeptAttribute("originalwidth") && !IsKeptAttribute("class") &&
              !IsKeptAttribute("onclick") && !IsKeptAttribute(""));

// Namespace prefix of VML, whose shapes go with their content: a page that has them carries
// the same picture as a fallback image for everyone else.
inline constexpr std::string_view kVmlPrefix = "v:";

} // namespace detail
