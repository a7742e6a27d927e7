// The character classes the markup rules test, as one table over ASCII: each code unit below
// 128 has a set of class bits; everything from 128 up belongs to no class.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace charclass {

enum : uint16_t {
    kXmlSpace = 0x001,   // TAB, LF, CR, space: white space of XML and HTML
    kCSpace = 0x002,     // TAB to CR and space: white space of the C library ("C" locale)
    kCssNewline = 0x004, // LF, CR, FF: what ends a line inside style text
    kDigit = 0x008,      // 0-9
    kHex = 0x010,        // 0-9, a-f, A-F
    kAlpha = 0x020,      // a-z, A-Z
    kScheme = 0x040,     // what may follow the first letter of a URL scheme: alphanumerics + - .
    kUrlUnsafe = 0x080,  // may not stand unescaped in a URL: controls, space, DEL and "<>\^`{|}
};

inline constexpr std::array<uint16_t, 128> kTable = [] {
    std::array<uint16_t, 128> table{};
    for (char c : {'\t', '\n', '\r', ' '}) {
        table[size_t(c)] |= kXmlSpace;
    }
    for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) {
        table[size_t(c)] |= kCSpace;
    }
    for (char c : {'\n', '\r', '\f'}) {
        table[size_t(c)] |= kCssNewline;
    }
    for (char c = '0'; c <= '9'; ++c) {
        table[size_t(c)] |= kDigit | kHex | kScheme;
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        table[size_t(c)] |= kAlpha | kScheme | (c <= 'f' ? kHex : 0);
        table[size_t(c - 'a' + 'A')] |= kAlpha | kScheme | (c <= 'f' ? kHex : 0);
    }
    for (char c : {'+', '-', '.'}) {
        table[size_t(c)] |= kScheme;
    }
    for (size_t c = 0; c <= 0x20; ++c) {
        table[c] |= kUrlUnsafe;
    }
    table[0x7F] |= kUrlUnsafe;
    for (char c : {'"', '<', '>', '\\', '^', '`', '{', '|', '}'}) {
        table[size_t(c)] |= kUrlUnsafe;
    }
    return table;
}();

// True when the code unit (of any width) is in one of the classes.
template <class Char> constexpr bool Is(Char ch, uint16_t classes) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(ch);
    return unit < 128 && (kTable[unit] & classes) != 0;
}

static_assert(Is(u'\t', kXmlSpace) && !Is(u'\f', kXmlSpace) && Is('\v', kCSpace));
static_assert(Is('F', kHex) && !Is('g', kHex) && Is(u'7', kDigit | kScheme));
static_assert(Is('|', kUrlUnsafe) && Is('\x7F', kUrlUnsafe) && !Is('/', kUrlUnsafe));
static_assert(!Is(char16_t(0x2028), kXmlSpace | kCSpace | kCssNewline));

} // namespace charclass
