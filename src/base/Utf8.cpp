// UTF-8 <-> UTF-16 conversions with an ASCII fast path.
#include "base/Utf8.h"

#include "base/Buffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Converts text between UTF-16 and UTF-8, into a CBuffer, a standard string or a fixed block.
// Decode does the bulk work in one direction: it collects units in a block on the stack and hands
// them to a callback that appends them to the caller's target. In the other direction EncodeAt
// writes one character at a time, a surrogate pair included, with a shortcut for ASCII runs in the
// CBuffer version. No state is kept between calls.
constexpr bool IsSurrogate(uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }
// Encoder and decoder share this test, so the encoder does not produce a sequence that Decode
// would then refuse.
constexpr bool IsRefused(uint32_t v) { return IsSurrogate(v) || v == 0xFFFE || v == 0xFFFF; }

// Length and full value of one sequence; 0 when invalid or incomplete.
inline uint32_t DecodeSequence(const uint8_t* p, uint32_t available, uint32_t* value) {
    // Read before available is looked at, so a caller must have at least one byte.
    uint8_t lead = p[0];
    if (lead < 0x80) {
        *value = lead;
        return 1;
    }
    uint32_t length;
    uint32_t v;
    // The run of leading one bits gives the length and the bits below it start the value: 0xE2
    // matches 0xE0 under the mask 0xF0, so length is 3 and v is 2.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, v = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, v = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, v = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        length = 5, v = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        length = 6, v = lead & 0x01;
    } else {
        // A continuation byte (0x80 to 0xBF), 0xFE or 0xFF cannot start a sequence.
        return 0;
    }
    if (available < length) {
        return 0;
    }
    for (uint32_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. Six bytes give 31
        // bits, so v cannot overflow.
        v = (v << 6) | (p[i] & 0x3F);
    }
    *value = v;
    return length;
}

inline bool IsAscii8(const uint8_t* p, bool noNul) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    // Subtracting 1 sets the top bit of a zero byte, and ~word drops bytes that had it set
    // already. A borrow can also flag a 0x01 next to a zero byte, but then a NUL is present anyway
    // and the answer stays right.
    if (noNul && ((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) {
        return false;
    }
    return (word & 0x8080808080808080ull) == 0;
}

inline bool IsAscii4Units(const char16_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    // Tests bits 7 to 15 of each unit, so 0x0141 fails although its low byte is ASCII.
    return (word & 0xFF80FF80FF80FF80ull) == 0;
}

// Decodes into a callback-fed block of units; stops at the first refused sequence, or at a NUL
// when stopAtNul. Returns the units produced (a final NUL counted) and whether all went well.
template <typename Flush>
uint32_t Decode(const uint8_t* bytes, uint32_t count, bool stopAtNul, Flush&& flush, bool* ok) {
    constexpr uint32_t kBlock = 8192;
    char16_t block[kBlock];
    uint32_t used = 0;
    uint32_t total = 0;
    uint32_t i = 0;
    *ok = true;
    while (i < count) {
        // One pass below adds at most 8 units, except the 16-unit path, which checks its own room.
        if (used + 8 > kBlock) {
            if (!flush(block, used)) {
                *ok = false;
                return total;
            }
            used = 0;
        }
#if defined(__SSE2__)
        if (i + 16 <= count && used + 16 <= kBlock) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i zero = _mm_setzero_si128();
            // A chunk holding a NUL that must stop the conversion is left to the slower steps,
            // which find its exact place.
            if (_mm_movemask_epi8(chunk) == 0 &&
                (!stopAtNul || _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)) == 0)) {
                // Interleaving with zero bytes widens each byte to a unit: 0x41 becomes 0x0041.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(block + used),
                                 _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(block + used + 8),
                                 _mm_unpackhi_epi8(chunk, zero));
                used += 16, total += 16, i += 16;
                continue;
            }
        }
#endif
        if (i + 8 <= count && IsAscii8(bytes + i, stopAtNul)) {
            for (int k = 0; k < 8; ++k) {
                block[used + k] = bytes[i + k];
            }
            used += 8, total += 8, i += 8;
            continue;
        }
        uint32_t value;
        uint32_t length = DecodeSequence(bytes + i, count - i, &value);
        if (length == 0) {
            *ok = false;
            break;
        }
        i += length;
        // F0 9F 98 80 is 0x1F600; less 0x10000 that is 0xF600, whose upper ten bits give 0xD83D
        // and lower ten 0xDE00.
        if (length == 4 && value >= 0x10000 && value <= 0x10FFFF) {
            value -= 0x10000;
            block[used++] = char16_t(0xD800 + (value >> 10));
            block[used++] = char16_t(0xDC00 + (value & 0x3FF));
            total += 2;
            continue;
        }
        value &= 0xFFFF;
        // Tested after the cut to 16 bits, so it judges the very unit that would be stored.
        if (IsRefused(value)) {
            *ok = false;
            break;
        }
        // Counting the NUL lets a caller tell text that starts with one (1) from a failure or
        // empty input (0).
        if (value == 0 && stopAtNul) {
            ++total;
            break;
        }
        block[used++] = char16_t(value);
        ++total;
    }
    // Also reached after a refused sequence, which is why the units before it still arrive at the
    // target.
    if (used != 0 && !flush(block, used)) {
        *ok = false;
    }
    return total;
}

} // namespace

uint32_t EncodeUtf8Char(char16_t ch, uint8_t* out) {
    if (ch < 0x80) {
        out[0] = uint8_t(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = uint8_t(0xC0 | (ch >> 6));
        out[1] = uint8_t(0x80 | (ch & 0x3F));
        return 2;
    }
    // EncodeAt has already taken valid pairs, so a surrogate arriving from there is a lone one.
    if (IsRefused(ch)) {
        out[0] = '?';
        return 1;
    }
    out[0] = uint8_t(0xE0 | (ch >> 12));
    out[1] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (ch & 0x3F));
    return 3;
}

uint32_t DecodeUtf8Char(const uint8_t* bytes, uint32_t available, char16_t* out) {
    if (available == 0) {
        return 0;
    }
    uint32_t value;
    uint32_t length = DecodeSequence(bytes, available, &value);
    // On failure out is left untouched. IsRefused is not applied here, so a surrogate value is
    // returned as it is.
    if (length != 0) {
        *out = char16_t(value & 0xFFFF);
    }
    return length;
}

namespace {

inline bool IsPair(const char16_t* text, uint32_t i, uint32_t count) {
    // The test of i + 1 comes before the read of the next unit; a high surrogate at the very end
    // therefore counts as lone.
    return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
           text[i + 1] <= 0xDFFF;
}

// Writes the character at text[i] (a pair counts as one); returns bytes written and advances i.
inline uint32_t EncodeAt(const char16_t* text, uint32_t& i, uint32_t count, uint8_t* out) {
    if (IsPair(text, i, count)) {
        // D83D DE00 gives 0xF400 | 0x200 = 0xF600, plus 0x10000 is 0x1F600, written as F0 9F 98
        // 80.
        uint32_t v = 0x10000 + ((uint32_t(text[i] - 0xD800) << 10) | (text[i + 1] - 0xDC00));
        out[0] = uint8_t(0xF0 | (v >> 18));
        out[1] = uint8_t(0x80 | ((v >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((v >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (v & 0x3F));
        i += 2;
        return 4;
    }
    return EncodeUtf8Char(text[i++], out);
}

} // namespace

// Must agree with EncodeAt case by case, since the std::string version of Utf16ToUtf8 sizes its
// result with it.
uint32_t Utf8Length(const char16_t* text, uint32_t count) {
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count;) {
        char16_t ch = text[i];
        if (ch < 0x80) {
            bytes += 1, ++i;
        } else if (ch < 0x800) {
            bytes += 2, ++i;
        } else if (IsPair(text, i, count)) {
            bytes += 4, i += 2;
        } else {
            bytes += IsRefused(ch) ? 1 : 3;
            ++i;
        }
    }
    return bytes;
}

uint32_t Utf16ToUtf8(const char16_t* text, uint32_t count, CBuffer& out) {
    uint32_t start = out.GetLength();
    uint32_t pos = start;
    uint32_t i = 0;
    while (i < count) {
        if (out.GetCapacity() - pos < 32) {
            // Bytes written through dst are not yet part of the buffer's length, so it is brought
            // up to date before the buffer grows.
            out.SetLength(pos);
            if (!out.Reserve(std::max<uint32_t>(32, count - i))) {
                out.SetLength(start);
                return 0;
            }
        }
        // Fetched anew each round, because Reserve may have moved the data.
        uint8_t* dst = out.GetData();
        // At least 32 bytes are free: up to 8 characters of at most 4 bytes fit.
        uint32_t room = std::min<uint32_t>((out.GetCapacity() - pos) / 4, count - i);
        // A pair that starts on the last unit may carry i one past end. It still takes only the 4
        // bytes set aside for that unit, and IsPair keeps i within count.
        uint32_t end = i + room;
        while (i < end) {
            if (i + 4 <= end && IsAscii4Units(text + i)) {
                dst[pos] = uint8_t(text[i]);
                dst[pos + 1] = uint8_t(text[i + 1]);
                dst[pos + 2] = uint8_t(text[i + 2]);
                dst[pos + 3] = uint8_t(text[i + 3]);
                pos += 4, i += 4;
                continue;
            }
            pos += EncodeAt(text, i, count, dst + pos);
        }
    }
    out.SetLength(pos);
    return pos - start;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string result;
    result.resize(Utf8Length(text.data(), uint32_t(text.size())));
    uint32_t converted = 0;
    Utf16ToUtf8Fixed(text.data(), uint32_t(text.size()), reinterpret_cast<uint8_t*>(result.data()),
                     uint32_t(result.size()), &converted);
    return result;
}

uint32_t Utf16ToUtf8Fixed(const char16_t* text, uint32_t count, uint8_t* out, uint32_t limit,
                          uint32_t* converted) {
    uint32_t pos = 0;
    uint32_t i = 0;
    uint8_t bytes[4];
    while (i < count) {
        // Advancing a copy keeps i on the character that does not fit, so converted excludes it.
        // With limit 4, a 2-byte then a 3-byte character stop at 2 bytes and 1 unit.
        uint32_t next = i;
        uint32_t n = EncodeAt(text, next, count, bytes);
        if (pos + n > limit) {
            if (converted != nullptr) {
                *converted = i;
                return pos;
            }
            return 0;
        }
        std::memcpy(out + pos, bytes, n);
        pos += n;
        i = next;
    }
    if (converted != nullptr) {
        *converted = i;
    }
    return pos;
}

uint32_t Utf8ToUtf16(const uint8_t* bytes, uint32_t count, CBuffer& out) {
    bool ok;
    uint32_t total = Decode(
        bytes, count, false,
        [&](const char16_t* block, uint32_t n) { return out.Append(block, n * 2); }, &ok);
    return ok ? total : 0;
}

uint32_t Utf8ToUtf16Nul(const uint8_t* bytes, uint32_t count, CBuffer& out) {
    uint32_t start = out.GetLength();
    uint32_t total = Utf8ToUtf16(bytes, count, out);
    if (total == 0) {
        return 0;
    }
    uint32_t length = out.GetLength();
    const uint8_t* data = out.GetData();
    // Stopping at start protects what the buffer held before the call. Both bytes must be zero, or
    // U+0100 with its zero low byte would be cut.
    while (length > start && data[length - 1] == 0 && data[length - 2] == 0) {
        length -= 2, --total;
    }
    out.SetLength(length);
    out.AppendText(u"", 0);
    return total;
}

uint32_t Utf8ToString(const uint8_t* bytes, uint32_t count, std::u16string& out) {
    bool ok;
    uint32_t total = Decode(
        bytes, count, true,
        [&](const char16_t* block, uint32_t n) {
            out.append(block, n);
            return true;
        },
        &ok);
    return ok ? total : 0;
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string text;
    // Enough for any input: a unit takes at least one byte, and a pair takes four.
    text.reserve(bytes.size());
    if (Utf8ToString(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                     text) == 0) {
        // Drops the units decoded ahead of a bad sequence, which Utf8ToString leaves in place.
        text.clear();
    }
    return text;
}
