// The public and system identifiers of the product's DTDs and of the XHTML entity sets they use;
// writers put them in document headers and validation serves the built-in DTDs under them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace xmlid {

namespace detail {
// Joins narrow literals at compile time into a NUL-terminated array of Char (ASCII only), so the
// UTF-8 and UTF-16 forms of an identifier come from the same text.
template <class Char, std::size_t... N> consteval auto Join(const char (&... parts)[N]) {
    std::array<Char, (N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    auto append = [&](const char* part, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) {
            out[at++] = Char(part[i]);
        }
    };
    (append(parts, N), ...);
    return out;
}

template <class Char, std::size_t N>
constexpr std::basic_string_view<Char> View(const std::array<Char, N>& text) {
    return {text.data(), N - 1};
}

inline constexpr char kHost[] = "http://xml.pennloft.com";
inline constexpr char kPLMLPath[] = "/pub/plml2.dtd";
inline constexpr char kPLCEPath[] = "/pub/pennloft-clipper-export.dtd";
inline constexpr char kPLEXPath[] = "/pub/pennloft-export.dtd";
inline constexpr char kXhtmlBase[] = "http://www.w3.org/TR/xhtml1/DTD/";

inline constexpr auto kPLML8 = Join<char>(kHost, kPLMLPath);
inline constexpr auto kPLML16 = Join<char16_t>(kHost, kPLMLPath);
inline constexpr auto kPLCE8 = Join<char>(kHost, kPLCEPath);
inline constexpr auto kPLCE16 = Join<char16_t>(kHost, kPLCEPath);
inline constexpr auto kPLEX8 = Join<char>(kHost, kPLEXPath);
inline constexpr auto kPLEX16 = Join<char16_t>(kHost, kPLEXPath);
inline constexpr auto kLat18 = Join<char>(kXhtmlBase, "xhtml-lat1.ent");
inline constexpr auto kSymbol8 = Join<char>(kXhtmlBase, "xhtml-symbol.ent");
inline constexpr auto kSpecial8 = Join<char>(kXhtmlBase, "xhtml-special.ent");
} // namespace detail

// The product's XML host, the web address under which its DTDs are published.
inline constexpr std::string_view kHost = detail::kHost;

// Note markup: the system identifier of its DTD, which is also the fixed xmlns of pl-note.
inline constexpr std::string_view kPLMLSystemId = detail::View(detail::kPLML8);
inline constexpr std::u16string_view kPLMLSystemId16 = detail::View(detail::kPLML16);
inline constexpr std::string_view kPLMLRoot = "pl-note";
inline constexpr std::u16string_view kPLMLRoot16 = u"pl-note";

// Clip messages.
inline constexpr std::string_view kPLCESystemId = detail::View(detail::kPLCE8);
inline constexpr std::u16string_view kPLCESystemId16 = detail::View(detail::kPLCE16);
inline constexpr std::string_view kPLCEPublicId = "pl-clipper-export";
inline constexpr std::string_view kPLCERoot = "pl-clipper-export";
inline constexpr std::u16string_view kPLCERoot16 = u"pl-clipper-export";

// Note export documents.
inline constexpr std::string_view kPLEXSystemId = detail::View(detail::kPLEX8);
inline constexpr std::u16string_view kPLEXSystemId16 = detail::View(detail::kPLEX16);
inline constexpr std::string_view kPLEXRoot = "pl-export";
inline constexpr std::u16string_view kPLEXRoot16 = u"pl-export";

// The XHTML 1.0 character entity sets that the note-markup DTD pulls in.
inline constexpr std::string_view kXhtmlLat1SystemId = detail::View(detail::kLat18);
inline constexpr std::string_view kXhtmlSymbolSystemId = detail::View(detail::kSymbol8);
inline constexpr std::string_view kXhtmlSpecialSystemId = detail::View(detail::kSpecial8);
inline constexpr std::string_view kXhtmlLat1PublicId = "-//W3C//ENTITIES Latin 1 for XHTML//EN";
inline constexpr std::string_view kXhtmlSymbolPublicId = "-//W3C//ENTITIES Symbols for XHTML//EN";
inline constexpr std::string_view kXhtmlSpecialPublicId = "-//W3C//ENTITIES Special for XHTML//EN";

// Every identifier the markup validation serves: the DTD and the entity sets it references.
inline constexpr std::array<std::string_view, 4> kPLMLIdentifiers = {
    kPLMLSystemId, kXhtmlLat1SystemId, kXhtmlSymbolSystemId, kXhtmlSpecialSystemId};

static_assert(kPLMLSystemId == "http://xml.pennloft.com/pub/plml2.dtd");
static_assert(kPLMLSystemId16 == u"http://xml.pennloft.com/pub/plml2.dtd");
static_assert(kPLCESystemId16.size() == kPLCESystemId.size());

} // namespace xmlid
