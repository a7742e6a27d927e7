// CXMLParser: one step per code unit through the transition table, the events that need more
// than one callback, and UTF-8 decoding with a fast path for runs that change nothing but the
// collected text.
#include "xml/XMLParser.h"

#include "xml/XMLCodes.h"
#include "xml/XMLName.h"
#include "xml/XMLParserCallback.h"
#include "xml/XMLParserTable.h"

#include <array>
#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace detail;

namespace {

constexpr bool IsSpace(char16_t ch) {
    return ch == 9 || ch == 10 || ch == 13 || ch == 32;
}

constexpr bool IsXmlChar(char16_t ch) {
    // Surrogates pass here; FeedChar lets them through only as complete pairs.
    return ch >= 0x20 ? ch <= 0xFFFD : (ch == 9 || ch == 10 || ch == 13);
}

constexpr bool IsDigit(char16_t ch) {
    return ch >= '0' && ch <= '9';
}

constexpr bool IsHexDigit(char16_t ch) {
    return IsDigit(ch) || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// ASCII name classes, for the compile-time tables below (IsXmlName* agree with them).
constexpr bool IsAsciiNameStart(char16_t ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch == ':';
}
constexpr bool IsAsciiNameChar(char16_t ch) {
    return IsAsciiNameStart(ch) || IsDigit(ch) || ch == '-' || ch == '.';
}

// The stateless conditions; the DOCTYPE ones are handled by the parser.
constexpr bool Matches(XMLCond cond, char16_t want, char16_t ch, bool ascii) {
    switch (cond) {
    case XMLCond::Char:
        return ch == want;
    case XMLCond::Space:
        return IsSpace(ch);
    case XMLCond::XmlChar:
        return IsXmlChar(ch);
    case XMLCond::NameStart:
        return ascii ? IsAsciiNameStart(ch) : IsXmlNameStartChar(ch);
    case XMLCond::NameChar:
        return ascii ? IsAsciiNameChar(ch) : IsXmlNameChar(ch);
    case XMLCond::Digit:
        return IsDigit(ch);
    case XMLCond::HexDigit:
        return IsHexDigit(ch);
    default:
        return false;
    }
}

constexpr bool HasDocTypeCond(const XMLStateRow& row) {
    for (uint8_t i = 0; i < row.count; ++i) {
        XMLCond cond = row.transitions[i].cond;
        if (cond == XMLCond::DocTypeBegin || cond == XMLCond::DocTypeNesting) {
            return true;
        }
    }
    return false;
}

constexpr uint8_t kNoMatch = 0xFF;
constexpr uint8_t kScan = 0xFE; // the row has stateful conditions: scan it

// For each state and ASCII code unit, the transition the table scan would pick.
using AsciiRow = std::array<uint8_t, 128>;
constexpr std::array<AsciiRow, std::size(kXMLParserTable)> kAsciiMatch = [] {
    std::array<AsciiRow, std::size(kXMLParserTable)> match{};
    for (size_t state = 0; state < match.size(); ++state) {
        const XMLStateRow& row = kXMLParserTable[state];
        for (char16_t ch = 0; ch < 128; ++ch) {
            uint8_t found = HasDocTypeCond(row) ? kScan : kNoMatch;
            for (uint8_t i = 0; found == kNoMatch && i < row.count; ++i) {
                if (Matches(row.transitions[i].cond, row.transitions[i].ch, ch, true)) {
                    found = i;
                }
            }
            match[state][ch] = found;
        }
    }
    return match;
}();

// For each state, the ASCII code units that keep the state and do nothing but get collected:
// the fast path swallows runs of them. CR and LF always take the full step (line counting).
using RunSet = std::array<bool, 128>;
constexpr std::array<RunSet, std::size(kXMLParserTable)> kRuns = [] {
    std::array<RunSet, std::size(kXMLParserTable)> runs{};
    for (size_t state = 0; state < runs.size(); ++state) {
        for (char16_t ch = 0; ch < 128; ++ch) {
            uint8_t i = kAsciiMatch[state][ch];
            runs[state][ch] = ch != '\r' && ch != '\n' && i < 5 &&
                              kXMLParserTable[state].transitions[i].next == int8_t(state);
        }
    }
    return runs;
}();

// For each state, whether a line feed keeps the state and is only collected, as in text: such a
// line feed needs the line callback and nothing of the full step. Base64 and other long texts
// end a line every few dozen characters.
constexpr std::array<bool, std::size(kXMLParserTable)> kLineRuns = [] {
    std::array<bool, std::size(kXMLParserTable)> runs{};
    for (size_t state = 0; state < runs.size(); ++state) {
        uint8_t i = kAsciiMatch[state]['\n'];
        runs[state] = i < 5 && kXMLParserTable[state].transitions[i].next == int8_t(state);
    }
    return runs;
}();

static_assert(kLineRuns[1] && !kLineRuns[0]);

// Character data between markup and the text of a CDATA section: the states whose runs a text
// sink may take.
constexpr int32_t kCharacterDataState = 1;
static_assert(kXMLParserTable[kCharacterDataState].transitions[0].ch == u'<' &&
              kXMLParserTable[kCharacterDataState].transitions[0].event == XMLEvent::Content);
constexpr int32_t kCDataTextState = 39;
static_assert(kXMLParserTable[kCDataTextState].transitions[0].ch == u']' &&
              kXMLParserTable[kCDataTextState].transitions[1].next == kCDataTextState);

// For each state, whether every non-ASCII character (all of which are XML characters but no
// markup) keeps the state: rows whose only class is XmlChar, reached after ASCII-only tests.
constexpr std::array<bool, std::size(kXMLParserTable)> kNonAsciiRuns = [] {
    std::array<bool, std::size(kXMLParserTable)> runs{};
    for (size_t state = 0; state < runs.size(); ++state) {
        const XMLStateRow& row = kXMLParserTable[state];
        for (uint8_t i = 0; i < row.count; ++i) {
            const XMLTransition& t = row.transitions[i];
            if (t.cond != XMLCond::Char) {
                runs[state] = t.cond == XMLCond::XmlChar && t.next == int8_t(state);
                break;
            }
        }
    }
    return runs;
}();

static_assert(kNonAsciiRuns[1] && kNonAsciiRuns[15] && kNonAsciiRuns[39] && !kNonAsciiRuns[3] &&
              !kNonAsciiRuns[0] && !kNonAsciiRuns[49]);

static_assert(kRuns[1]['a'] && !kRuns[1]['<'] && !kRuns[1]['&'] && kRuns[15]['\''] &&
              !kRuns[15]['"'] && kRuns[39]['>'] && !kRuns[0]['a']);

// Text states (character data, quoted values, comments, CDATA, instruction data) keep every
// printable ASCII character and tab but one or two: for them a run can be found sixteen bytes at
// a time. valid is false for states whose run set has another shape.
struct TextStops {
    bool valid = false;
    char first = 0;
    char second = 0;
};
constexpr std::array<TextStops, std::size(kXMLParserTable)> kTextStops = [] {
    std::array<TextStops, std::size(kXMLParserTable)> stops{};
    for (size_t state = 0; state < stops.size(); ++state) {
        bool shaped = kNonAsciiRuns[state] && kRuns[state]['\t'];
        for (char16_t ch = 0; ch < 0x20 && shaped; ++ch) {
            shaped = ch == '\t' || !kRuns[state][ch];
        }
        char found[2] = {};
        int count = 0;
        for (char16_t ch = 0x20; ch < 128 && shaped; ++ch) {
            if (!kRuns[state][ch]) {
                shaped = count < 2;
                if (shaped) {
                    found[count++] = char(ch);
                }
            }
        }
        if (shaped && count > 0) {
            stops[state] = {true, found[0], count == 2 ? found[1] : found[0]};
        }
    }
    return stops;
}();

static_assert(kTextStops[1].valid && kTextStops[1].first == '&' && kTextStops[1].second == '<' &&
              kTextStops[39].valid && !kTextStops[3].valid && !kTextStops[0].valid);

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at p that ends a run of a text state: a control other
// than tab, a non-ASCII byte, or one of the state's two stop characters.
inline uint32_t RunEnds(const uint8_t* p, const TextStops& stops) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes of 0x80 and above compare as negative, so they count as controls.
    __m128i ends = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                    _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    ends = _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stops.first)));
    ends = _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(stops.second)));
    return uint32_t(_mm_movemask_epi8(ends));
}
#endif

struct PredefinedEntity {
    std::u16string_view name;
    char16_t ch;
};
constexpr PredefinedEntity kPredefined[] = {
    {u"amp", u'&'},   {u"gt", u'>'},   {u"lt", u'<'},
    {u"apos", u'\''}, {u"quot", u'"'}, {u"nbsp", u'\u00A0'},
};

bool FindPredefined(std::u16string_view name, char16_t& ch) {
    for (const auto& entity : kPredefined) {
        if (entity.name == name) {
            ch = entity.ch;
            return true;
        }
    }
    return false;
}

// The body of a character reference ("65" or "x41") as one or two code units; false when it
// is not a reference the parser accepts (0, above 0xFFEF in the BMP, above U+10FFFF, a digit of
// the wrong base).
bool DecodeCharRef(std::u16string_view body, char16_t out[2], size_t& units) {
    bool hex = !body.empty() && body[0] == u'x';
    if (hex) {
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return false;
    }
    uint32_t value = 0;
    for (char16_t ch : body) {
        uint32_t digit;
        if (IsDigit(ch)) {
            digit = ch - '0';
        } else if (hex && ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else if (hex && ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        } else {
            return false;
        }
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) {
            return false;
        }
    }
    if (value == 0 || (value > 0xFFEF && value < 0x10000)) {
        return false;
    }
    if (value < 0x10000) {
        out[0] = char16_t(value);
        units = 1;
    } else {
        value -= 0x10000;
        out[0] = char16_t(0xD800 + (value >> 10));
        out[1] = char16_t(0xDC00 + (value & 0x3FF));
        units = 2;
    }
    return true;
}

// Replaces character and predefined entity references in one left-to-right pass; what a
// reference yields is not scanned again and an invalid one stays as written.
void DecodeReferences(std::u16string& text) {
    size_t amp = text.find(u'&');
    if (amp == text.npos) {
        return;
    }
    std::u16string out(text, 0, amp);
    size_t i = amp;
    while (i < text.size()) {
        if (text[i] != u'&') {
            out.push_back(text[i++]);
            continue;
        }
        size_t semi = text.find(u';', i + 1);
        if (semi != text.npos) {
            std::u16string_view body(text.data() + i + 1, semi - i - 1);
            char16_t decoded[2];
            size_t units = 0;
            bool ok = false;
            if (!body.empty() && body[0] == u'#') {
                ok = DecodeCharRef(body.substr(1), decoded, units);
            } else if (FindPredefined(body, decoded[0])) {
                ok = true;
                units = 1;
            }
            if (ok) {
                out.append(decoded, units);
                i = semi + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    text.swap(out);
}

// UTF-8 decoding of one sequence, strictly: no overlong forms, no encoded surrogates, nothing
// above U+10FFFF, so no byte sequence can pose as markup it does not spell. Returns the length
// (0 when invalid or cut off) and the scalar value.
inline uint32_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t& value) {
    uint32_t lead = p[0];
    size_t available = size_t(end - p);
    auto cont = [&](size_t i) { return i < available && (p[i] & 0xC0) == 0x80; };
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!cont(1)) {
            return 0;
        }
        value = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!cont(1) || !cont(2) || (lead == 0xE0 && p[1] < 0xA0) ||
            (lead == 0xED && p[1] > 0x9F)) {
            return 0;
        }
        value = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3) || (lead == 0xF0 && p[1] < 0x90) ||
            (lead == 0xF4 && p[1] > 0x8F)) {
            return 0;
        }
        value =
            ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

} // namespace

CXMLParser::CXMLParser(IXMLParserCallback* callback, uint32_t options)
    : m_callback(callback), m_options(options) {}

// A text buffer grown by one very long text (a page, an image's data) is given back instead of
// being kept for the rest of the document beside the node that now holds that text.
void CXMLParser::ClearText() {
    constexpr size_t kKeptCapacity = 64 * 1024;
    if (m_text.capacity() > kKeptCapacity) {
        std::u16string().swap(m_text);
    } else {
        m_text.clear();
    }
}

void CXMLParser::Reset() {
    m_state = 0;
    ClearText();
    m_collecting = false;
    m_afterCR = false;
    m_refeeding = false;
    m_highSurrogate = false;
    m_nameDepth = 0;
    m_inSingleQuotes = m_inDoubleQuotes = m_depth = 0;
}

bool CXMLParser::FeedChar(char16_t ch) {
    if (m_state < 0) {
        return false;
    }
    if (ch == u'\r') {
        ch = u'\n';
        m_afterCR = true;
    } else if (ch == u'\n' && m_afterCR) {
        m_afterCR = false;
        return true;
    } else {
        m_afterCR = false;
    }
    // Characters above U+FFFF travel as surrogate pairs; a lone half is not a character.
    bool high = ch >= 0xD800 && ch <= 0xDBFF;
    bool low = ch >= 0xDC00 && ch <= 0xDFFF;
    if (m_highSurrogate != low) {
        m_state = StateError;
        return false;
    }
    m_highSurrogate = high;
    if (ch == u'\n' && m_callback != nullptr) {
        m_callback->OnNewLine(*this);
    }
    return Step(ch);
}

bool CXMLParser::Step(char16_t ch) {
    const XMLStateRow& row = kXMLParserTable[m_state];
    uint8_t index = ch < 128 ? kAsciiMatch[m_state][ch] : kScan;
    if (index == kScan) {
        index = kNoMatch;
        for (uint8_t i = 0; i < row.count && index == kNoMatch; ++i) {
            const XMLTransition& t = row.transitions[i];
            switch (t.cond) {
            case XMLCond::DocTypeBegin:
                m_inSingleQuotes = m_inDoubleQuotes = 0;
                m_depth = 1;
                [[fallthrough]];
            case XMLCond::DocTypeNesting:
                if (ch == u'"' && !m_inSingleQuotes) {
                    m_inDoubleQuotes = !m_inDoubleQuotes;
                } else if (ch == u'\'' && !m_inDoubleQuotes) {
                    m_inSingleQuotes = !m_inSingleQuotes;
                } else if (!m_inSingleQuotes && !m_inDoubleQuotes) {
                    if (ch == u'<' && m_depth < INT32_MAX) {
                        ++m_depth;
                    } else if (ch == u'>') {
                        --m_depth;
                    }
                }
                if (m_depth != 0) {
                    index = i;
                }
                break;
            default:
                if (Matches(t.cond, t.ch, ch, false)) {
                    index = i;
                }
                break;
            }
        }
    }
    if (index == kNoMatch || row.transitions[index].next == kXMLError) {
        m_state = StateError;
        return false;
    }
    const XMLTransition& t = row.transitions[index];
    if (t.next != m_state) {
        if (t.event != XMLEvent::None) {
            Outcome outcome = RunEvent(int(t.event));
            if (outcome == Outcome::Refused) {
                if (m_state >= 0) {
                    m_state = StateRefused;
                }
                return false;
            }
            if (outcome == Outcome::ReFed) {
                // The re-fed text decided the state; the code unit that ended the reference
                // is collected with it.
                if (m_collecting) {
                    m_text.push_back(ch);
                }
                return true;
            }
        }
        switch (t.stack) {
        case XMLStackOp::PushName:
            PushName();
            break;
        case XMLStackOp::PopName:
            PopName();
            break;
        case XMLStackOp::None:
            break;
        }
        switch (t.text) {
        case XMLTextOp::ClearCollect:
            ClearText();
            m_collecting = true;
            break;
        case XMLTextOp::ClearStop:
            ClearText();
            m_collecting = false;
            break;
        case XMLTextOp::Stop:
            m_collecting = false;
            break;
        case XMLTextOp::DropLast:
            if (!m_text.empty()) {
                m_text.pop_back();
            }
            m_collecting = false;
            break;
        case XMLTextOp::None:
            break;
        }
        m_state = t.next;
    }
    if (m_collecting) {
        m_text.push_back(ch);
    }
    return true;
}

void CXMLParser::PushName() {
    if (m_nameDepth == m_nameStack.size()) {
        m_nameStack.emplace_back();
    }
    m_nameStack[m_nameDepth++].assign(m_text);
}

void CXMLParser::PopName() {
    if (m_nameDepth == 0) {
        m_text.clear();
        return;
    }
    m_text.swap(m_nameStack[--m_nameDepth]);
}

void CXMLParser::NormaliseAttributeValue() {
    // Most values have no white space but single spaces between words: nothing to change.
    bool plain = m_text.empty() || (m_text.front() != u' ' && m_text.back() != u' ');
    for (size_t i = 0; plain && i < m_text.size(); ++i) {
        char16_t ch = m_text[i];
        plain = ch > u' ' || (ch == u' ' && m_text[i + 1] != u' ');
    }
    if (plain) {
        return;
    }
    size_t out = 0;
    bool pendingSpace = false;
    for (char16_t ch : m_text) {
        if (IsSpace(ch)) {
            pendingSpace = out != 0; // leading space is dropped, runs become one space
            continue;
        }
        if (pendingSpace) {
            m_text[out++] = u' ';
            pendingSpace = false;
        }
        m_text[out++] = ch;
    }
    m_text.resize(out); // trailing space is dropped
}

bool CXMLParser::ReFeed() {
    // The standard callbacks re-feed a name or a reference body, which cannot start another
    // reference; a callback that puts one back is refused rather than followed down.
    if (m_refeeding) {
        m_state = StateError;
        return false;
    }
    std::u16string text;
    text.swap(m_text);
    m_state = 0;
    m_collecting = false;
    m_afterCR = false;
    m_refeeding = true;
    bool ok = FeedUTF16(text.data(), uint32_t(text.size()));
    m_refeeding = false;
    return ok;
}

CXMLParser::Outcome CXMLParser::ReportReference(bool known,
                                                bool (IXMLParserCallback::*unknown)(CXMLParser&)) {
    if (known) {
        return !m_callback || m_callback->OnContent(*this) ? Outcome::Done : Outcome::Refused;
    }
    if (m_callback && !(m_callback->*unknown)(*this)) {
        return Outcome::Refused;
    }
    return ReFeed() ? Outcome::ReFed : Outcome::Refused;
}

CXMLParser::Outcome CXMLParser::RunEvent(int event) {
    IXMLParserCallback* cb = m_callback;
    auto result = [](bool goOn) { return goOn ? Outcome::Done : Outcome::Refused; };
    switch (XMLEvent(event)) {
    case XMLEvent::None:
        return Outcome::Done;
    case XMLEvent::ElementBegin:
        return result(!cb || cb->OnElementBegin(*this));
    case XMLEvent::ElementBeginEnd:
        return result(!cb || (cb->OnElementBegin(*this) && cb->OnStartTagEnd(*this)));
    case XMLEvent::StartTagEnd:
        return result(!cb || cb->OnStartTagEnd(*this));
    case XMLEvent::ElementEnd:
        return result(!cb || cb->OnElementEnd(*this));
    case XMLEvent::AttributeName:
        return result(!cb || cb->OnAttributeName(*this));
    case XMLEvent::AttributeValue:
        if (!(m_options & XML_LOAD_KEEP_ATTR_SPACE)) {
            NormaliseAttributeValue();
        }
        DecodeReferences(m_text);
        return result(!cb || cb->OnAttributeValue(*this));
    case XMLEvent::Content:
        return result(!cb || cb->OnContent(*this));
    case XMLEvent::EntityRef: {
        char16_t ch;
        bool known = FindPredefined(m_text, ch);
        if (known) {
            m_text.assign(1, ch);
        }
        return ReportReference(known, &IXMLParserCallback::OnUnknownEntity);
    }
    case XMLEvent::CharRef: {
        char16_t decoded[2];
        size_t units = 0;
        bool known = DecodeCharRef(m_text, decoded, units);
        if (known) {
            m_text.assign(decoded, units);
        }
        return ReportReference(known, &IXMLParserCallback::OnBadCharRef);
    }
    case XMLEvent::Comment:
        return result(!cb || cb->OnComment(*this));
    case XMLEvent::PInstrTarget:
        return result(!cb || cb->OnPInstrTarget(*this));
    case XMLEvent::PInstrData:
        return result(!cb || cb->OnPInstrData(*this));
    case XMLEvent::CData: {
        m_text.resize(m_text.size() >= 2 ? m_text.size() - 2 : 0);
        for (size_t at = 0; (at = m_text.find(u"]]&gt;", at)) != m_text.npos; at += 3) {
            m_text.replace(at, 6, u"]]>");
        }
        return result(!cb || cb->OnCData(*this));
    }
    case XMLEvent::DocType: {
        size_t first = 0;
        size_t last = m_text.size();
        while (first < last && IsSpace(m_text[first])) {
            ++first;
        }
        while (last > first && IsSpace(m_text[last - 1])) {
            --last;
        }
        m_text = m_text.substr(first, last - first);
        return result(!cb || cb->OnDocType(*this));
    }
    }
    return Outcome::Done;
}

bool CXMLParser::FeedUTF16(const char16_t* text, uint32_t count) {
    const char16_t* p = text;
    const char16_t* end = text + count;
    while (p < end) {
        if (m_state < 0) {
            return false;
        }
        const RunSet& run = kRuns[m_state];
        if (*p < 128 && run[*p] && !m_highSurrogate) {
            const char16_t* start = p;
            do {
                ++p;
            } while (p < end && *p < 128 && run[*p]);
            if (m_collecting) {
                m_text.append(start, size_t(p - start));
            }
            m_afterCR = false;
            continue;
        }
        if (!FeedChar(*p++)) {
            return false;
        }
    }
    return m_state >= 0;
}

bool CXMLParser::OfferRun(const uint8_t* bytes, const uint8_t* start, const uint8_t* end) {
    if (m_textSink == nullptr || (m_state != kCharacterDataState && m_state != kCDataTextState)) {
        return false;
    }
    // The step that began the text has collected its first character: when that was the plain
    // byte just before the run, the sink takes it with the run (nearly every text begins so).
    // In a CDATA section, a "]" and the character after it come so too. ("]]" and what follows
    // stay collected, for the "]]&gt;" that the section's end turns into "]]>".)
    const uint8_t* from = start;
    if (!m_text.empty()) {
        const size_t held = m_text.size();
        const bool afterBracket = held == 2 && m_state == kCDataTextState && m_text[0] == u']';
        if ((held != 1 && !afterBracket) || size_t(start - bytes) < held) {
            return false;
        }
        from = start - held;
        for (size_t i = 0; i < held; ++i) {
            if (from[i] >= 0x80 || m_text[i] != from[i]) {
                return false;
            }
        }
        m_text.clear();
    }
    if (!m_textSink->OnTextRun(*this, from, size_t(end - from))) {
        for (const uint8_t* q = from; q < start; ++q) {
            m_text.push_back(char16_t(*q));
        }
        return false;
    }
    return true;
}

bool CXMLParser::FeedUTF8(const uint8_t* bytes, uint32_t length) {
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + length;
    while (p < end) {
        if (m_state < 0) {
            return false;
        }
        const RunSet& run = kRuns[m_state];
        if (*p < 128 && run[*p] && !m_highSurrogate) {
            const uint8_t* start = p++;
#if defined(__SSE2__)
            if (const TextStops& stops = kTextStops[m_state]; stops.valid) {
                while (end - p >= 16) {
                    if (uint32_t ends = RunEnds(p, stops)) {
                        p += __builtin_ctz(ends);
                        break;
                    }
                    p += 16;
                }
            }
#endif
            while (p < end && *p < 128 && run[*p]) {
                ++p;
            }
            if (m_collecting && !OfferRun(bytes, start, p)) {
                size_t old = m_text.size();
                m_text.resize(old + size_t(p - start));
                char16_t* out = m_text.data() + old;
                for (const uint8_t* q = start; q < p; ++q) {
                    *out++ = *q;
                }
            }
            m_afterCR = false;
            continue;
        }
        if (*p == '\n' && kLineRuns[m_state] && !m_afterCR && !m_highSurrogate) {
            // What FeedChar and Step would do with it.
            ++p;
            if (m_callback != nullptr) {
                m_callback->OnNewLine(*this);
            }
            if (m_collecting && !OfferRun(bytes, p - 1, p)) {
                m_text.push_back(u'\n');
            }
            continue;
        }
        uint32_t value;
        uint32_t used = DecodeUtf8(p, end, value);
        if (used == 0) {
            m_state = StateError;
            return false;
        }
        p += used;
        if (value >= 0x80 && kNonAsciiRuns[m_state] && !m_highSurrogate && value <= 0x10FFFF &&
            value != 0xFFFE && value != 0xFFFF) {
            // Text in one of the run states: what the step would do, without the table.
            m_afterCR = false;
            if (m_collecting && OfferRun(bytes, p - used, p)) {
                continue;
            }
            if (m_collecting) {
                if (value < 0x10000) {
                    m_text.push_back(char16_t(value));
                } else {
                    m_text.push_back(char16_t(0xD800 + ((value - 0x10000) >> 10)));
                    m_text.push_back(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
                }
            }
            continue;
        }
        if (value < 0x10000) {
            if (!FeedChar(char16_t(value))) {
                return false;
            }
        } else {
            value -= 0x10000;
            if (!FeedChar(char16_t(0xD800 + (value >> 10))) ||
                !FeedChar(char16_t(0xDC00 + (value & 0x3FF)))) {
                return false;
            }
        }
    }
    return m_state >= 0;
}
