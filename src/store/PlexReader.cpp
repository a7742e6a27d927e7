// The export document is loaded into the program's XML tree once, and each note is copied out
// into records as UTF-8 and decoded bytes, which is all the store writes. Resource data, nearly
// all of a clipped note's bytes, never enters the tree: the loader decodes it line by line as
// the parser reads it, so the text is read once, while it is still in the cache, and no copy
// of it as wide characters is kept.
#include "store/PlexReader.h"

#include "base/Buffer.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "store/NameFold.h"
#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocument.h"
#include "xml/XMLDocumentLoader.h"
#include "xml/XMLParser.h"
#include "xml/XMLParserTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace {

// Child elements of note-attributes and resource-attributes that the store keeps.
constexpr std::array<std::u16string_view, 8> kNoteAttributes = {
    u"subject-date", u"latitude", u"longitude",  u"altitude",
    u"author",       u"source",   u"source-url", u"source-application"};
constexpr std::array<std::u16string_view, 10> kResourceAttributes = {
    u"source-url",  u"timestamp",    u"latitude",  u"longitude", u"altitude",
    u"camera-make", u"camera-model", u"reco-type", u"file-name", u"attachment"};

// Appends the UTF-8 of a text that is mostly ASCII, as pages are: the ASCII run is narrowed
// eight units at a time, the rest goes through the general conversion.
void AppendUtf8(std::u16string_view text, std::string& out) {
    size_t done = out.size();
    out.resize(done + text.size());
    char* target = out.data() + done;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= text.size(); i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i wide = _mm_and_si128(units, _mm_set1_epi16(int16_t(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF) {
            break;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < text.size() && text[i] < 0x80; ++i) {
        target[i] = char(text[i]);
    }
    out.resize(done + i);
    if (i < text.size()) {
        out += Utf16ToUtf8(text.substr(i));
    }
}

// Values of the base64 alphabet; the markers stand for blanks between lines, padding and
// anything else.
constexpr uint8_t kBase64Blank = 0x40;
constexpr uint8_t kBase64Pad = 0x41;
constexpr uint8_t kBase64Bad = 0xFF;

constexpr std::array<uint8_t, 256> MakeBase64Values() {
    std::array<uint8_t, 256> values{};
    for (uint8_t& value : values) {
        value = kBase64Bad;
    }
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) {
        values[uint8_t(alphabet[i])] = i;
    }
    values['\n'] = values['\r'] = values[' '] = values['\t'] = kBase64Blank;
    values['='] = kBase64Pad;
    return values;
}
constexpr std::array<uint8_t, 256> kBase64Values = MakeBase64Values();

// The bits a character gives at each place of a quad, already shifted; anything outside the
// alphabet sets bit 24, so that one test over the four tells whether the quad is plain.
using QuadTable = std::array<uint32_t, 256>;
constexpr QuadTable MakeQuadTable(int shift) {
    QuadTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = kBase64Values[i] < 64 ? uint32_t(kBase64Values[i]) << shift : 1u << 24;
    }
    return table;
}
constexpr QuadTable kQuad0 = MakeQuadTable(18);
constexpr QuadTable kQuad1 = MakeQuadTable(12);
constexpr QuadTable kQuad2 = MakeQuadTable(6);
constexpr QuadTable kQuad3 = MakeQuadTable(0);

inline uint32_t ValueOf(char16_t unit) {
    return unit < 256 ? kBase64Values[unit] : kBase64Bad;
}
inline uint32_t ValueOf(uint8_t unit) {
    return kBase64Values[unit];
}

#if defined(__SSE2__) && defined(__x86_64__)
// Decoders of runs of plain base64, sixteen characters to twelve bytes at a time: they stop at
// the first sixteen that hold anything outside the alphabet (a line break, padding, a bad
// character), where the caller goes on a character at a time, and return the characters
// done. Each step stores sixteen bytes, four of them past its twelve. They read the parser's
// UTF-16 text or the document's own bytes.
template <class Unit>
using RunDecoder = size_t (*)(const Unit* text, size_t count, uint8_t* target);

// Sixteen characters as bytes; units above 0xFF become 0 or 0xFF, neither of them in the
// alphabet.
inline __m128i LoadSixteen(const char16_t* text) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 8));
    return _mm_packus_epi16(low, high);
}
inline __m128i LoadSixteen(const uint8_t* text) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
}

// With SSE2 alone: the alphabet's five ranges are compared one by one.
template <class Unit> size_t DecodeRunSse2(const Unit* text, size_t count, uint8_t* target) {
    size_t done = 0;
    for (; count - done >= 16; done += 16, target += 12) {
        __m128i c = LoadSixteen(text + done);
        auto in = [&](char first, char last) {
            return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(char(first - 1))),
                                 _mm_cmplt_epi8(c, _mm_set1_epi8(char(last + 1))));
        };
        __m128i upper = in('A', 'Z');
        __m128i lower = in('a', 'z');
        __m128i digit = in('0', '9');
        __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
        __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower),
                                     _mm_or_si128(digit, _mm_or_si128(plus, slash)));
        if (_mm_movemask_epi8(valid) != 0xFFFF) {
            break;
        }
        __m128i shift =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(upper, _mm_set1_epi8(-'A')),
                                      _mm_and_si128(lower, _mm_set1_epi8(26 - 'a'))),
                         _mm_or_si128(_mm_and_si128(digit, _mm_set1_epi8(52 - '0')),
                                      _mm_or_si128(_mm_and_si128(plus, _mm_set1_epi8(62 - '+')),
                                                   _mm_and_si128(slash, _mm_set1_epi8(63 - '/')))));
        __m128i values = _mm_add_epi8(c, shift);
        // Two sixes to twelve bits in each 16-bit lane, two twelves to 24 bits in each 32-bit
        // lane, then each lane's three bytes in memory order.
        __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x3F)), 6),
                                     _mm_srli_epi16(values, 8));
        __m128i quads =
            _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)), 12),
                         _mm_srli_epi32(pairs, 16));
        __m128i ordered = _mm_or_si128(
            _mm_and_si128(_mm_srli_epi32(quads, 16), _mm_set1_epi32(0xFF)),
            _mm_or_si128(_mm_and_si128(quads, _mm_set1_epi32(0xFF00)),
                         _mm_slli_epi32(_mm_and_si128(quads, _mm_set1_epi32(0xFF)), 16)));
        // Two lanes at a time to six bytes; each store writes two bytes past its six.
        uint64_t first = uint64_t(_mm_cvtsi128_si64(ordered));
        uint64_t second = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ordered, ordered)));
        first = (first & 0xFFFFFF) | (first >> 32) << 24;
        second = (second & 0xFFFFFF) | (second >> 32) << 24;
        std::memcpy(target, &first, 8);
        std::memcpy(target + 6, &second, 8);
    }
    return done;
}

// With SSSE3: byte shuffles classify each character by its two nibbles and pack the values.
template <class Unit>
__attribute__((target("ssse3"))) size_t DecodeRunSsse3(const Unit* text, size_t count,
                                                       uint8_t* target) {
    // Per low nibble, the high nibbles that are not in the alphabet, as bits of lutHigh.
    const __m128i lutLow = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lutHigh = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                          0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a character to get its value, by high nibble ('/' apart).
    const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t done = 0;
    for (; count - done >= 16; done += 16, target += 12) {
        __m128i c = LoadSixteen(text + done);
        __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(c, 4), mask2F);
        __m128i lowNibbles = _mm_and_si128(c, mask2F);
        __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lutLow, lowNibbles),
                                    _mm_shuffle_epi8(lutHigh, highNibbles));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) {
            break;
        }
        __m128i slash = _mm_cmpeq_epi8(c, mask2F);
        __m128i values =
            _mm_add_epi8(c, _mm_shuffle_epi8(lutRoll, _mm_add_epi8(slash, highNibbles)));
        __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_shuffle_epi8(quads, order));
    }
    return done;
}

// With AVX2, for the document's bytes: the same as SSSE3 on thirty-two characters at a time,
// the rest by sixteens. Each step stores twenty-eight bytes, four past its twenty-four.
__attribute__((target("avx2"))) size_t DecodeRunAvx2(const uint8_t* text, size_t count,
                                                     uint8_t* target) {
    const __m256i lutLow =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHigh =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    size_t done = 0;
    for (; count - done >= 32; done += 32, target += 24) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + done));
        __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask2F);
        __m256i lowNibbles = _mm256_and_si256(c, mask2F);
        __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lutLow, lowNibbles),
                                       _mm256_shuffle_epi8(lutHigh, highNibbles));
        if (!_mm256_testz_si256(bad, bad)) {
            break;
        }
        __m256i slash = _mm256_cmpeq_epi8(c, mask2F);
        __m256i values =
            _mm256_add_epi8(c, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, highNibbles)));
        __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        __m256i packed = _mm256_shuffle_epi8(quads, order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 12),
                         _mm256_extracti128_si256(packed, 1));
    }
    return done + DecodeRunSsse3<uint8_t>(text + done, count - done, target);
}

template <class Unit> RunDecoder<Unit> PickRunDecoder() {
    __builtin_cpu_init();
    if constexpr (std::is_same_v<Unit, uint8_t>) {
        if (__builtin_cpu_supports("avx2")) {
            return DecodeRunAvx2;
        }
    }
    return __builtin_cpu_supports("ssse3") ? DecodeRunSsse3<Unit> : DecodeRunSse2<Unit>;
}

template <class Unit> const RunDecoder<Unit> kDecodeRun = PickRunDecoder<Unit>();
#endif

// Base64 decoded piece by piece as the text arrives, in any pieces: line breaks and blanks
// between the characters are skipped, anything else outside the alphabet makes the data bad,
// and padding may only end it. The bytes go into blocks of a fixed size, which come from the
// heap's free lists, rather than into one buffer grown step by step, whose large sizes would
// be fresh memory (and page faults) for every resource; they are joined once, at the end.
class CBase64Decoder {
public:
    void Feed(std::u16string_view text) { Decode(text.data(), text.size(), nullptr, nullptr); }

    // Decodes the document's own bytes up to the first one that is neither of the alphabet nor
    // a blank, and returns how many it took (0 once the data is bad or too large); lines grows
    // by the line ends among them, counted as the parser counts them.
    size_t FeedBytes(std::string_view bytes, uint32_t& lines) {
        const uint8_t* first = reinterpret_cast<const uint8_t*>(bytes.data());
        bool afterCR = false;
        size_t taken = 0;
        // In pieces, so that the blocks keep their size and a resource too large is noticed
        // early.
        while (taken < bytes.size()) {
            size_t piece = std::min(bytes.size() - taken, kPieceBytes);
            size_t done = Decode(first + taken, piece, &lines, &afterCR);
            taken += done;
            if (done < piece) {
                break;
            }
        }
        return taken;
    }

    // Whether every piece was of the alphabet and the data ended on a whole quad.
    bool IsValid() const { return !m_bad && m_filled == 0; }
    bool IsTooLarge() const { return m_tooLarge; }
    std::string TakeBytes() {
        std::string bytes;
        bytes.reserve(m_size);
        for (const Block& block : m_blocks) {
            bytes.append(reinterpret_cast<const char*>(block.bytes.get()), block.size);
        }
        m_blocks.clear();
        return bytes;
    }

private:
    // With lines null every unit is taken, and one outside the alphabet makes the data bad;
    // otherwise the decoding stops before it, and afterCR tells whether the last unit taken
    // was a CR.
    template <class Unit>
    size_t Decode(const Unit* first, size_t count, uint32_t* lines, bool* afterCR) {
        if (m_bad || m_tooLarge || count == 0) {
            return 0;
        }
        size_t need = count / 4 * 3 + 3 + kSlackBytes;
        if (m_blocks.empty() || m_blocks.back().size + need > m_blocks.back().capacity) {
            size_t capacity = std::max(need, kBlockBytes);
            m_blocks.push_back({std::make_unique_for_overwrite<uint8_t[]>(capacity), 0, capacity});
        }
        Block& block = m_blocks.back();
        uint8_t* start = block.bytes.get() + block.size;
        uint8_t* target = start;
        const Unit* unit = first;
        const Unit* end = unit + count;
        while (unit < end) {
            // Runs of whole quads, the usual case, go the fast way.
            if (m_filled == 0 && m_padding == 0) {
#if defined(__SSE2__) && defined(__x86_64__)
                size_t done = kDecodeRun<Unit>(unit, size_t(end - unit), target);
                unit += done;
                target += done / 4 * 3;
                if (done != 0 && afterCR != nullptr) {
                    *afterCR = false;
                }
#endif
                while (end - unit >= 4) {
                    uint32_t a = unit[0], b = unit[1], c = unit[2], d = unit[3];
                    if ((a | b | c | d) > 0xFF) {
                        break;
                    }
                    uint32_t bits = kQuad0[a] | kQuad1[b] | kQuad2[c] | kQuad3[d];
                    if (bits >> 24 != 0) {
                        break;
                    }
                    target[0] = uint8_t(bits >> 16);
                    target[1] = uint8_t(bits >> 8);
                    target[2] = uint8_t(bits);
                    target += 3;
                    unit += 4;
                    if (afterCR != nullptr) {
                        *afterCR = false;
                    }
                }
                if (unit == end) {
                    break;
                }
            }
            uint32_t value = ValueOf(*unit);
            if (value == kBase64Bad && lines != nullptr) {
                break;
            }
            if (value == kBase64Blank) {
                if (lines != nullptr) {
                    // CR LF is one line end, as is a CR or an LF alone.
                    *lines += *unit == '\r' || (*unit == '\n' && !*afterCR) ? 1 : 0;
                    *afterCR = *unit == '\r';
                }
                ++unit;
                continue;
            }
            ++unit;
            if (afterCR != nullptr) {
                *afterCR = false;
            }
            if (value == kBase64Pad) {
                // "=" only in the last two places of the last quad.
                if (m_filled < 2) {
                    SetBad();
                    return size_t(unit - first);
                }
                ++m_padding;
                m_quad <<= 6;
            } else if (value == kBase64Bad || m_padding != 0) {
                SetBad();
                return size_t(unit - first);
            } else {
                m_quad = m_quad << 6 | value;
            }
            if (++m_filled == 4) {
                target[0] = uint8_t(m_quad >> 16);
                target[1] = uint8_t(m_quad >> 8);
                target[2] = uint8_t(m_quad);
                target += 3 - m_padding;
                m_filled = 0;
                m_quad = 0;
                if (m_padding != 0) {
                    m_padding = 3; // nothing may follow
                }
            }
        }
        block.size += size_t(target - start);
        m_size += size_t(target - start);
        if (m_size > kMaxResourceBytes) {
            m_tooLarge = true;
            m_blocks.clear();
        }
        return size_t(unit - first);
    }

    static constexpr size_t kBlockBytes = 64 * 1024;
    static constexpr size_t kPieceBytes = kBlockBytes / 3 * 4; // decoded, a block's worth
    static constexpr size_t kSlackBytes = 4; // what a run decoder writes past its bytes

    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size;
        size_t capacity;
    };

    void SetBad() {
        m_bad = true;
        m_blocks.clear();
    }

    std::vector<Block> m_blocks;
    size_t m_size = 0;
    uint32_t m_quad = 0;
    int m_filled = 0;
    int m_padding = 0;
    bool m_bad = false;
    bool m_tooLarge = false;
};

// State 1 of the parser is character data: its collected text is exactly the data read since
// the last markup, so a callback may take it and clear it without changing what the parse does.
constexpr int32_t kCharacterDataState = 1;
static_assert(detail::kXMLParserTable[kCharacterDataState].transitions[0].ch == u'<' &&
                  detail::kXMLParserTable[kCharacterDataState].transitions[0].event ==
                      detail::XMLEvent::Content &&
                  detail::kXMLParserTable[kCharacterDataState].transitions[2].next ==
                      kCharacterDataState,
              "the parser's character-data state moved");

// State 0 follows each tag: the first character of data moves it to state 1, where the data
// is collected, and the next markup reports it; a tag ending the data moves on without an
// event.
constexpr int32_t kAfterMarkupState = 0;
static_assert(detail::kXMLParserTable[kAfterMarkupState].transitions[0].ch == u'<' &&
                  detail::kXMLParserTable[kAfterMarkupState].transitions[0].event ==
                      detail::XMLEvent::None &&
                  detail::kXMLParserTable[kAfterMarkupState].transitions[2].next ==
                      kCharacterDataState,
              "the parser's state after markup moved");

// The text of a note's content element, all of it in document order (as GetAllText reads it),
// as UTF-8.
struct CContentText {
    std::string utf8;
    size_t units = 0; // its length in UTF-16 code units
    bool tooLong = false;
};

// Builds the tree as the standard loader does, except for the text of every data and
// alternate-data element of a resource, which it decodes as it arrives (at each line end, at
// the next markup and from CDATA sections), and the text inside a note's content, which it
// keeps as UTF-8; neither is added to the tree.
class CPlexLoader : public CXMLDocumentLoader {
public:
    using CXMLDocumentLoader::CXMLDocumentLoader;

    // The text of a content element; null for any other element.
    CContentText* FindContent(const CXMLElement& element) {
        for (auto& [content, text] : m_contents) {
            if (content == &element) {
                return &text;
            }
        }
        return nullptr;
    }

    // The decoder of a data element; null for any other element.
    CBase64Decoder* Find(const CXMLElement& element) {
        for (auto& [data, decoder] : m_data) {
            if (data == &element) {
                return &decoder;
            }
        }
        return nullptr;
    }

    // The decoder of a data element whose start tag the parser has just read: what comes
    // next in the document is its data.
    CBase64Decoder* DataStarting(const CXMLParser& parser) {
        return parser.GetState() == kAfterMarkupState ? Current() : nullptr;
    }

    bool OnElementBegin(CXMLParser& parser) override {
        if (!CXMLDocumentLoader::OnElementBegin(parser)) {
            return false;
        }
        if (m_stack.size() == 4 && m_stack[0]->IsNamed(u"pl-export") &&
            m_stack[1]->IsNamed(u"note") && m_stack[2]->IsNamed(u"resource") &&
            (m_stack[3]->IsNamed(u"data") || m_stack[3]->IsNamed(u"alternate-data"))) {
            m_data.emplace_back(m_stack[3], CBase64Decoder());
        } else if (m_stack.size() == 3 && m_stack[0]->IsNamed(u"pl-export") &&
                   m_stack[1]->IsNamed(u"note") && m_stack[2]->IsNamed(u"content")) {
            m_contents.emplace_back(m_stack[2], CContentText());
        }
        return true;
    }
    bool OnContent(CXMLParser& parser) override {
        return Take(parser) || CXMLDocumentLoader::OnContent(parser);
    }
    bool OnCData(CXMLParser& parser) override {
        return Take(parser) || CXMLDocumentLoader::OnCData(parser);
    }
    bool OnNewLine(CXMLParser& parser) override {
        CXMLDocumentLoader::OnNewLine(parser);
        // Taken some lines at a time: the text stays small enough to be read from the cache,
        // and each piece long enough that the decoder spends its time on the fast path.
        if (parser.GetState() == kCharacterDataState &&
            parser.GetCurrentText().size() >= kDataPieceUnits) {
            if (CBase64Decoder* decoder = Current()) {
                decoder->Feed(parser.GetCurrentText());
                parser.ClearCurrentText();
            }
        }
        return true;
    }

private:
    static constexpr size_t kDataPieceUnits = 8192;

    // Takes character data that belongs to a data or content element; false for any other.
    bool Take(CXMLParser& parser) {
        if (CBase64Decoder* decoder = Current()) {
            decoder->Feed(parser.GetCurrentText());
            return true;
        }
        if (m_stack.size() < 3 || m_contents.empty() || m_contents.back().first != m_stack[2]) {
            return false;
        }
        CContentText& content = m_contents.back().second;
        std::u16string_view text = parser.GetCurrentText();
        content.units += text.size();
        if (content.units > kMaxContentChars) {
            content.tooLong = true;
            std::string().swap(content.utf8);
        } else {
            AppendUtf8(text, content.utf8);
        }
        return true;
    }

    // The decoder of the innermost open element when that is a data element.
    CBase64Decoder* Current() {
        if (m_stack.size() == 4 && !m_data.empty() && m_data.back().first == m_stack[3]) {
            return &m_data.back().second;
        }
        return nullptr;
    }

    std::vector<std::pair<const CXMLElement*, CBase64Decoder>> m_data; // in document order
    std::vector<std::pair<const CXMLElement*, CContentText>> m_contents;
};

class CReader {
public:
    explicit CReader(CPlexLoader& loader) : m_loader(loader) {}

    std::string error;

    bool Fail(const std::string& where, const std::string& what) {
        error = where + ": " + what;
        return false;
    }

    static std::string Utf8Of(std::u16string_view text) { return Utf16ToUtf8(text); }

    static std::u16string TextOf(const CXMLElement& element) {
        std::u16string text;
        element.GetAllText(text);
        return text;
    }

    bool ReadText(const CXMLElement& element, const std::string& where, size_t maxChars,
                  std::string& out) {
        std::u16string text = TextOf(element);
        if (text.empty() || text.size() > maxChars) {
            return Fail(where, Utf8Of(element.GetName()) + " must hold 1 to " +
                                   std::to_string(maxChars) + " characters");
        }
        out = Utf8Of(text);
        return true;
    }

    bool ReadNumber(const CXMLElement& element, const std::string& where, int64_t& out) {
        std::string text = Utf8Of(TextOf(element));
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec != std::errc() || end != text.data() + text.size() || out <= 0) {
            return Fail(where, Utf8Of(element.GetName()) + " must be a positive whole number");
        }
        return true;
    }

    // The data the loader decoded while it read the element.
    bool ReadBase64(const CXMLElement& element, const std::string& where, std::string& out) {
        CBase64Decoder* decoder = m_loader.Find(element);
        if (decoder == nullptr || !decoder->IsValid()) {
            return Fail(where, Utf8Of(element.GetName()) + " is not valid base64");
        }
        if (decoder->IsTooLarge()) {
            return Fail(where, "resource data is larger than 25 MB");
        }
        out = decoder->TakeBytes();
        return true;
    }

    static bool IsTimestamp(std::string_view text) {
        // yyyymmddThhmmssZ
        if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') {
            return false;
        }
        for (size_t i = 0; i < 15; ++i) {
            if (i != 8 && (text[i] < '0' || text[i] > '9')) {
                return false;
            }
        }
        return true;
    }

    template <size_t N>
    bool ReadAttributes(const CXMLElement& parent, const std::array<std::u16string_view, N>& known,
                        const std::string& where, PlexAttributes& out) {
        for (CXMLNode* node = parent.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            CXMLElement* child = node->AsElement();
            if (child == nullptr) {
                continue;
            }
            if (std::find(known.begin(), known.end(), child->GetName()) == known.end()) {
                return Fail(where, "unknown element " + Utf8Of(child->GetName()) + " in " +
                                       Utf8Of(parent.GetName()));
            }
            std::string value;
            if (!ReadText(*child, where, kMaxTextChars, value)) {
                return false;
            }
            out.emplace_back(Utf8Of(child->GetName()), std::move(value));
        }
        return true;
    }

    bool ReadResource(const CXMLElement& element, const std::string& where, PlexResource& out) {
        bool haveData = false;
        for (CXMLNode* node = element.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            CXMLElement* child = node->AsElement();
            if (child == nullptr) {
                continue;
            }
            const std::u16string& name = child->GetName();
            bool ok = true;
            if (name == u"data") {
                ok = ReadBase64(*child, where, out.data);
                haveData = true;
            } else if (name == u"mime") {
                ok = ReadText(*child, where, kMaxTextChars, out.mime);
            } else if (name == u"width") {
                ok = ReadNumber(*child, where, out.width);
            } else if (name == u"height") {
                ok = ReadNumber(*child, where, out.height);
            } else if (name == u"duration") {
                ok = ReadNumber(*child, where, out.duration);
            } else if (name == u"recognition") {
                out.recognition = Utf8Of(TextOf(*child));
            } else if (name == u"alternate-data") {
                ok = ReadBase64(*child, where, out.alternateData);
            } else if (name == u"resource-attributes") {
                ok = ReadAttributes(*child, kResourceAttributes, where, out.attributes);
            } else {
                return Fail(where, "unknown element " + Utf8Of(name) + " in resource");
            }
            if (!ok) {
                return false;
            }
        }
        if (!haveData || out.mime.empty()) {
            return Fail(where, "a resource needs data and mime");
        }
        return true;
    }

    bool ReadContent(const CXMLElement& element, const std::string& where, std::string& out) {
        CContentText* text = m_loader.FindContent(element);
        if (text == nullptr || text->units == 0 || text->tooLong) {
            return Fail(where, "content must hold a note markup document of at most 5242880 "
                               "characters");
        }
        // The root is all that is checked here; the markup itself is the sender's to validate.
        CXMLDocument markup;
        bool loaded = markup.LoadUTF8(text->utf8, XML_LOAD_ROOT_ONLY);
        if ((!loaded && markup.GetErrorCode() != XML_ERROR_CANCELLED) ||
            !markup.RootIs(u"pl-note")) {
            return Fail(where, "content is not a note markup document");
        }
        out = std::move(text->utf8);
        return true;
    }

    bool ReadNote(const CXMLElement& element, const std::string& where, PlexNote& out) {
        bool haveTitle = false;
        bool haveContent = false;
        for (CXMLNode* node = element.GetFirstChild(); node != nullptr; node = node->GetNext()) {
            CXMLElement* child = node->AsElement();
            if (child == nullptr) {
                continue;
            }
            const std::u16string& name = child->GetName();
            bool ok = true;
            if (name == u"title") {
                ok = ReadText(*child, where, kMaxTitleChars, out.title);
                ok = ok && (!HasControlCharacters(out.title) ||
                            Fail(where, "title holds control characters"));
                haveTitle = true;
            } else if (name == u"content") {
                ok = ReadContent(*child, where, out.content);
                haveContent = true;
            } else if (name == u"created" || name == u"updated") {
                std::string& stamp = name == u"created" ? out.created : out.updated;
                stamp = Utf8Of(TextOf(*child));
                ok =
                    IsTimestamp(stamp) || Fail(where, Utf8Of(name) + " must read yyyymmddThhmmssZ");
            } else if (name == u"tag") {
                std::string tag = Utf8Of(TextOf(*child));
                ok = IsValidName(tag, kMaxTagChars, ",") ||
                     Fail(where, "tag \"" + tag +
                                     "\" is empty, too long or holds a comma or a "
                                     "control character");
                if (ok && std::find(out.tags.begin(), out.tags.end(), tag) == out.tags.end()) {
                    out.tags.push_back(std::move(tag));
                }
            } else if (name == u"note-attributes") {
                ok = ReadAttributes(*child, kNoteAttributes, where, out.attributes);
            } else if (name == u"resource") {
                out.resources.emplace_back();
                ok = ReadResource(*child,
                                  where + ", resource " + std::to_string(out.resources.size()),
                                  out.resources.back());
            } else {
                return Fail(where, "unknown element " + Utf8Of(name) + " in note");
            }
            if (!ok) {
                return false;
            }
        }
        if (!haveTitle || !haveContent) {
            return Fail(where, "a note needs a title and a content");
        }
        // A note's resources are hashed together once all are read: two streams in one loop
        // cost little more than one.
        std::vector<Md5Input> inputs;
        inputs.reserve(out.resources.size());
        for (const PlexResource& resource : out.resources) {
            inputs.push_back({resource.data.data(), resource.data.size()});
        }
        std::vector<std::u16string> hexes = MD5HexMany(inputs);
        for (size_t i = 0; i < hexes.size(); ++i) {
            out.resources[i].md5 = Utf8Of(hexes[i]);
        }
        return true;
    }

private:
    CPlexLoader& m_loader;
};

// Where the next start tag of a data or alternate-data element may begin, from pos on.
size_t FindDataTag(std::string_view text, size_t pos) {
    for (pos = text.find('<', pos); pos != std::string_view::npos; pos = text.find('<', pos + 1)) {
        std::string_view rest = text.substr(pos + 1);
        if (rest.starts_with("data") || rest.starts_with("alternate-data")) {
            return pos;
        }
    }
    return pos;
}

// Loads the document through the loader as CXMLDocument::LoadUTF8 would, except that the
// base64 text of resource data goes from the document's bytes straight into the decoders: the
// parser is fed up to the end of each start tag that may open a data element, and where it has
// just opened one, the characters the parser would only have collected (the alphabet and
// blanks) are decoded at once and its line count moved on by their line ends. The parser takes
// over again at the first other character, so markup, references and CDATA inside the data
// are read as ever.
bool LoadExport(CXMLDocument& document, CPlexLoader& loader, std::string_view text,
                uint32_t options) {
    document.Reset();
    if (text.size() > UINT32_MAX) {
        document.SetError(XML_ERROR_NO_MEMORY, u"document too large");
        return false;
    }
    return document.LoadFed(options, &loader, [&](CXMLParser& parser) {
        auto feed = [&](size_t from, size_t to) {
            return parser.FeedUTF8(reinterpret_cast<const uint8_t*>(text.data()) + from,
                                   uint32_t(to - from));
        };
        bool fed = true;
        size_t done = 0;
        for (size_t tag = FindDataTag(text, 0); fed && tag != std::string_view::npos;
             tag = FindDataTag(text, done)) {
            size_t tagEnd = text.find('>', tag);
            if (tagEnd == std::string_view::npos) {
                break;
            }
            fed = feed(done, tagEnd + 1);
            done = tagEnd + 1;
            if (CBase64Decoder* decoder = fed ? loader.DataStarting(parser) : nullptr) {
                uint32_t lines = 0;
                done += decoder->FeedBytes(text.substr(done), lines);
                for (; lines != 0; --lines) {
                    document.AddLine();
                }
            }
        }
        return fed && feed(done, text.size());
    });
}

} // namespace

uint64_t PlexNote::UploadSize() const {
    uint64_t size = content.size();
    for (const PlexResource& resource : resources) {
        size += resource.data.size() + resource.alternateData.size();
    }
    return size;
}

PlexReadResult ReadPlexDocument(std::string_view utf8) {
    PlexReadResult result;
    constexpr uint32_t kOptions = XML_LOAD_DROP_COMMENTS | XML_LOAD_DROP_PINSTR;
    CXMLDocument document;
    CPlexLoader loader(document, kOptions);
    if (!LoadExport(document, loader, utf8, kOptions)) {
        result.error = "the document is not well-formed XML (line " +
                       std::to_string(document.GetLine()) + ": " +
                       Utf16ToUtf8(document.GetErrorText()) + ")";
        return result;
    }
    if (!document.RootIs(u"pl-export")) {
        result.error = "the root element is not pl-export";
        return result;
    }
    CReader reader(loader);
    for (CXMLNode* node = document.GetRoot()->GetFirstChild(); node != nullptr;
         node = node->GetNext()) {
        CXMLElement* element = node->AsElement();
        if (element == nullptr) {
            continue;
        }
        std::string where = "note " + std::to_string(result.notes.size() + 1);
        if (!element->IsNamed(u"note")) {
            result.error = "unknown element " + Utf16ToUtf8(element->GetName()) + " in pl-export";
            result.notes.clear();
            return result;
        }
        result.notes.emplace_back();
        if (!reader.ReadNote(*element, where, result.notes.back())) {
            result.error = reader.error;
            result.notes.clear();
            return result;
        }
    }
    result.ok = true;
    return result;
}
