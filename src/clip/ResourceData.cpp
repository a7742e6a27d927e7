// Resource data between its base64 text in the note tree and the bytes it stands for.
#include "clip/ResourceData.h"

#include "base/Base64.h"
#include "base/Utf8.h"
#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLElement.h"

#include <zlib.h>

// Moves bulky note data out of the XML tree and puts it back later. The stash keeps decoded
// resource bytes keyed by their data element, which it empties; Restore encodes them back, while
// Forget and Rebind keep list and index in step when an element goes or the note is copied. The
// page class does the same for the note's content: Take converts it to UTF-8, Pack may deflate it,
// Restore returns it as text. Both hold plain pointers into the tree, so an element must outlive
// its entry.
bool CResourceDataStash::Hold(CXMLElement& data, CBuffer&& bytes) {
    if (!detail::IsPlainDataText(data)) {
        return false;
    }
    if (m_index.count(&data)) {
        return false;
    }
    // The index records the position that the push below fills, so the size is read before it.
    m_index.emplace(&data, m_held.size());
    m_held.push_back({&data, std::move(bytes)});
    data.ClearChildren();
    return true;
}

uint32_t CResourceDataStash::HoldNote(CXMLElement& note) {
    uint32_t held = 0;
    for (CXMLNode* child : note.GetChildren()) {
        CXMLElement* resource = child->AsElement();
        if (!resource || !resource->IsNamed(u"resource")) {
            continue;
        }
        CXMLElement* data = resource->FindChild(u"data");
        if (!data || !detail::IsPlainDataText(*data)) {
            continue;
        }
        std::string base64 = detail::DataTextWithoutLineFeeds(*data);
        CBuffer bytes;
        // Text that is empty or does not decode stays in the tree as it is and is not counted.
        if (base64.empty() || !Base64Decode(base64, bytes)) {
            continue;
        }
        std::string().swap(base64);
        held += Hold(*data, std::move(bytes)) ? 1 : 0;
    }
    return held;
}

bool CResourceDataStash::Restore() {
    bool restored = true;
    for (Held& held : m_held) {
        if (!held.data) {
            continue;
        }
        std::u16string text = Base64Lines(held.bytes.GetData(), held.bytes.GetLength());
        // AddContent stands before "&& restored", so one failure does not keep the remaining
        // elements from getting their text. Empty text adds nothing and counts as success.
        restored = (text.empty() || held.data->AddContent(text) != nullptr) && restored;
        held.bytes.Free();
    }
    m_held.clear();
    m_index.clear();
    return restored;
}

const CBuffer* CResourceDataStash::Find(const CXMLElement* data) const {
    auto found = m_index.find(data);
    // The result points into a vector, so a later Hold, Restore or Rebind can invalidate it.
    return found == m_index.end() ? nullptr : &m_held[found->second].bytes;
}

void CResourceDataStash::Forget(const CXMLElement* data) {
    auto found = m_index.find(data);
    if (found != m_index.end()) {
        Held& held = m_held[found->second];
        // The slot stays, emptied, because the index stores positions: with three held, erasing
        // slot 1 would shift slot 2 and leave its entry past the end. Restore skips slots whose
        // element is null.
        held.data = nullptr;
        held.bytes.Free();
        m_index.erase(found);
    }
}

void CResourceDataStash::Rebind(const CXMLElement& from, CXMLElement& to) {
    // Whatever has no counterpart in the copy is dropped: it has nowhere to go back to.
    // The resources of both are walked side by side, each once.
    std::vector<Held> rebound;
    std::unordered_map<const CXMLElement*, size_t> index;
    auto nextResource = [](const CXMLNode* node) -> const CXMLNode* {
        while (node && !(node->AsElement() && node->AsElement()->IsNamed(u"resource"))) {
            node = node->GetNext();
        }
        return node;
    };
    const CXMLNode* original = nextResource(from.GetFirstChild());
    const CXMLNode* copy = nextResource(to.GetFirstChild());
    // Pairs resources by position. With resources 1 and 3 held and a copy of only two, the first
    // one's bytes move to slot 0, the second has nothing to move, and the third's are dropped when
    // m_held is replaced.
    for (; original && copy;
         original = nextResource(original->GetNext()), copy = nextResource(copy->GetNext())) {
        const CXMLElement* data = original->AsElement()->FindChild(u"data");
        CXMLElement* copyData = const_cast<CXMLElement*>(copy->AsElement())->FindChild(u"data");
        auto found = data ? m_index.find(data) : m_index.end();
        if (found == m_index.end() || !copyData || index.count(copyData)) {
            continue;
        }
        index.emplace(copyData, rebound.size());
        rebound.push_back({copyData, std::move(m_held[found->second].bytes)});
    }
    m_held = std::move(rebound);
    m_index = std::move(index);
}

bool CNotePage::Take(CXMLElement& content) {
    // The usual content is one text or CDATA node, converted where it lies; anything else is
    // gathered first.
    const CXMLNodeList& children = content.GetChildren();
    // An empty content has null at both ends, so it takes the gathering path and gives an empty
    // page, not a failure.
    const CXMLNode* only = children.GetFirst() == children.GetLast() ? children.GetFirst() : nullptr;
    const CXMLCData* cdata = only ? only->AsCData() : nullptr;
    const CXMLContent* plain = only ? only->AsContent() : nullptr;
    CBuffer gathered;
    std::u16string_view text;
    if (cdata) {
        text = cdata->GetText();
    } else if (plain) {
        text = plain->GetText();
    } else {
        content.GetAllText(gathered);
        text = gathered.GetTextView();
    }
    CBuffer html;
    // The view looks into the node or into gathered, so both must stay until this conversion is
    // done. Failing here leaves the content and the page held so far unchanged.
    if (!text.empty() && Utf16ToUtf8(text.data(), uint32_t(text.size()), html) == 0) {
        return false;
    }
    gathered.Free();
    m_content = &content;
    m_wasCData = cdata != nullptr;
    Free();
    m_html = std::move(html);
    content.ClearChildren();
    return true;
}

void CNotePage::Pack() {
    const uint32_t length = m_html.GetLength();
    if (length == 0 || IsPacked()) {
        return;
    }
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) {
        return;
    }
    // Written in pieces into a buffer that grows by a quarter, so packing never needs room for
    // a second page beside the first.
    CBuffer packed;
    uint8_t piece[16 * 1024];
    stream.next_in = m_html.GetData();
    stream.avail_in = length;
    int result = Z_OK;
    // Z_OK means the piece filled up before the end: 40,000 packed bytes come as 16,384, 16,384
    // and 7,232, the last with Z_STREAM_END.
    while (result == Z_OK) {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        result = deflate(&stream, Z_FINISH);
        uint32_t made = uint32_t(sizeof piece - stream.avail_out);
        if ((result == Z_OK || result == Z_STREAM_END) && !packed.Append(piece, made)) {
            result = Z_MEM_ERROR;
        }
    }
    deflateEnd(&stream);
    // On any failure m_html is still whole, so the page simply stays unpacked.
    if (result != Z_STREAM_END) {
        return;
    }
    m_packed = std::move(packed);
    m_packedFrom = length;
    m_html.Free();
}

void CNotePage::Restore() {
    if (IsPacked()) {
        // zlib's uncompress needs the room given by the caller: this goes in as the capacity and
        // comes back as the bytes written, which must match the length noted by Pack.
        uLongf unpacked = m_packedFrom;
        if (!m_html.SetLength(m_packedFrom) ||
            uncompress(m_html.GetData(), &unpacked, m_packed.GetData(), m_packed.GetLength()) !=
                Z_OK ||
            unpacked != m_packedFrom) {
            m_html.Free(); // for want of memory the note keeps an empty content
        }
        m_packed.Free();
        m_packedFrom = 0;
    }
    std::u16string text;
    Utf8ToString(m_html.GetData(), m_html.GetLength(), text);
    m_html.Free();
    if (!m_content || text.empty()) {
        return;
    }
    // "]]>" would end a CDATA section early, so a page containing it goes back as plain content
    // even if it came from CDATA.
    if (m_wasCData && text.find(u"]]>") == std::u16string::npos) {
        m_content->AddCData(text);
    } else {
        m_content->AddContent(text);
    }
}

namespace detail {

std::string DataTextWithoutLineFeeds(const CXMLElement& data) {
    size_t size = 0;
    for (const CXMLNode* child : data.GetChildren()) {
        if (const CXMLContent* text = child->AsContent()) {
            size += text->GetText().size();
        }
    }
    std::string ascii(size, '\0');
    size_t out = 0;
    for (const CXMLNode* child : data.GetChildren()) {
        const CXMLContent* text = child->AsContent();
        if (!text) {
            continue;
        }
        for (char16_t ch : text->GetText()) {
            if (ch >= 0x80) {
                std::u16string all;
                data.GetText(all);
                std::erase(all, u'\n');
                return Utf16ToUtf8(all);
            }
            // A line feed is written too, but out does not advance, so the next character
            // overwrites it. For "AB\nC" the C lands at index 2 and the final resize to 3 leaves
            // "ABC".
            ascii[out] = char(ch);
            out += ch != u'\n';
        }
    }
    ascii.resize(out);
    return ascii;
}

// An element without children passes too; HoldNote sorts that case out by its empty text.
bool IsPlainDataText(const CXMLElement& data) {
    for (const CXMLNode* child : data.GetChildren()) {
        if (!child->AsContent()) {
            return false;
        }
    }
    return true;
}

} // namespace detail
