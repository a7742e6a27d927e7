// The byte-level clean-up shared by incoming clip messages and outgoing export documents.
#include "clip/CleanseBytes.h"

#include "base/Buffer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detail {

namespace {

constexpr char kNbsp[] = "&nbsp;";
constexpr uint32_t kNbspLength = sizeof(kNbsp) - 1;

constexpr bool IsForbiddenControl(uint8_t byte) {
    return (byte >= 0x01 && byte <= 0x08) || byte == 0x0B || byte == 0x0C ||
           (byte >= 0x0E && byte <= 0x1F);
}

// The bytes worth a second look: a forbidden control or the "&" that may start "&nbsp;". Looked
// up in a table, since every message and every export text is walked whole.
constexpr std::array<bool, 256> MakeSuspects() {
    std::array<bool, 256> suspects{};
    for (int byte = 0; byte < 256; ++byte) {
        suspects[byte] = IsForbiddenControl(uint8_t(byte)) || byte == '&';
    }
    return suspects;
}
constexpr std::array<bool, 256> kSuspects = MakeSuspects();

// Whether the byte at i needs replacing; an "&nbsp;" may run on to length.
bool Replaces(const uint8_t* data, uint32_t i, uint32_t length) {
    const uint8_t byte = data[i];
    return kSuspects[byte] && (byte != '&' || (length - i >= kNbspLength &&
                                               std::memcmp(data + i, kNbsp, kNbspLength) == 0));
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p that is a suspect.
inline uint32_t Suspects16(const uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    __m128i allowed = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
    allowed = _mm_or_si128(allowed, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
    allowed = _mm_or_si128(allowed, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    allowed = _mm_or_si128(allowed, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    const __m128i suspects =
        _mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    return uint32_t(_mm_movemask_epi8(suspects));
}
#endif

// Position of the first byte from `from` on, before end, that needs replacing (an "&nbsp;" may run
// on to length), or end when none does.
uint32_t FindFirst(const uint8_t* data, uint32_t from, uint32_t end, uint32_t length) {
    uint32_t i = from;
#if defined(__SSE2__)
    for (; end - i >= 16; i += 16) {
        for (uint32_t bits = Suspects16(data + i); bits != 0; bits &= bits - 1) {
            const uint32_t at = i + uint32_t(__builtin_ctz(bits));
            if (Replaces(data, at, length)) {
                return at;
            }
        }
    }
#endif
    for (; i < end; ++i) {
        if (Replaces(data, i, length)) {
            return i;
        }
    }
    return end;
}

// Writes the cleaned bytes of [first, end) to out, the first byte needing replacement being at
// first; an "&nbsp;" that starts before end is replaced whole. out may be data + first: nothing is
// written ahead of what has been read. Returns the number of bytes written and sets next to the
// first byte not read.
uint32_t CleanFrom(const uint8_t* data, uint32_t first, uint32_t end, uint32_t length, uint8_t* out,
                   uint32_t& next) {
    uint32_t o = 0;
    uint32_t i = first;
    while (i < end) {
        const uint8_t byte = data[i];
        if (IsForbiddenControl(byte)) {
            out[o++] = '?';
            ++i;
        } else if (byte == '&' && length - i >= kNbspLength &&
                   std::memcmp(data + i, kNbsp, kNbspLength) == 0) {
            out[o++] = 0xC2;
            out[o++] = 0xA0;
            i += kNbspLength;
        } else {
            out[o++] = byte;
            ++i;
        }
        if (i >= end) {
            break; // an "&nbsp;" ran on past end
        }
        // Runs with nothing to replace are copied whole.
        const uint32_t clean = FindFirst(data, i, end, length);
        std::memmove(out + o, data + i, clean - i); // out may be data itself, behind i
        o += clean - i;
        i = clean;
    }
    next = i;
    return o;
}

} // namespace

bool CleanseXmlBytes(CBuffer& bytes) {
    uint8_t* data = bytes.GetData();
    const uint32_t length = bytes.GetLength();
    if (!data) {
        return false;
    }
    const uint32_t first = FindFirst(data, 0, length, length);
    if (first == length) {
        return false;
    }
    // Replacing never lengthens the text, so the cleaned bytes go over those already read: a text
    // as large as an export document is not held twice.
    uint32_t next = 0;
    const uint32_t written = CleanFrom(data, first, length, length, data + first, next);
    bytes.SetLength(first + written);
    return true;
}

bool CleanseXmlBytes(const uint8_t* data, uint32_t length, CBuffer& result) {
    if (!data) {
        return false;
    }
    const uint32_t first = FindFirst(data, 0, length, length);
    if (first == length) {
        return false;
    }
    // Replacing never lengthens the text: "&nbsp;" (6 bytes) becomes 2.
    CBuffer cleaned;
    if (!cleaned.SetLength(length)) {
        return false;
    }
    uint8_t* out = cleaned.GetData();
    std::memcpy(out, data, first);
    uint32_t next = 0;
    const uint32_t written = CleanFrom(data, first, length, length, out + first, next);
    cleaned.SetLength(first + written);
    result = std::move(cleaned);
    return true;
}

std::string_view CCleanPieces::Next() {
    if (m_at >= m_length) {
        return {};
    }
    uint32_t end = m_at + std::min(m_size, m_length - m_at);
    // Not inside a character (a run of continuation bytes longer than any character is cut).
    for (uint32_t back = 0; end < m_length && back < 4 && (m_data[end] & 0xC0) == 0x80; ++back) {
        --end;
    }
    if (end <= m_at) {
        end = m_at + std::min(m_size, m_length - m_at);
    }
    const uint32_t first = FindFirst(m_data, m_at, end, m_length);
    const char* start = reinterpret_cast<const char*>(m_data + m_at);
    if (first == end) {
        const std::string_view piece(start, end - m_at);
        m_at = end;
        return piece;
    }
    // An "&nbsp;" that starts at the end of the piece may write one byte more than it has.
    m_piece.resize(end - m_at + 1);
    auto* out = reinterpret_cast<uint8_t*>(m_piece.data());
    std::memcpy(out, start, first - m_at);
    uint32_t next = 0;
    const uint32_t written = CleanFrom(m_data, first, end, m_length, out + (first - m_at), next);
    m_piece.resize(first - m_at + written);
    m_at = next;
    return m_piece;
}

} // namespace detail
