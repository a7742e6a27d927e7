// Resource data between its base64 text in the note tree and the bytes it stands for.
#include "clip/ResourceData.h"

#include "base/Base64.h"
#include "base/Utf8.h"
#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLElement.h"

#include <zlib.h>

namespace {

constexpr char16_t kAlphabet[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kLineBytes = 57; // 76 characters

char16_t* EncodeGroup(const uint8_t* in, uint32_t count, char16_t* out) {
    uint32_t value = uint32_t(in[0]) << 16;
    if (count > 1) {
        value |= uint32_t(in[1]) << 8;
    }
    if (count > 2) {
        value |= in[2];
    }
    *out++ = kAlphabet[(value >> 18) & 63];
    *out++ = kAlphabet[(value >> 12) & 63];
    *out++ = count > 1 ? kAlphabet[(value >> 6) & 63] : u'=';
    *out++ = count > 2 ? kAlphabet[value & 63] : u'=';
    return out;
}

} // namespace

std::u16string Base64Lines(const uint8_t* bytes, uint32_t count) {
    const uint64_t lines = (uint64_t(count) + kLineBytes - 1) / kLineBytes;
    std::u16string text(size_t((uint64_t(count) + 2) / 3 * 4 + lines), u'\0');
    char16_t* out = text.data();
    uint32_t at = 0;
    while (at < count) {
        const uint32_t end = count - at > kLineBytes ? at + kLineBytes : count;
        for (; at + 3 <= end; at += 3) {
            out = EncodeGroup(bytes + at, 3, out);
        }
        if (at < end) {
            out = EncodeGroup(bytes + at, end - at, out);
            at = end;
        }
        *out++ = u'\n';
    }
    return text;
}

bool CResourceDataStash::Hold(CXMLElement& data, CBuffer&& bytes) {
    if (!detail::IsPlainDataText(data)) {
        return false;
    }
    m_held.push_back({&data, std::move(bytes)});
    data.ClearChildren();
    return true;
}

uint32_t CResourceDataStash::HoldNote(CXMLElement& note) {
    uint32_t held = 0;
    for (uint32_t i = 0;; ++i) {
        CXMLElement* resource = note.FindChild(u"resource", i);
        if (!resource) {
            break;
        }
        CXMLElement* data = resource->FindChild(u"data");
        if (!data || !detail::IsPlainDataText(*data)) {
            continue;
        }
        std::string base64 = detail::DataTextWithoutLineFeeds(*data);
        CBuffer bytes;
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
        std::u16string text = Base64Lines(held.bytes.GetData(), held.bytes.GetLength());
        restored = (text.empty() || held.data->AddContent(text) != nullptr) && restored;
        held.bytes.Free();
    }
    m_held.clear();
    return restored;
}

const CBuffer* CResourceDataStash::Find(const CXMLElement* data) const {
    for (const Held& held : m_held) {
        if (held.data == data) {
            return &held.bytes;
        }
    }
    return nullptr;
}

void CResourceDataStash::Forget(const CXMLElement* data) {
    std::erase_if(m_held, [data](const Held& held) { return held.data == data; });
}

void CResourceDataStash::Rebind(const CXMLElement& from, CXMLElement& to) {
    // Whatever has no counterpart in the copy is dropped: it has nowhere to go back to.
    std::vector<Held> rebound;
    for (uint32_t i = 0;; ++i) {
        const CXMLElement* original = from.FindChild(u"resource", i);
        CXMLElement* copy = to.FindChild(u"resource", i);
        if (!original || !copy) {
            break;
        }
        const CXMLElement* data = original->FindChild(u"data");
        CXMLElement* copyData = copy->FindChild(u"data");
        for (Held& held : m_held) {
            if (data && copyData && held.data == data) {
                rebound.push_back({copyData, std::move(held.bytes)});
                held.data = nullptr;
            }
        }
    }
    m_held = std::move(rebound);
}

void CNotePage::Take(CXMLElement& content) {
    m_content = &content;
    const CXMLNodeList& children = content.GetChildren();
    m_wasCData = children.GetFirst() && children.GetFirst() == children.GetLast() &&
                 children.GetFirst()->AsCData();
    CBuffer text;
    content.GetAllText(text);
    m_html.Free();
    Utf16ToUtf8(text.GetText(), text.GetCharCount(), m_html);
    text.Free();
    content.ClearChildren();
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
    if (result != Z_STREAM_END) {
        return;
    }
    m_packed = std::move(packed);
    m_packedFrom = length;
    m_html.Free();
}

void CNotePage::Restore() {
    if (IsPacked()) {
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
            ascii[out] = char(ch);
            out += ch != u'\n';
        }
    }
    ascii.resize(out);
    return ascii;
}

bool IsPlainDataText(const CXMLElement& data) {
    for (const CXMLNode* child : data.GetChildren()) {
        if (!child->AsContent()) {
            return false;
        }
    }
    return true;
}

} // namespace detail
