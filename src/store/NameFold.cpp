// Folding works on UTF-16 code units with a small table of alphabets rather than the locale, so
// that every process folds alike whatever its environment.
#include "store/NameFold.h"

#include "base/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace {

struct FoldRange {
    char16_t first;
    char16_t last;
    int16_t offset; // added to fold; 1 with step 2 for alternating upper/lower pairs
    uint8_t step;   // 1: every unit of the range; 2: every other unit starting at first
};

constexpr FoldRange kFoldRanges[] = {
    {u'A', u'Z', 32, 1},     {0x00C0, 0x00D6, 32, 1}, {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},  {0x0132, 0x0136, 1, 2},  {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},  {0x0179, 0x017D, 1, 2},  {0x0391, 0x03A1, 32, 1},
    {0x03A3, 0x03AB, 32, 1}, {0x0400, 0x040F, 80, 1}, {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},  {0x048A, 0x04BE, 1, 2},
};

char16_t FoldUnit(char16_t unit) {
    for (const FoldRange& range : kFoldRanges) {
        if (unit >= range.first && unit <= range.last &&
            (range.step == 1 || (unit - range.first) % 2 == 0)) {
            return char16_t(unit + range.offset);
        }
    }
    return unit;
}

bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

} // namespace

std::string FoldName(std::string_view utf8) {
    std::u16string text;
    if (Utf8ToString(utf8, text) != text.size() && !utf8.empty()) {
        return {};
    }
    for (char16_t& unit : text) {
        unit = FoldUnit(unit);
    }
    return Utf16ToUtf8(text);
}

bool HasControlCharacters(std::string_view utf8) {
    std::u16string text;
    Utf8ToString(utf8, text);
    return std::any_of(text.begin(), text.end(), IsControl);
}

bool IsValidName(std::string_view utf8, size_t maxChars, std::string_view forbidden) {
    std::u16string text;
    uint32_t decoded = Utf8ToString(utf8, text);
    if (text.empty() || text.size() > maxChars || decoded != text.size() ||
        Utf16ToUtf8(text) != utf8) {
        return false;
    }
    if (text.front() == u' ' || text.back() == u' ') {
        return false;
    }
    for (char16_t unit : text) {
        if (IsControl(unit) || (unit < 0x80 && forbidden.find(char(unit)) != forbidden.npos)) {
            return false;
        }
    }
    return true;
}

TagPattern MakeTagPattern(std::string_view utf8) {
    std::string folded = FoldName(utf8);
    TagPattern pattern;
    size_t star = folded.find('*');
    pattern.lower = folded.substr(0, star);
    // No UTF-8 text holds the byte 0xFF, so every name that starts with lower sorts below this.
    pattern.upper = pattern.lower + '\xFF';
    if (star == std::string::npos) {
        return pattern;
    }
    bool onlyStars = true;
    for (size_t i = star; i < folded.size(); ++i) {
        char c = folded[i];
        if (c == '*') {
            pattern.glob += '*';
            continue;
        }
        onlyStars = false;
        if (c == '?' || c == '[') {
            (pattern.glob += '[') += c;
            pattern.glob += ']';
        } else {
            pattern.glob += c;
        }
    }
    if (onlyStars) {
        pattern.glob.clear(); // "abc*" is the prefix "abc"
        return pattern;
    }
    // The glob matches the whole folded name: the prefix (escaped), the rest, and anything after.
    std::string prefix;
    for (char c : pattern.lower) {
        if (c == '?' || c == '[') {
            (prefix += '[') += c;
            prefix += ']';
        } else {
            prefix += c;
        }
    }
    pattern.glob = prefix + pattern.glob + '*';
    return pattern;
}
