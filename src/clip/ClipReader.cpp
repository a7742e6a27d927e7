// Reading a clip message into note records: one pass of the parser over the bytes.
#include "clip/ClipReader.h"

#include "base/Base64.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "platform/LastError.h"
#include "xml/XMLElement.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLParser.h"
#include "xml/XMLParserCallback.h"

#include <algorithm>
#include <string_view>
#include <utility>

CClipNote::CClipNote() = default;
CClipNote::~CClipNote() = default;
CClipNote::CClipNote(CClipNote&&) noexcept = default;
CClipNote& CClipNote::operator=(CClipNote&&) noexcept = default;
CClipRecords::CClipRecords() = default;
CClipRecords::~CClipRecords() = default;
CClipRecords::CClipRecords(CClipRecords&&) noexcept = default;
CClipRecords& CClipRecords::operator=(CClipRecords&&) noexcept = default;

namespace {

// The parser's states of character data and of the text of a CDATA section.
constexpr int32_t kCharacterData = 1;
constexpr int32_t kCDataText = 39;

// Appends text as UTF-8; false when it holds half a surrogate pair. Page text is mostly ASCII:
// runs of it are narrowed here, the rest goes through the general encoder.
bool AppendUtf8(std::u16string_view text, std::string& out) {
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && text[end] < 0x80) {
            ++end;
        }
        if (end > i) {
            const size_t start = out.size();
            out.resize(start + (end - i));
            char* to = out.data() + start;
            for (; i < end; ++i) {
                *to++ = char(text[i]);
            }
            continue;
        }
        while (end < text.size() && text[end] >= 0x80) {
            ++end;
        }
        const uint32_t count = uint32_t(end - i);
        const uint32_t length = Utf8Length(text.data() + i, count);
        const size_t start = out.size();
        out.resize(start + length);
        uint32_t converted = 0;
        Utf16ToUtf8Fixed(text.data() + i, count, reinterpret_cast<uint8_t*>(&out[start]), length,
                         &converted);
        if (converted != count) {
            return false;
        }
        i = end;
    }
    return true;
}

// Builds the light elements the way the document loader builds a tree (adjacent text joined,
// comments and processing instructions kept), except for the text of a note's content, which
// becomes its page, and the text of a resource's data, which is decoded when the element ends.
class CClipReader : public IXMLParserCallback, public CXMLParser::ITextSink {
public:
    explicit CClipReader(CClipRecords& records) : m_records(records) {}

    // Runs of character data: a resource's data is kept as the bytes it came as, and the page's
    // text, CDATA or not, goes straight into the page.
    bool OnTextRun(CXMLParser& parser, const uint8_t* bytes, size_t count) override {
        if (parser.GetState() == kCDataText) {
            if (!m_inContent) {
                return false; // CDATA elsewhere is a child of its element
            }
            if (m_note->page.empty() && !m_contentHasText) {
                m_note->pageWasCData = true;
            }
            m_note->page.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        }
        if (m_inData && !m_dataMixed) {
            m_dataText.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        }
        if (m_inContent) {
            m_contentHasText = m_contentHasText || count != 0;
            m_note->page.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        }
        return false;
    }

    // Moves the page's text the parser has collected so far into the page, so that a long page
    // never sits in the parser as UTF-16 whole.
    void TakePageText(CXMLParser& parser) {
        // The parser turns "]]&gt;" in CDATA into "]]>" when the section ends: that is done here
        // for the text taken, and what may begin one at the end is left with the parser.
        static constexpr std::u16string_view kEscapedEnd = u"]]&gt;";
        const int32_t state = parser.GetState();
        std::u16string_view text = parser.GetCurrentText();
        if (!m_inContent || text.empty() || (state != kCharacterData && state != kCDataText)) {
            return;
        }
        size_t taken = text.size();
        if (state == kCDataText) {
            for (size_t k = std::min(kEscapedEnd.size() - 1, text.size()); k > 0; --k) {
                if (text.substr(text.size() - k) == kEscapedEnd.substr(0, k)) {
                    taken = text.size() - k;
                    break;
                }
            }
            if (m_note->page.empty() && !m_contentHasText) {
                m_note->pageWasCData = true;
            }
        } else {
            m_contentHasText = true;
        }
        if (taken != 0 && text[taken - 1] >= 0xD800 && text[taken - 1] <= 0xDBFF) {
            --taken; // not half a character
        }
        std::u16string_view part = text.substr(0, taken);
        std::u16string unescaped;
        if (state == kCDataText && part.find(kEscapedEnd) != std::u16string_view::npos) {
            unescaped.assign(part);
            for (size_t at = 0; (at = unescaped.find(kEscapedEnd, at)) != unescaped.npos; at += 3) {
                unescaped.replace(at, kEscapedEnd.size(), u"]]>");
            }
            part = unescaped;
        }
        if (taken == 0 || !AppendUtf8(part, m_note->page)) {
            return;
        }
        parser.SetCurrentText(std::u16string(text.substr(taken)));
    }

    bool OnElementBegin(CXMLParser& parser) override {
        Flush();
        std::u16string_view name = parser.GetCurrentText();
        NoteChild(); // a child element of data makes it mixed
        CXMLElement* element = nullptr;
        if (m_stack.empty()) {
            if (m_records.root) {
                return false; // a second root
            }
            m_records.root = std::make_unique<CXMLElement>(name);
            element = m_records.root.get();
        } else if (m_stack.size() == 1 && name == u"note") {
            CClipNote& note = m_records.notes.emplace_back();
            note.note = std::make_unique<CXMLElement>(name);
            m_note = &note;
            element = note.note.get();
        } else {
            element = m_stack.back()->AddElement(name);
            if (!element) {
                return false;
            }
            const size_t depth = m_stack.size();
            if (m_note && depth == 2 && name == u"content" && !m_note->content) {
                m_note->content = element;
                m_inContent = true;
                m_contentHasText = false;
            } else if (m_note && depth == 2 && name == u"resource") {
                CClipResource& resource = m_note->resources.emplace_back();
                resource.element = element;
            } else if (m_note && depth == 3 && name == u"data" &&
                       m_stack.back()->IsNamed(u"resource") && !m_note->resources.back().data) {
                m_note->resources.back().data = element;
                m_inData = true;
                m_dataMixed = false;
                m_dataText.clear();
            }
        }
        m_stack.push_back(element);
        return true;
    }

    bool OnStartTagEnd(CXMLParser&) override {
        for (auto& [name, value] : m_attributes) {
            if (!m_stack.back()->AddAttribute(name, value)) {
                return false;
            }
        }
        m_attributes.clear();
        return true;
    }

    bool OnElementEnd(CXMLParser& parser) override {
        Flush();
        if (m_stack.empty() || !m_stack.back()->IsNamed(parser.GetCurrentText())) {
            return false;
        }
        CXMLElement* element = m_stack.back();
        m_stack.pop_back();
        if (m_inContent && m_note && element == m_note->content) {
            m_inContent = false;
            m_note->pageWasCData = m_note->pageWasCData && !m_contentHasText;
        } else if (m_inData && m_note && element == m_note->resources.back().data) {
            m_inData = false;
            EndData(m_note->resources.back());
        } else if (m_note && element == m_note->note.get()) {
            m_note = nullptr;
        }
        return true;
    }

    bool OnAttributeName(CXMLParser& parser) override {
        m_attributes.emplace_back(parser.GetCurrentText(), std::u16string());
        return true;
    }

    bool OnAttributeValue(CXMLParser& parser) override {
        if (!m_attributes.empty()) {
            m_attributes.back().second.assign(parser.GetCurrentText());
        }
        return true;
    }

    bool OnContent(CXMLParser& parser) override {
        std::u16string_view text = parser.GetCurrentText();
        if (m_stack.empty()) {
            return true; // white space around the root
        }
        if (m_inContent) {
            m_contentHasText = m_contentHasText || !text.empty();
            return AppendUtf8(text, m_note->page);
        }
        if (m_inData) {
            // All the text of data counts for its hash, mixed or not.
            if (!AppendUtf8(text, m_dataText)) {
                return false;
            }
            if (!m_dataMixed) {
                return true;
            }
        }
        m_pending.append(text);
        return true;
    }

    bool OnUnknownEntity(CXMLParser&) override { return true; }
    bool OnBadCharRef(CXMLParser&) override { return true; }

    bool OnComment(CXMLParser& parser) override {
        Flush();
        if (m_stack.empty() || m_inContent) {
            return true; // the page is its text alone
        }
        NoteChild();
        return m_stack.back()->AddComment(parser.GetCurrentText()) != nullptr;
    }

    bool OnPInstrTarget(CXMLParser& parser) override {
        Flush();
        m_pinstr = nullptr;
        if (m_stack.empty() || m_inContent) {
            return true;
        }
        NoteChild();
        m_pinstr = m_stack.back()->AddPInstr(parser.GetCurrentText());
        return m_pinstr != nullptr;
    }

    bool OnPInstrData(CXMLParser& parser) override {
        if (m_pinstr) {
            bool stored = m_pinstr->SetData(parser.GetCurrentText());
            m_pinstr = nullptr;
            return stored;
        }
        return true;
    }

    bool OnCData(CXMLParser& parser) override {
        Flush();
        if (m_stack.empty()) {
            return true;
        }
        if (m_inContent) {
            if (m_note->page.empty() && !m_contentHasText) {
                m_note->pageWasCData = true;
            }
            return AppendUtf8(parser.GetCurrentText(), m_note->page);
        }
        NoteChild();
        return m_stack.back()->AddCData(parser.GetCurrentText()) != nullptr;
    }

    bool OnDocType(CXMLParser&) override { return m_stack.empty(); }
    bool OnNewLine(CXMLParser&) override { return true; }

private:
    void Flush() {
        if (!m_pending.empty() && !m_stack.empty()) {
            m_stack.back()->AddContent(m_pending);
        }
        m_pending.clear();
    }

    // Something other than character data inside data: the element keeps its children as they
    // came, the text gathered so far first.
    void NoteChild() {
        if (!m_inData || m_dataMixed) {
            return;
        }
        m_dataMixed = true;
        if (!m_dataText.empty()) {
            m_stack.back()->AddContent(Utf8ToUtf16(m_dataText));
        }
    }

    void EndData(CClipResource& resource) {
        std::string text;
        text.swap(m_dataText);
        if (text.empty()) {
            resource.state = EClipData::NoText;
            return;
        }
        std::string flat;
        flat.reserve(text.size());
        for (size_t at = 0; at < text.size();) {
            const size_t line = std::min(text.find('\n', at), text.size());
            flat.append(text, at, line - at);
            at = line + 1;
        }
        if (flat.empty()) {
            resource.state = EClipData::OnlyNewLine;
        } else if (CBuffer bytes; flat.size() <= INT32_MAX &&
                                  Base64Decode(flat.data(), int32_t(flat.size()), bytes) != 0) {
            resource.state = EClipData::Decoded;
            resource.hash = MD5Hex(bytes.GetData(), bytes.GetLength());
            if (!m_dataMixed) {
                resource.bytes = std::move(bytes);
                resource.held = true;
            }
            return;
        } else {
            resource.state = EClipData::Undecodable;
            resource.decodeError = GetLastError();
        }
        if (!m_dataMixed) {
            // Kept as it came: only data that decodes is written back in lines of its own.
            resource.data->AddContent(Utf8ToUtf16(text));
        }
    }

    CClipRecords& m_records;
    std::vector<CXMLElement*> m_stack;
    std::vector<std::pair<std::u16string, std::u16string>> m_attributes;
    std::u16string m_pending;
    CXMLPInstr* m_pinstr = nullptr;
    CClipNote* m_note = nullptr;
    bool m_inContent = false;
    bool m_contentHasText = false;
    bool m_inData = false;
    bool m_dataMixed = false;
    std::string m_dataText; // as UTF-8
};

} // namespace

bool ReadClipRecords(const uint8_t* bytes, uint32_t length, CClipRecords& records) {
    return ReadClipRecords(
        [bytes, length, given = false]() mutable {
            std::string_view all(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
            std::string_view piece = given ? std::string_view() : all;
            given = true;
            return piece;
        },
        records);
}

bool ReadClipRecords(const std::function<std::string_view()>& pieces, CClipRecords& records) {
    records = CClipRecords();
    CClipReader reader(records);
    CXMLParser parser(&reader, 0);
    parser.SetTextSink(&reader);
    for (std::string_view piece = pieces(); !piece.empty(); piece = pieces()) {
        if (!parser.FeedUTF8(reinterpret_cast<const uint8_t*>(piece.data()),
                             uint32_t(piece.size()))) {
            return false;
        }
        reader.TakePageText(parser);
    }
    return true;
}
