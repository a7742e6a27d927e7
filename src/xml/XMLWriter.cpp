// The writers of every node kind, written once over two outputs: UTF-16 text and UTF-8 bytes.
#include "xml/XMLWriter.h"

#include "base/Buffer.h"
#include "xml/XMLCData.h"
#include "xml/XMLCodes.h"
#include "xml/XMLComment.h"
#include "xml/XMLContent.h"
#include "xml/XMLDocType.h"
#include "xml/XMLElement.h"
#include "xml/XMLNodeList.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detail {
namespace {

// The predefined entities, in the order the escaping rules replace them.
struct Entity {
    char16_t ch;
    std::u16string_view text;
};
constexpr Entity kEntities[] = {
    {u'&', u"&amp;"},   {u'>', u"&gt;"},   {u'<', u"&lt;"},
    {u'\'', u"&apos;"}, {u'"', u"&quot;"}, {u'\u00A0', u"&nbsp;"},
};

// Code unit (below 256) to 1 + index into kEntities, 0 for a unit written as it is.
constexpr std::array<uint8_t, 256> kEscapeIndex = [] {
    std::array<uint8_t, 256> index{};
    for (size_t i = 0; i < std::size(kEntities); ++i) {
        index[kEntities[i].ch] = uint8_t(i + 1);
    }
    return index;
}();

// Character data may hold C0 controls from character references (&#1;); written raw they
// would make the output unreadable, so they go out as references like in attribute values. A
// carriage return too: written raw it would come back as a line feed.
constexpr std::u16string_view kControlRefs[32] = {
    u"&#x0;",  u"&#x1;",  u"&#x2;",  u"&#x3;",  u"&#x4;",  u"&#x5;",  u"&#x6;",  u"&#x7;",
    u"&#x8;",  u"\t",     u"\n",     u"&#xb;",  u"&#xc;",  u"&#xd;",  u"&#xe;",  u"&#xf;",
    u"&#x10;", u"&#x11;", u"&#x12;", u"&#x13;", u"&#x14;", u"&#x15;", u"&#x16;", u"&#x17;",
    u"&#x18;", u"&#x19;", u"&#x1a;", u"&#x1b;", u"&#x1c;", u"&#x1d;", u"&#x1e;", u"&#x1f;",
};
constexpr bool IsControl(char16_t ch) {
    return ch < 0x20 && ch != 9 && ch != 10;
}

constexpr std::u16string_view kTabs = u"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
static_assert(kTabs.size() == 24);

constexpr bool IsHighSurrogate(char16_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

// Makes room for n more bytes, at least doubling, so a growing document is copied O(log n)
// times rather than once per growth step.
inline bool Room(CBuffer& out, uint32_t n) {
    if (out.GetCapacity() - out.GetLength() >= n) {
        return true;
    }
    return out.Reserve(std::max(n, out.GetLength()));
}

#if defined(__SSE2__)
// A bit for each of the eight code units at text that is not plain ASCII character data: not
// ASCII, a control (tab, line feed and carriage return included, rare enough), or one of the
// escaped characters.
inline uint32_t SpecialUnits(const char16_t* text) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // The signed saturation turns units 0x80 to 0x7FFF into 0x80 to 0xFF, which compare as
    // negative below, and units from 0x8000 up into 0: every non-ASCII unit counts as a control.
    __m128i bytes = _mm_packus_epi16(units, units);
    __m128i special = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    for (char escaped : {'&', '<', '>', '\'', '"'}) {
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(escaped)));
    }
    return uint32_t(_mm_movemask_epi8(special)) & 0xFF;
}

// A bit for each of the eight code units at text that is a space after a space (afterSpace: the
// unit before text is one).
inline uint32_t SpacesAfterSpaces(const char16_t* text, bool afterSpace) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    __m128i spaces = _mm_cmpeq_epi16(units, _mm_set1_epi16(0x20));
    uint32_t bits = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(spaces, spaces))) & 0xFF;
    return bits & ((bits << 1) | uint32_t(afterSpace));
}

// A bit for each of the eight code units at text that is not ASCII.
inline uint32_t NonAsciiUnits(const char16_t* text) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(int16_t(0xFF80))), _mm_setzero_si128());
    return ~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii))) & 0xFF;
}

// Stores the eight code units at text as bytes (meaningful for the ASCII ones).
inline void StoreNarrowed(uint8_t* out, const char16_t* text) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
}
#endif

// Writes the ASCII units of the next eight at p (when eight are left) as bytes at dst, which has
// room for eight, and moves both on past them; true when all eight were ASCII.
inline bool TakeAscii([[maybe_unused]] uint8_t*& dst, [[maybe_unused]] const char16_t*& p,
                      [[maybe_unused]] const char16_t* end) {
#if defined(__SSE2__)
    if (end - p >= 8) {
        const uint32_t other = NonAsciiUnits(p);
        const uint32_t ascii = other ? uint32_t(__builtin_ctz(other)) : 8;
        StoreNarrowed(dst, p);
        dst += ascii;
        p += ascii;
        return ascii == 8;
    }
#endif
    return false;
}

// UTF-16 text into a text buffer.
class CUtf16Out {
public:
    explicit CUtf16Out(CBuffer& out) : m_out(out) {}
    void Put(std::u16string_view text) {
        uint32_t bytes = uint32_t(text.size() * 2);
        if (bytes != 0 && Room(m_out, bytes)) {
            std::memcpy(m_out.GetData() + m_out.GetLength(), text.data(), bytes);
            m_out.SetLength(m_out.GetLength() + bytes);
        }
    }
    void PutEscaped(std::u16string_view text) {
        const char16_t* run = text.data();
        const char16_t* end = run + text.size();
        for (const char16_t* p = run; p != end; ++p) {
            if (*p < 256 && (kEscapeIndex[*p] != 0 || IsControl(*p))) {
                Put(std::u16string_view(run, size_t(p - run)));
                Put(IsControl(*p) ? kControlRefs[*p] : kEntities[kEscapeIndex[*p] - 1].text);
                run = p + 1;
            }
        }
        Put(std::u16string_view(run, size_t(end - run)));
    }
    void DropLineBreak() {
        uint32_t length = m_out.GetLength();
        m_out.SetLength(length > 4 ? length - 4 : 0);
    }
    void Finish() { m_out.AppendText(std::u16string_view()); }

private:
    CBuffer& m_out;
};

// UTF-8 bytes, encoded as they are written. A pair split between two pieces is joined; lone
// surrogates and U+FFFE/U+FFFF become "?" as in every UTF-8 conversion of the program.
class CUtf8Out {
public:
    explicit CUtf8Out(CBuffer& out) : m_out(out), m_start(out.GetLength()) {}

    // Markup, names and most attribute values are short: one room check and a byte loop for
    // their ASCII and two- and three-byte characters; surrogates and the rest take PutAll.
    void Put(std::u16string_view text) {
        if (m_high != 0 || text.size() > 256 || !Room(m_out, uint32_t(text.size()) * 3)) {
            PutAll(text);
            return;
        }
        uint8_t* dst = m_out.GetData() + m_out.GetLength();
        uint8_t* start = dst;
        const char16_t* p = text.data();
        const char16_t* end = p + text.size();
        while (p < end) {
            if (TakeAscii(dst, p, end)) {
                continue;
            }
            char16_t ch = *p;
            if (ch < 0x80) {
                *dst++ = uint8_t(ch);
            } else if (ch < 0x800) {
                *dst++ = uint8_t(0xC0 | (ch >> 6));
                *dst++ = uint8_t(0x80 | (ch & 0x3F));
            } else if (ch < 0xD800 || (ch >= 0xE000 && ch < 0xFFFE)) {
                *dst++ = uint8_t(0xE0 | (ch >> 12));
                *dst++ = uint8_t(0x80 | ((ch >> 6) & 0x3F));
                *dst++ = uint8_t(0x80 | (ch & 0x3F));
            } else {
                break;
            }
            ++p;
        }
        m_out.SetLength(m_out.GetLength() + uint32_t(dst - start));
        if (p < end) {
            PutAll(std::u16string_view(p, size_t(end - p)));
        }
    }

    void PutAll(std::u16string_view text) {
        size_t i = 0;
        if (m_high != 0) {
            if (!text.empty() && IsLowSurrogate(text[0])) {
                PutPair(m_high, text[0]);
                i = 1;
            } else {
                PutByte('?');
            }
            m_high = 0;
        }
        while (i < text.size()) {
            size_t chunk = std::min<size_t>(text.size() - i, 4096);
            if (!Room(m_out, uint32_t(chunk * 3 + 4))) {
                m_failed = true;
                return;
            }
            uint8_t* dst = m_out.GetData() + m_out.GetLength();
            uint8_t* start = dst;
            const char16_t* p = text.data() + i;
            const char16_t* end = p + chunk;
            while (p < end) {
                if (TakeAscii(dst, p, end)) {
                    continue;
                }
                char16_t ch = *p;
                if (ch < 0x80) {
                    *dst++ = uint8_t(ch);
                    ++p;
                } else if (ch < 0x800) {
                    *dst++ = uint8_t(0xC0 | (ch >> 6));
                    *dst++ = uint8_t(0x80 | (ch & 0x3F));
                    ++p;
                } else if (IsHighSurrogate(ch)) {
                    if (p + 1 < end && IsLowSurrogate(p[1])) {
                        m_out.SetLength(m_out.GetLength() + uint32_t(dst - start));
                        PutPair(ch, p[1]);
                        dst = start = m_out.GetData() + m_out.GetLength();
                        p += 2;
                    } else if (p + 1 == end && i + chunk == text.size()) {
                        m_high = ch; // the pair may go on in the next piece
                        ++p;
                    } else if (p + 1 == end) {
                        // The chunk boundary split a pair: let the next chunk start with it.
                        break;
                    } else {
                        *dst++ = '?';
                        ++p;
                    }
                } else if (IsLowSurrogate(ch) || ch >= 0xFFFE) {
                    *dst++ = '?';
                    ++p;
                } else {
                    *dst++ = uint8_t(0xE0 | (ch >> 12));
                    *dst++ = uint8_t(0x80 | ((ch >> 6) & 0x3F));
                    *dst++ = uint8_t(0x80 | (ch & 0x3F));
                    ++p;
                }
            }
            m_out.SetLength(m_out.GetLength() + uint32_t(dst - start));
            i = size_t(p - text.data());
        }
    }
    // Character data: escapes and encodes in one pass. ASCII and two-byte characters are
    // written here; anything else goes through Put a run at a time.
    void PutEscaped(std::u16string_view text) {
        const char16_t* p = text.data();
        const char16_t* end = p + text.size();
        while (p < end) {
            if (m_high != 0) {
                if (IsLowSurrogate(*p)) {
                    Put(std::u16string_view(p, 1)); // completes the pair
                    ++p;
                    continue;
                }
                PutByte('?');
                m_high = 0;
            }
            size_t chunk = std::min<size_t>(size_t(end - p), 1024);
            if (!Room(m_out, uint32_t(chunk * 6 + 8))) {
                m_failed = true;
                return;
            }
            uint8_t* dst = m_out.GetData() + m_out.GetLength();
            uint8_t* start = dst;
            const char16_t* stop = p + chunk;
            while (p < stop) {
#if defined(__SSE2__)
                // Eight code units at a time while they are plain ASCII (the bulk of most
                // text): narrowed and stored in one go; the first one that is not is then
                // handled below.
                if (stop - p >= 8) {
                    uint32_t special = SpecialUnits(p);
                    uint32_t plain = special ? uint32_t(__builtin_ctz(special)) : 8;
                    StoreNarrowed(dst, p);
                    dst += plain;
                    p += plain;
                    if (plain == 8) {
                        continue;
                    }
                }
#endif
                char16_t ch = *p;
                if (ch < 0x80) {
                    if (kEscapeIndex[ch] != 0) {
                        for (char16_t e : kEntities[kEscapeIndex[ch] - 1].text) {
                            *dst++ = uint8_t(e);
                        }
                    } else if (IsControl(ch)) {
                        for (char16_t e : kControlRefs[ch]) {
                            *dst++ = uint8_t(e);
                        }
                    } else {
                        *dst++ = uint8_t(ch);
                    }
                } else if (ch < 0x800) {
                    if (ch == 0xA0) {
                        for (char16_t e : kEntities[kEscapeIndex[ch] - 1].text) {
                            *dst++ = uint8_t(e);
                        }
                    } else {
                        *dst++ = uint8_t(0xC0 | (ch >> 6));
                        *dst++ = uint8_t(0x80 | (ch & 0x3F));
                    }
                } else if (ch < 0xD800 || (ch >= 0xE000 && ch < 0xFFFE)) {
                    *dst++ = uint8_t(0xE0 | (ch >> 12));
                    *dst++ = uint8_t(0x80 | ((ch >> 6) & 0x3F));
                    *dst++ = uint8_t(0x80 | (ch & 0x3F));
                } else {
                    break;
                }
                ++p;
            }
            m_out.SetLength(m_out.GetLength() + uint32_t(dst - start));
            if (p < stop) {
                // A run of surrogates (or U+FFFE/U+FFFF): none of them is escaped.
                const char16_t* run = p;
                while (run < end && *run >= 0xD800 && (*run < 0xE000 || *run >= 0xFFFE)) {
                    ++run;
                }
                PutAll(std::u16string_view(p, size_t(run - p)));
                p = run;
            }
        }
    }
    void DropLineBreak() {
        uint32_t length = m_out.GetLength();
        m_out.SetLength(length > m_start + 2 ? length - 2 : m_start);
    }
    void Finish() {
        if (m_high != 0) {
            PutByte('?');
            m_high = 0;
        }
    }
    bool Failed() const {
        return m_failed;
    }

private:
    void PutByte(uint8_t byte) {
        if (!m_out.Append(&byte, 1)) {
            m_failed = true;
        }
    }
    void PutPair(char16_t high, char16_t low) {
        uint32_t v = 0x10000 + ((uint32_t(high - 0xD800) << 10) | uint32_t(low - 0xDC00));
        uint8_t bytes[4] = {uint8_t(0xF0 | (v >> 18)), uint8_t(0x80 | ((v >> 12) & 0x3F)),
                            uint8_t(0x80 | ((v >> 6) & 0x3F)), uint8_t(0x80 | (v & 0x3F))};
        if (!Room(m_out, 4) || !m_out.Append(bytes, 4)) {
            m_failed = true;
        }
    }

    CBuffer& m_out;
    uint32_t m_start;
    char16_t m_high = 0;
    bool m_failed = false;
};

template <class Out> class CWriter {
public:
    explicit CWriter(Out& out) : m_out(out) {}

    bool Node(const CXMLNode& node, uint32_t flags, uint32_t indent) {
        // Asked in the order of how common each kind is.
        if (const CXMLElement* element = node.AsElement()) {
            return Element(*element, flags, indent);
        }
        if (const CXMLContent* content = node.AsContent()) {
            return Content(*content, flags);
        }
        if (const CXMLCData* cdata = node.AsCData()) {
            return CData(*cdata, flags);
        }
        if (const CXMLComment* comment = node.AsComment()) {
            return Comment(*comment, flags, indent);
        }
        if (const CXMLPInstr* pinstr = node.AsPInstr()) {
            return PInstr(*pinstr, flags, indent);
        }
        if (const CXMLDocType* doctype = node.AsDocType()) {
            return DocType(*doctype, flags, indent);
        }
        return (flags & XML_WRITE_AT_LINE_START) != 0;
    }

    bool List(const CXMLNodeList& list, uint32_t flags, uint32_t indent) {
        for (const CXMLNode* node = list.GetFirst(); node; node = node->GetNext()) {
            // Nodes sit wherever the allocator put them: asking for the next one (and, for an
            // element, its first child) while this one is written hides most of the miss.
            const CXMLNode* next = node->GetNext();
            __builtin_prefetch(next);
            if (const CXMLElement* element = node->AsElement()) {
                __builtin_prefetch(element->GetFirstChild());
            }
            flags = LineState(flags, Node(*node, flags, indent));
        }
        return (flags & XML_WRITE_AT_LINE_START) != 0;
    }

private:
    static uint32_t LineState(uint32_t flags, bool atLineStart) {
        return atLineStart ? flags | XML_WRITE_AT_LINE_START
                           : flags & ~uint32_t(XML_WRITE_AT_LINE_START);
    }

    void Indent(uint32_t flags, uint32_t indent) {
        if ((flags & XML_WRITE_PRETTY) && (flags & XML_WRITE_AT_LINE_START)) {
            for (; indent > 0; indent -= std::min<uint32_t>(indent, 24)) {
                m_out.Put(kTabs.substr(0, std::min<uint32_t>(indent, 24)));
            }
        }
    }

    bool LineEnd(uint32_t flags) {
        if (flags & (XML_WRITE_PRETTY | XML_WRITE_LINE_BREAKS)) {
            m_out.Put(u"\r\n");
            return true;
        }
        return false;
    }

    void Replaced(std::u16string_view text, std::u16string_view find,
                  std::u16string_view replacement) {
        for (size_t at; (at = text.find(find)) != text.npos;) {
            m_out.Put(text.substr(0, at));
            m_out.Put(replacement);
            text.remove_prefix(at + find.size());
        }
        m_out.Put(text);
    }

    void AttributeValue(std::u16string_view value, uint32_t flags) {
        auto isSpace = [](char16_t ch) { return ch == 9 || ch == 10 || ch == 13 || ch == 32; };
        size_t first = 0;
        size_t last = value.size();
        while (first < last && isSpace(value[first])) {
            ++first;
        }
        while (last > first && isSpace(value[last - 1])) {
            --last;
        }
        std::u16string_view quote = (flags & XML_WRITE_SINGLE_QUOTES) ? u"'" : u"\"";
        m_out.Put(quote);
        const char16_t* text = value.data();
        size_t run = first;
        for (size_t i = first; i < last; ++i) {
#if defined(__SSE2__)
            // Plain ASCII needs no look at all: skipped eight code units at a time.
            while (last - i >= 8 &&
                   (SpecialUnits(text + i) |
                    SpacesAfterSpaces(text + i, i > first && text[i - 1] == u' ')) == 0) {
                i += 8;
            }
            if (i == last) {
                break;
            }
#endif
            char16_t ch = text[i];
            std::u16string_view entity;
            char16_t hex[12];
            if (ch < 256 && kEscapeIndex[ch] != 0) {
                entity = kEntities[kEscapeIndex[ch] - 1].text;
            } else if (ch == u' ' && text[i - 1] == u' ') {
                // A reader makes one space of a run: the second and later go as references.
                entity = u"&#32;"; // i > first: the value's first unit is no space
            } else if ((ch >= 0x20 && ch < 0xD800) || (ch >= 0xE000 && ch < 0xFFFE)) {
                continue;
            } else if (IsHighSurrogate(ch) && i + 1 < last && IsLowSurrogate(text[i + 1])) {
                ++i; // a character above U+FFFF stays as its pair
                continue;
            } else {
                // Not an XML character, or TAB, LF or CR, which a reader turns into spaces:
                // written as a reference in lower-case hex.
                size_t n = 0;
                hex[n++] = u'&';
                hex[n++] = u'#';
                hex[n++] = u'x';
                int shift = 12;
                while (shift > 0 && ((ch >> shift) & 0xF) == 0) {
                    shift -= 4;
                }
                for (; shift >= 0; shift -= 4) {
                    hex[n++] = u"0123456789abcdef"[(ch >> shift) & 0xF];
                }
                hex[n++] = u';';
                entity = std::u16string_view(hex, n);
            }
            m_out.Put(std::u16string_view(text + run, i - run));
            m_out.Put(entity);
            run = i + 1;
        }
        m_out.Put(std::u16string_view(text + run, last - run));
        m_out.Put(quote);
    }

    bool Element(const CXMLElement& element, uint32_t flags, uint32_t indent) {
        Indent(flags, indent);
        m_out.Put(u"<");
        m_out.Put(element.GetName());
        for (const CXMLAttribute& attribute : element.GetAttributes()) {
            m_out.Put(u" ");
            m_out.Put(attribute.GetName());
            m_out.Put(u"=");
            AttributeValue(attribute.GetValue(), flags);
        }
        if (!element.HasChildren()) {
            m_out.Put(u"/>");
        } else {
            m_out.Put(u">");
            flags = LineState(flags, LineEnd(flags));
            flags = LineState(flags, List(element.GetChildren(), flags, indent + 1));
            Indent(flags, indent);
            m_out.Put(u"</");
            m_out.Put(element.GetName());
            m_out.Put(u">");
        }
        return LineEnd(flags);
    }

    bool Content(const CXMLContent& content, uint32_t flags) {
        if (flags & XML_WRITE_AT_LINE_START) {
            m_out.DropLineBreak();
        }
        m_out.PutEscaped(content.GetText());
        return false;
    }

    bool CData(const CXMLCData& cdata, uint32_t flags) {
        if (flags & XML_WRITE_AT_LINE_START) {
            m_out.DropLineBreak();
        }
        if (!(flags & XML_WRITE_NO_CDATA)) {
            m_out.Put(u"<![CDATA[");
            Replaced(cdata.GetText(), u"]]>", u"]]&gt;");
            m_out.Put(u"]]>");
        }
        return false;
    }

    bool Comment(const CXMLComment& comment, uint32_t flags, uint32_t indent) {
        if (flags & XML_WRITE_NO_COMMENTS) {
            return (flags & XML_WRITE_AT_LINE_START) != 0;
        }
        Indent(flags, indent);
        m_out.Put(u"<!--");
        std::u16string_view text = comment.GetText();
        // A comment may not end with "-": "--->" would not read back.
        bool dashAtEnd = !text.empty() && text.back() == u'-';
        if (dashAtEnd) {
            text.remove_suffix(1);
        }
        Replaced(text, u"--", u"..");
        m_out.Put(dashAtEnd ? u".-->" : u"-->");
        return LineEnd(flags);
    }

    bool PInstr(const CXMLPInstr& pinstr, uint32_t flags, uint32_t indent) {
        if (flags & XML_WRITE_NO_PINSTR) {
            return (flags & XML_WRITE_AT_LINE_START) != 0;
        }
        Indent(flags, indent);
        if (pinstr.GetTarget().empty() && pinstr.GetData().empty()) {
            // The empty instruction is written back as it was read; "<? ?>" would not read
            // back.
            m_out.Put(u"<?"
                      u"?>");
            return LineEnd(flags);
        }
        m_out.Put(u"<?");
        m_out.Put(pinstr.GetTarget());
        m_out.Put(u" ");
        Replaced(pinstr.GetData(), u"?>", u"..");
        m_out.Put(u"?>");
        return LineEnd(flags);
    }

    bool DocType(const CXMLDocType& doctype, uint32_t flags, uint32_t indent) {
        if (flags & XML_WRITE_NO_DOCTYPE) {
            return (flags & XML_WRITE_AT_LINE_START) != 0;
        }
        Indent(flags, indent);
        m_out.Put(u"<!DOCTYPE ");
        m_out.Put(doctype.GetText());
        m_out.Put(u">");
        return LineEnd(flags);
    }

    Out& m_out;
};

} // namespace

bool WriteNode(const CXMLNode& node, CBuffer& out, uint32_t flags, uint32_t indent) {
    CUtf16Out text(out);
    bool atLineStart = CWriter<CUtf16Out>(text).Node(node, flags, indent);
    text.Finish();
    return atLineStart;
}

bool WriteList(const CXMLNodeList& list, CBuffer& out, uint32_t flags, uint32_t indent) {
    CUtf16Out text(out);
    bool atLineStart = CWriter<CUtf16Out>(text).List(list, flags, indent);
    text.Finish();
    return atLineStart;
}

bool WriteThroughBuffer(const CXMLNode& node, IXMLStream& stream, uint32_t flags, uint32_t indent) {
    if ((flags & XML_WRITE_AT_LINE_START) && (node.AsContent() || node.AsCData())) {
        uint64_t position = 0;
        stream.Seek(-2, 1, &position);
    }
    CBuffer text;
    bool atLineStart = WriteNode(node, text, flags, indent);
    uint32_t written = 0;
    stream.Write(text.GetData(), text.GetLength(), &written);
    return atLineStart;
}

bool WriteDocumentUtf8(const CXMLNodeList& prolog, const CXMLElement* root, CBuffer& out,
                       uint32_t flags) {
    uint32_t start = out.GetLength();
    CUtf8Out bytes(out);
    CWriter<CUtf8Out> writer(bytes);
    bool atLineStart = writer.List(prolog, flags, 0);
    if (root != nullptr) {
        writer.Node(*root,
                    atLineStart ? flags | XML_WRITE_AT_LINE_START
                                : flags & ~uint32_t(XML_WRITE_AT_LINE_START),
                    0);
    }
    bytes.Finish();
    if (bytes.Failed()) {
        out.SetLength(start);
        return false;
    }
    return true;
}

} // namespace detail
