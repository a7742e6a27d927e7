// Resource data held as decoded bytes while a clipped note is converted or its export text is
// checked: the base64 text of a resource is a third longer than its bytes and takes two bytes a
// character in the note tree, so the bytes cost less than a quarter of the text.
#pragma once

#include "base/Buffer.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CXMLElement;

class CResourceDataStash {
public:
    CResourceDataStash() = default;
    // Puts back whatever is still held.
    ~CResourceDataStash() { Restore(); }
    CResourceDataStash(const CResourceDataStash&) = delete;
    CResourceDataStash& operator=(const CResourceDataStash&) = delete;

    // Keeps the decoded bytes of data, a resource's data element, and removes its text. Only a
    // data element of plain character data is taken; false (nothing done) for any other.
    bool Hold(CXMLElement& data, CBuffer&& bytes);
    // Decodes each resource's data of the note (text without line feeds) and holds it; data that
    // does not decode stays as it is. The number of data elements held.
    uint32_t HoldNote(CXMLElement& note);
    // Writes every held data element back as base64 lines, in the order held, and forgets them.
    // False when one could not be written back for want of memory (that element stays empty).
    bool Restore();
    bool IsEmpty() const { return m_held.empty(); }

    // The bytes held for data, or null.
    const CBuffer* Find(const CXMLElement* data) const;
    // Drops what is held for data (an element about to be deleted); nothing is written back.
    void Forget(const CXMLElement* data);
    // Moves what is held for the data elements of from's resources to the data elements of the
    // same resources of to, a copy of from made while they were held.
    void Rebind(const CXMLElement& from, CXMLElement& to);

private:
    struct Held {
        CXMLElement* data; // null once forgotten
        CBuffer bytes;
    };
    std::vector<Held> m_held;
    // Where each data element's bytes are in m_held: a clip may carry thousands of resources.
    std::unordered_map<const CXMLElement*, size_t> m_index;
};

// The page of a note as UTF-8, taken out of its content element so that the tree does not hold
// its UTF-16 text while the page is converted; Restore puts it back for a note that fails.
class CNotePage {
public:
    // Takes the text of content (UTF-8) and removes the children of content; false (content
    // left as it was) when memory runs out.
    bool Take(CXMLElement& content);
    // Makes content, a copy of the element taken from, the one Restore writes to.
    void Rebind(CXMLElement& content) { m_content = &content; }
    const char* GetData() const { return reinterpret_cast<const char*>(m_html.GetData()); }
    int32_t GetLength() const { return int32_t(m_html.GetLength()); }
    void Free() {
        m_html.Free();
        m_packed.Free();
        m_packedFrom = 0;
    }
    // Packs the page with zlib's fastest setting, for the time it is only kept to be put back
    // (the clean-up's tree of a large page is many times its size); Restore unpacks it.
    // GetData is null afterwards. The page stays as it is when it cannot be packed.
    void Pack();
    bool IsPacked() const { return m_packedFrom != 0; }
    // The page back as the content's text, a single CDATA section if it was one, and freed.
    void Restore();

private:
    CXMLElement* m_content = nullptr;
    CBuffer m_html;
    CBuffer m_packed;
    uint32_t m_packedFrom = 0; // length of the page before packing; 0 when not packed
    bool m_wasCData = false;
};

namespace detail {

// The character data of a data element without its line feeds, as 8-bit text; empty when it has
// no text. Text outside ASCII is converted as it stands (and will not decode).
std::string DataTextWithoutLineFeeds(const CXMLElement& data);
// True when every child of data is character data (no CDATA section, comment or element).
bool IsPlainDataText(const CXMLElement& data);

} // namespace detail
