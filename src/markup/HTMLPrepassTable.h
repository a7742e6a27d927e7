// The element names the pre-pass before libtidy treats apart from plain elements, with what it
// does to each: a table looked up by name, kept sorted for a binary search.
#pragma once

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
    {"link", kPrepassVoid | kPrepassHead},
    {"mark", kPrepassFormatting},
    {"math", kPrepassIsland},
    {"meta", kPrepassVoid | kPrepassHead},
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
static_assert(std::is_sorted(kPrepassTags.begin(), kPrepassTags.end(),
                             [](const CPrepassTag& a, const CPrepassTag& b) {
                                 return a.name < b.name;
                             }));

// The entry of a lower-case name; a plain element (no flags, no rule) when it has none.
constexpr CPrepassTag PrepassTag(std::string_view name) {
    auto it = std::lower_bound(kPrepassTags.begin(), kPrepassTags.end(), name,
                               [](const CPrepassTag& tag, std::string_view key) {
                                   return tag.name < key;
                               });
    return it != kPrepassTags.end() && it->name == name ? *it : CPrepassTag{name, 0};
}

// Namespace prefix of VML, whose shapes go with their content: a page that has them carries
// the same picture as a fallback image for everyone else.
inline constexpr std::string_view kVmlPrefix = "v:";

} // namespace detail
