// Name character classes: ASCII by rule, everything above 0x7F from the generated range tables,
// folded at compile time into one bit per code unit.
#include "xml/XMLName.h"

#include "xml/XMLNameTables.h"

#include <array>
#include <cstdint>

namespace {

using Bitmap = std::array<uint64_t, 0x10000 / 64>;

// Sets one bit per UTF-16 code unit, unit ch being bit ch % 64 of word ch / 64; digits also admits
// 0 to 9, hyphen and full stop, which may follow but not begin a name.
template <size_t N>
constexpr Bitmap MakeBitmap(const detail::XMLCharRange (&ranges)[N], bool digits) {
    Bitmap bits{};
    auto set = [&bits](uint32_t ch) { bits[ch / 64] |= uint64_t(1) << (ch % 64); };
    for (uint32_t ch = 'A'; ch <= 'Z'; ++ch) {
        set(ch);
        set(ch + 32);
    }
    set('_');
    set(':');
    if (digits) {
        for (uint32_t ch = '0'; ch <= '9'; ++ch) {
            set(ch);
        }
        set('-');
        set('.');
    }
    for (const auto& range : ranges) {
        // The 32-bit counter can pass 0xFFFF, so a range ending there still stops the loop.
        for (uint32_t ch = range.first; ch <= range.last; ++ch) {
            set(ch);
        }
    }
    return bits;
}

constexpr Bitmap kNameStart = MakeBitmap(detail::kXMLNameStartRanges, false);
constexpr Bitmap kNameChar = MakeBitmap(detail::kXMLNameCharRanges, true);

// The largest unit, 0xFFFF, gives word 1023, the last one, so no range check is needed; 'a' (97)
// is bit 33 of word 1.
constexpr bool Test(const Bitmap& bits, char16_t ch) {
    return (bits[ch / 64] >> (ch % 64)) & 1;
}

static_assert(Test(kNameStart, u'a') && !Test(kNameStart, u'1') && Test(kNameChar, u'1'));
static_assert(Test(kNameChar, u'\u00B7') && !Test(kNameStart, u'\u00B7')); // an extender

} // namespace

bool IsXmlNameStartChar(char16_t ch) {
    return Test(kNameStart, ch);
}

bool IsXmlNameChar(char16_t ch) {
    return Test(kNameChar, ch);
}

bool IsXmlName(std::u16string_view text) {
    if (text.empty() || !IsXmlNameStartChar(text[0])) {
        return false;
    }
    for (size_t i = 1; i < text.size(); ++i) {
        if (!IsXmlNameChar(text[i])) {
            return false;
        }
    }
    return true;
}

// Splits at single spaces and checks each piece, so empty text, a leading or trailing space and
// two spaces in a row all fail, since each yields an empty piece.
bool IsXmlNameList(std::u16string_view text) {
    size_t start = 0;
    for (;;) {
        size_t space = text.find(u' ', start);
        if (!IsXmlName(text.substr(start, space == text.npos ? text.npos : space - start))) {
            return false;
        }
        if (space == text.npos) {
            return true;
        }
        start = space + 1;
    }
}
