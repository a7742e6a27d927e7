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
    kPrepassClosesSame = 1 << 4, // a start tag closes an open element of its own name
    kPrepassStructure = 1 << 5,  // html, head, body: placed by libtidy, not counted in the depth
};

struct CPrepassTag {
    std::string_view name; // lower case
    uint8_t flags;
};

inline constexpr std::array<CPrepassTag, 36> kPrepassTags{{
    {"a", kPrepassClosesSame},
    {"area", kPrepassVoid},
    {"base", kPrepassVoid | kPrepassHead},
    {"basefont", kPrepassVoid},
    {"bgsound", kPrepassVoid},
    {"body", kPrepassStructure},
    {"br", kPrepassVoid},
    {"col", kPrepassVoid},
    {"dd", kPrepassClosesSame},
    {"dt", kPrepassClosesSame},
    {"embed", kPrepassVoid},
    {"frame", kPrepassVoid},
    {"head", kPrepassStructure | kPrepassHead},
    {"hr", kPrepassVoid},
    {"html", kPrepassStructure | kPrepassHead},
    {"img", kPrepassVoid},
    {"input", kPrepassVoid},
    {"isindex", kPrepassVoid},
    {"keygen", kPrepassVoid},
    {"li", kPrepassClosesSame},
    {"link", kPrepassVoid | kPrepassHead},
    {"math", kPrepassIsland},
    {"meta", kPrepassVoid | kPrepassHead},
    {"option", kPrepassClosesSame},
    {"p", kPrepassClosesSame},
    {"param", kPrepassVoid},
    {"script", kPrepassRawText | kPrepassHead},
    {"source", kPrepassVoid},
    {"spacer", kPrepassVoid},
    {"style", kPrepassRawText | kPrepassHead},
    {"svg", kPrepassIsland},
    {"td", kPrepassClosesSame},
    {"th", kPrepassClosesSame},
    {"title", kPrepassHead},
    {"tr", kPrepassClosesSame},
    {"xml", kPrepassIsland},
}};
static_assert(std::is_sorted(kPrepassTags.begin(), kPrepassTags.end(),
                             [](const CPrepassTag& a, const CPrepassTag& b) {
                                 return a.name < b.name;
                             }));

// Flags of a lower-case name; 0 for a plain element.
constexpr uint8_t PrepassFlags(std::string_view name) {
    auto it = std::lower_bound(kPrepassTags.begin(), kPrepassTags.end(), name,
                               [](const CPrepassTag& tag, std::string_view key) {
                                   return tag.name < key;
                               });
    return it != kPrepassTags.end() && it->name == name ? it->flags : 0;
}

// Namespace prefix of VML, whose shapes go with their content: a page that has them carries
// the same picture as a fallback image for everyone else.
inline constexpr std::string_view kVmlPrefix = "v:";

// How far a start tag of a kPrepassClosesSame element looks down the open elements for one of
// its own name to close; bounded so that the pass stays linear.
inline constexpr size_t kCloseSameReach = 8;

} // namespace detail
