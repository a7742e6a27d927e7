// CXMLDocument: building, loading through the parser and saving as UTF-8.
#include "xml/XMLDocument.h"

#include "base/Buffer.h"
#include "xml/XMLArena.h"
#include "xml/XMLDocumentLoader.h"
#include "xml/XMLName.h"
#include "xml/XMLParser.h"
#include "xml/XMLWriter.h"

#include <climits>
#include <new>

// Turns text into a tree and back, and keeps the outcome of each load. The UTF-8, UTF-16 and
// LoadFed entry points meet in one Load template: it resets the document, binds a loader to it,
// lets feed run the parser, then checks what was built. Loader events put nodes and errors
// straight into the document, so a failed load can leave a partial tree beside its error code.
// Teardown deletes the tree first and gives up the arena reference last.
CXMLDocument::~CXMLDocument() {
    m_prolog.ClearChildren();
    SetRoot(nullptr);
    ReleaseArena();
}

void CXMLDocument::ReleaseArena() {
    if (m_arena != nullptr) {
        m_arena->ReleaseOwner();
        m_arena = nullptr;
    }
}

CXMLArena* CXMLDocument::GetLoadArena() {
    if (m_arena == nullptr) {
        m_arena = CXMLArena::Create();
    }
    return m_arena;
}

void CXMLDocument::Reset() {
    m_prolog.ClearChildren();
    SetRoot(nullptr);
    ReleaseArena();
    m_errorCode = XML_ERROR_NONE;
    m_errorText.clear();
    m_line = 1;
    // Zero tells SaveUTF8 that there is no size to guess from, as for a tree built by hand.
    m_loadedBytes = 0;
}

CXMLElement* CXMLDocument::Create(std::u16string_view rootName) {
    // The old tree goes before rootName is read: a bad name still empties the document, and
    // rootName must not be a view into the old tree.
    Reset();
    if (IsXmlName(rootName)) {
        m_root = new (std::nothrow) CXMLElement(rootName);
    }
    return m_root;
}

void CXMLDocument::SetRoot(CXMLElement* root) {
    // Setting the current root again must not delete it.
    if (root != m_root) {
        delete m_root;
        m_root = root;
    }
}

CXMLElement* CXMLDocument::DetachRoot() {
    CXMLElement* root = m_root;
    m_root = nullptr;
    return root;
}

bool CXMLDocument::GetRootAttribute(std::u16string_view name, std::u16string& value) const {
    return m_root != nullptr && m_root->GetAttribute(name, value);
}

CXMLAttribute* CXMLDocument::SetRootAttribute(std::u16string_view name, std::u16string_view value) {
    return m_root ? m_root->AddAttribute(name, value) : nullptr;
}

CXMLElement* CXMLDocument::FindRootChild(std::u16string_view name, uint32_t index) const {
    return m_root ? m_root->FindChild(name, index) : nullptr;
}

void CXMLDocument::SetError(int32_t code, std::u16string_view text) {
    m_errorCode = code;
    m_errorText.assign(text);
}

void CXMLDocument::AddLine() {
    if (m_line < INT32_MAX) {
        ++m_line;
    }
}

namespace {

// Runs one load: the parser over the input, then the checks on what was built.
template <class Feed>
bool Load(CXMLDocument& document, uint32_t options, CXMLDocumentLoader* loader, Feed feed) {
    document.Reset();
    CXMLDocumentLoader standard(document, options);
    if (loader == nullptr) {
        loader = &standard;
    }
    loader->Begin(document);
    CXMLParser parser(loader, options);
    bool fed = feed(parser);
    // Text is held back until the next markup, so text at the very end needs this last push into
    // the tree.
    if (!loader->Flush()) {
        return false;
    }
    if (!fed) {
        // An error recorded during feeding is more exact than this general one and is kept.
        if (document.GetErrorCode() == XML_ERROR_NONE) {
            document.SetError(XML_ERROR_UNEXPECTED_CHAR, parser.GetCurrentText());
        }
        return false;
    }
    if (document.GetRoot() == nullptr) {
        document.SetError(XML_ERROR_INVALID_DOC, u"no root element");
        return false;
    }
    const std::vector<CXMLElement*>& open = loader->GetOpenElements();
    if (open.empty()) {
        // No open elements is not yet success: under GO_ON_MISMATCH a wrong end tag was recorded
        // and parsing went on.
        return document.GetErrorCode() == XML_ERROR_NONE;
    }
    std::u16string names;
    for (const CXMLElement* element : open) {
        if (!names.empty()) {
            names += u' ';
        }
        names += u'/';
        names += element->GetName();
    }
    // With b still open inside a, the text is "/a /b".
    document.SetError(XML_ERROR_INCOMPLETE_DOC, names);
    return false;
}

} // namespace

bool CXMLDocument::LoadFed(uint32_t options, CXMLDocumentLoader* loader,
                           const std::function<bool(CXMLParser& parser)>& feed) {
    // No size is known here, so m_loadedBytes stays 0 from the reset inside Load.
    return Load(*this, options, loader, feed);
}

bool CXMLDocument::LoadUTF8(const uint8_t* bytes, uint32_t count, uint32_t options,
                            CXMLDocumentLoader* loader) {
    bool loaded = Load(*this, options, loader,
                       [&](CXMLParser& parser) { return parser.FeedUTF8(bytes, count); });
    // Set after Load, whose reset would clear it; a failed load sets it too.
    m_loadedBytes = count;
    return loaded;
}

bool CXMLDocument::LoadUTF8(std::string_view bytes, uint32_t options, CXMLDocumentLoader* loader) {
    // Tested before the cast below would cut the length to 32 bits; the reset drops the old tree
    // as in other failed loads.
    if (bytes.size() > UINT32_MAX) {
        Reset();
        SetError(XML_ERROR_NO_MEMORY, u"document too large");
        return false;
    }
    return LoadUTF8(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), options,
                    loader);
}

bool CXMLDocument::LoadUTF8(const CBuffer& bytes, uint32_t options, CXMLDocumentLoader* loader) {
    return LoadUTF8(bytes.GetData(), bytes.GetLength(), options, loader);
}

bool CXMLDocument::LoadUTF16(const char16_t* text, uint32_t count, uint32_t options,
                             CXMLDocumentLoader* loader) {
    bool loaded = Load(*this, options, loader,
                       [&](CXMLParser& parser) { return parser.FeedUTF16(text, count); });
    // Counts code units, not bytes: near the UTF-8 size for mostly ASCII text, short of it
    // otherwise.
    m_loadedBytes = count;
    return loaded;
}

bool CXMLDocument::LoadUTF16(std::u16string_view text, uint32_t options,
                             CXMLDocumentLoader* loader) {
    if (text.size() > UINT32_MAX) {
        Reset();
        SetError(XML_ERROR_NO_MEMORY, u"document too large");
        return false;
    }
    return LoadUTF16(text.data(), uint32_t(text.size()), options, loader);
}

bool CXMLDocument::LoadUTF16(const CBuffer& text, uint32_t options, CXMLDocumentLoader* loader) {
    return LoadUTF16(reinterpret_cast<const char16_t*>(text.GetData()), text.GetCharCount(),
                     options, loader);
}

bool CXMLDocument::SaveUTF16(CBuffer& out, uint32_t flags) const {
    bool atLineStart = m_prolog.WriteToBuffer(out, flags, 0);
    if (m_root != nullptr) {
        // The prolog writer reports whether it ended at a line start; the root gets that as its
        // flag, set or cleared, whatever the caller passed.
        m_root->WriteToBuffer(out,
                              atLineStart ? flags | XML_WRITE_AT_LINE_START
                                          : flags & ~uint32_t(XML_WRITE_AT_LINE_START),
                              0);
    }
    return true;
}

bool CXMLDocument::SaveUTF8(CBuffer& out, uint32_t flags) const {
    // A loaded document saves to about the size it was read from: room for that at once
    // spares the output the copies of growing step by step. Only a hint; nothing fails here.
    uint64_t expected = uint64_t(m_loadedBytes) + m_loadedBytes / 8;
    // The 64-bit sum cannot wrap: 8000 loaded bytes expect 9000, while 4000000000 expect
    // 4500000000, past 32 bits, and reserve nothing.
    if (expected != 0 && expected <= UINT32_MAX &&
        out.GetCapacity() - out.GetLength() < m_loadedBytes) {
        out.Reserve(uint32_t(expected));
    }
    return detail::WriteDocumentUtf8(m_prolog, m_root, out, flags);
}
