// Base64 decoding, one table lookup per character and four characters to three bytes, and
// encoding into lines, one lookup per two characters.
#include "base/Base64.h"

#include "base/Buffer.h"
#include "platform/LastError.h"

#include <array>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

// Converts between bytes and Base64 text for both narrow and UTF-16 characters, with templates
// behind the public functions. Decoding appends to the caller's buffer: it reserves room for full
// groups, handles the last group separately because of its padding, then trims the length or, on
// bad input, restores it. Encoding works out the exact length first and then fills it line by
// line, so the length calculation and the writing loop must agree. Both directions use tables
// built at compile time.
constexpr uint8_t kBad = 0xFF;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A multiple of three, so a full line has no padding and only the last line can end in "=".
constexpr uint32_t kLineBytes = 57; // 76 characters

constexpr std::array<uint8_t, 256> MakeTable() {
    std::array<uint8_t, 256> table{};
    // Everything outside the alphabet stays bad, including "=" and line breaks, so padding in the
    // middle of a text is refused.
    for (uint8_t& v : table) {
        v = kBad;
    }
    for (uint8_t i = 0; i < 64; ++i) {
        table[uint8_t(kAlphabet[i])] = i;
    }
    return table;
}
constexpr std::array<uint8_t, 256> kTable = MakeTable();

// The 6-bit value of an alphabet character; kBad for anything else (wide characters included).
template <typename Char> inline uint32_t Sextet(Char c) {
    using Unsigned = std::make_unsigned_t<Char>;
    // A plain char may be negative and would index before the table; as unsigned it falls between
    // 128 and 255.
    Unsigned u = Unsigned(c);
    return u < 256 ? kTable[u] : kBad;
}

// Returns the number of bytes appended, or 0 with the last error set. A length of -1 means that
// the text ends at its null character. When bad characters are found, the buffer gets its old
// length back.
template <typename Char> uint32_t Decode(const Char* text, int32_t length, CBuffer& out) {
    if (text == nullptr || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = length == -1 ? std::char_traits<Char>::length(text) : size_t(length);
    if (n == 0 || n % 4 != 0 || n > INT32_MAX) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    uint32_t start = out.GetLength();
    uint64_t reserved = uint64_t(n / 4) * 3;
    // The sum is made in 64 bits, so a nearly full buffer is noticed here and does not wrap.
    if (start + reserved > UINT32_MAX || !out.SetLength(uint32_t(start + reserved))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Taken only after SetLength, which may move the storage.
    uint8_t* dst = out.GetData() + start;
    const Char* end = text + n - 4; // the last group may carry padding
    for (const Char* p = text; p < end; p += 4) {
        uint32_t a = Sextet(p[0]), b = Sextet(p[1]), c = Sextet(p[2]), d = Sextet(p[3]);
        // Valid values are below 64 and kBad has its top bit set, so one test on the combined
        // value finds a bad character among the four.
        if (((a | b | c | d) & 0x80) != 0) {
            out.SetLength(start);
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
        uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        dst[0] = uint8_t(v >> 16);
        dst[1] = uint8_t(v >> 8);
        dst[2] = uint8_t(v);
        dst += 3;
    }
    // Last group: "xxxx", "xxx=" or "xx==".
    uint32_t a = Sextet(end[0]), b = Sextet(end[1]);
    // "=" in third place is valid only with another one after it; "xx=x" becomes kBad and fails
    // below.
    uint32_t c = end[2] == Char('=') ? (end[3] == Char('=') ? 0 : kBad) : Sextet(end[2]);
    uint32_t d = end[3] == Char('=') ? 0 : Sextet(end[3]);
    uint32_t produced = end[2] == Char('=') ? 1 : end[3] == Char('=') ? 2 : 3;
    if (((a | b | c | d) & 0x80) != 0) {
        out.SetLength(start);
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    const uint8_t last[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    for (uint32_t i = 0; i < produced; ++i) {
        dst[i] = last[i];
    }
    // For "TWFuTQ==" 6 bytes were reserved and the last group produced 1, so 6 - 3 + 1 = 4 remain.
    uint32_t total = uint32_t(reserved) - 3 + produced;
    out.SetLength(start + total);
    return total;
}

// The two characters of each 12-bit value, so that a group of three bytes takes two lookups.
constexpr std::array<std::array<char, 2>, 4096> MakePairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (uint32_t v = 0; v < 4096; ++v) {
        // The upper six bits give the first character: 0x4D6 splits into 19 and 22, which are "T"
        // and "W".
        pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    }
    return pairs;
}
constexpr std::array<std::array<char, 2>, 4096> kPairs = MakePairs();

// Takes one to three bytes. Missing ones count as zero bits, and "=" stands for the characters
// they would fill: the single byte 0x4D gives "TQ==".
template <typename Char> Char* EncodeGroup(const uint8_t* in, uint32_t count, Char* out) {
    uint32_t value = uint32_t(in[0]) << 16;
    if (count > 1) {
        value |= uint32_t(in[1]) << 8;
    }
    if (count > 2) {
        value |= in[2];
    }
    *out++ = Char(kAlphabet[(value >> 18) & 63]);
    *out++ = Char(kAlphabet[(value >> 12) & 63]);
    *out++ = count > 1 ? Char(kAlphabet[(value >> 6) & 63]) : Char('=');
    *out++ = count > 2 ? Char(kAlphabet[value & 63]) : Char('=');
    return out;
}

// Whole groups of three bytes, without padding.
template <typename Char> Char* EncodeWhole(const uint8_t* in, uint32_t groups, Char* out) {
    for (uint32_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const uint32_t value = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
        const std::array<char, 2>& high = kPairs[value >> 12];
        const std::array<char, 2>& low = kPairs[value & 0xFFF];
        // Narrow characters are copied as stored; wider ones have to be converted one by one.
        if constexpr (sizeof(Char) == 1) {
            std::memcpy(out, high.data(), 2);
            std::memcpy(out + 2, low.data(), 2);
        } else {
            out[0] = Char(high[0]);
            out[1] = Char(high[1]);
            out[2] = Char(low[0]);
            out[3] = Char(low[1]);
        }
    }
    return out;
}

// Counts four characters for each started group and a newline for each started line: 58 bytes give
// 20 * 4 + 2 = 82. No bytes give 0. The result is 64 bits wide because it can exceed the 32-bit
// count.
uint64_t LinesLength(uint32_t count) {
    const uint64_t lines = (uint64_t(count) + kLineBytes - 1) / kLineBytes;
    return (uint64_t(count) + 2) / 3 * 4 + lines;
}

// Writes the lines of Base64Lines at out, which has room for LinesLength(count) characters.
template <typename Char> void EncodeLines(const uint8_t* bytes, uint32_t count, Char* out) {
    uint32_t at = 0;
    while (at < count) {
        // Compares the remaining bytes, because at + kLineBytes could wrap when count is close to
        // the 32-bit limit.
        const uint32_t end = count - at > kLineBytes ? at + kLineBytes : count;
        const uint32_t groups = (end - at) / 3;
        out = EncodeWhole(bytes + at, groups, out);
        at += groups * 3;
        // Only the last line can have one or two bytes left over.
        if (at < end) {
            out = EncodeGroup(bytes + at, end - at, out);
            at = end;
        }
        *out++ = Char('\n');
    }
}

} // namespace

uint32_t Base64Decode(const char* text, int32_t length, CBuffer& out) {
    return Decode(text, length, out);
}

uint32_t Base64Decode(const char16_t* text, int32_t length, CBuffer& out) {
    return Decode(text, length, out);
}

std::u16string Base64Lines(const uint8_t* bytes, uint32_t count) {
    std::u16string text(size_t(LinesLength(count)), u'\0');
    EncodeLines(bytes, count, text.data());
    return text;
}

bool AppendBase64Lines(const uint8_t* bytes, uint32_t count, CBuffer& out) {
    const uint32_t start = out.GetLength();
    const uint64_t length = LinesLength(count);
    // Nothing to add is a success and leaves the buffer as it was.
    if (length == 0) {
        return true;
    }
    if (start + length > UINT32_MAX || !out.SetLength(uint32_t(start + length))) {
        return false;
    }
    // The pointer type selects the narrow version of the encoder, and the start offset keeps what
    // the buffer already held.
    EncodeLines(bytes, count, reinterpret_cast<char*>(out.GetData() + start));
    return true;
}
