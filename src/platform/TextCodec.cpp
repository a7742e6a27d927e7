// UTF-8 <-> UTF-16 for the platform layer.
#include "platform/TextCodec.h"

#include <cstdint>

namespace pl::detail {

namespace {

// Decodes the sequence at p[0]; returns the bytes it takes (at least 1) and whether it is a
// well-formed character. Overlong forms and surrogates hide one character inside another, so
// they count as malformed.
size_t DecodeOne(const uint8_t* p, size_t n, uint32_t& cp, bool& ok) {
    uint8_t b = p[0];
    if (b < 0x80) {
        cp = b;
        ok = true;
        return 1;
    }
    // The lead byte gives the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could
    // only begin overlong forms, and 0xF5 upward would pass 0x10FFFF; these get 0 and are consumed
    // singly. At least one byte must be available at p.
    size_t len = b >= 0xF0 && b < 0xF5   ? 4
                 : b >= 0xE0 && b < 0xF0 ? 3
                 : b >= 0xC2 && b < 0xE0 ? 2
                                         : 0;
    ok = false;
    if (len == 0) {
        return 1;
    }
    cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    size_t k = 1;
    for (; k < len; ++k) {
        if (k >= n || (p[k] & 0xC0) != 0x80) {
            // The byte that broke the sequence is not consumed, so it is decoded afresh: E2 82 41
            // takes two bytes as malformed and then still yields "A".
            return k;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    ok = !((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
           (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)));
    return len;
}

void AppendUnits(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        // For 0x1F600 this leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten
        // bits 0x200 give 0xDE00.
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(char16_t(cp));
    }
}

// The reverse of DecodeOne, using the shortest form: 0x20AC becomes E2 82 AC. Surrogates are not
// checked here; Narrow deals with them first.
void AppendBytes(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Encodes text; a lone surrogate becomes "?" unless strict, where it fails the whole text.
bool Narrow(std::u16string_view text, std::string& out, bool strict) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a pair into one character: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) {
                return false;
            }
            cp = '?';
        }
        AppendBytes(out, cp);
    }
    return true;
}

} // namespace

// Adds to what out already holds. Each malformed stretch reported by DecodeOne becomes one U+FFFD.
void AppendWidened(std::u16string& out, std::string_view bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        bool ok;
        i += DecodeOne(p + i, bytes.size() - i, cp, ok);
        AppendUnits(out, ok ? cp : 0xFFFD);
    }
}

bool WidenUtf8Strict(std::string_view bytes, std::u16string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        bool ok;
        i += DecodeOne(p + i, bytes.size() - i, cp, ok);
        if (!ok) {
            // out keeps the characters decoded before the bad one, so a caller must not use it
            // after false.
            return false;
        }
        AppendUnits(out, cp);
    }
    return true;
}

std::u16string WidenUtf8(std::string_view bytes) {
    std::u16string out;
    // Enough for the whole result, since no sequence yields more units than it has bytes; four
    // bytes make two units.
    out.reserve(bytes.size());
    AppendWidened(out, bytes);
    return out;
}

std::string NarrowUtf16(std::u16string_view text) {
    std::string out;
    // A lower bound: a unit gives at least one byte and up to three, so the string may still grow.
    out.reserve(text.size());
    Narrow(text, out, false);
    return out;
}

bool NarrowUtf16Strict(std::u16string_view text, std::string& out) {
    out.clear();
    // On false, out holds the text encoded before the lone surrogate.
    return Narrow(text, out, true);
}

} // namespace pl::detail
