// CXMLDocument: an XML tree (prolog and root element) with the outcome of its last load.
#pragma once

#include "xml/XMLCodes.h"
#include "xml/XMLElement.h"
#include "xml/XMLNodeList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CXMLParser;

class CBuffer;
class CXMLArena;
class CXMLDocumentLoader;

class CXMLDocument {
public:
    // Empty prolog, no root, error 0, empty error text, line 1.
    CXMLDocument() = default;
    // Takes ownership of root (may be null).
    explicit CXMLDocument(CXMLElement* root) : m_root(root) {}
    ~CXMLDocument();
    CXMLDocument(const CXMLDocument&) = delete;
    CXMLDocument& operator=(const CXMLDocument&) = delete;

    // Clears the prolog and the error state and sets a new root of that name; null (and no
    // root) when the name fails IsXmlName or memory runs out.
    CXMLElement* Create(std::u16string_view rootName);
    // Deletes the prolog, the root and the error state.
    void Reset();

    CXMLElement* GetRoot() const { return m_root; }
    // Deletes the previous root and takes the new one (may be null).
    void SetRoot(CXMLElement* root);
    // Hands the root to the caller; the document is left without one.
    CXMLElement* DetachRoot();
    bool RootIs(std::u16string_view name) const { return m_root && m_root->IsNamed(name); }
    // false without a root or without the attribute.
    bool GetRootAttribute(std::u16string_view name, std::u16string& value) const;
    // AddAttribute on the root (an existing attribute is not replaced); null without a root.
    CXMLAttribute* SetRootAttribute(std::u16string_view name, std::u16string_view value);
    // FindChild on the root; null without a root.
    CXMLElement* FindRootChild(std::u16string_view name, uint32_t index = 0) const;

    CXMLNodeList& GetProlog() { return m_prolog; }
    const CXMLNodeList& GetProlog() const { return m_prolog; }

    // Parse UTF-8 bytes or UTF-16 code units into this document (replacing what it held) with
    // the load options (XMLCodes.h). loader null means a standard CXMLDocumentLoader with the
    // options. True when the whole text was accepted and the tree is complete; false with the
    // error code, text and line set otherwise. Empty input fails with INVALID_DOC.
    bool LoadUTF8(const uint8_t* bytes, uint32_t count, uint32_t options = 0,
                  CXMLDocumentLoader* loader = nullptr);
    bool LoadUTF8(std::string_view bytes, uint32_t options = 0,
                  CXMLDocumentLoader* loader = nullptr);
    // The buffer holds UTF-8 bytes.
    bool LoadUTF8(const CBuffer& bytes, uint32_t options = 0, CXMLDocumentLoader* loader = nullptr);
    // The same with feed handing the input to the parser itself (a reader that feeds part of
    // it elsewhere); feed returns false when the parser refused what it was given.
    bool LoadFed(uint32_t options, CXMLDocumentLoader* loader,
                 const std::function<bool(CXMLParser& parser)>& feed);
    bool LoadUTF16(const char16_t* text, uint32_t count, uint32_t options = 0,
                   CXMLDocumentLoader* loader = nullptr);
    bool LoadUTF16(std::u16string_view text, uint32_t options = 0,
                   CXMLDocumentLoader* loader = nullptr);
    // The buffer holds UTF-16 text.
    bool LoadUTF16(const CBuffer& text, uint32_t options = 0, CXMLDocumentLoader* loader = nullptr);

    // Appends the prolog and the root as UTF-8 to out with the write flags; true (false only
    // when out cannot grow). Any XML declaration or DOCTYPE line is the caller's to put in out
    // first.
    bool SaveUTF8(CBuffer& out, uint32_t flags = 0) const;
    // The same as UTF-16 text appended to out.
    bool SaveUTF16(CBuffer& out, uint32_t flags = 0) const;

    // The outcome of the last load: an XMLError code, its text, and the line reached (1 before
    // any load).
    int32_t GetErrorCode() const { return m_errorCode; }
    const std::u16string& GetErrorText() const { return m_errorText; }
    int32_t GetLine() const { return m_line; }
    // Records an error (a later error replaces an earlier one); used by loaders.
    void SetError(int32_t code, std::u16string_view text);
    void AddLine();
    // The arena that nodes of the current load are taken from, made on first use; null when
    // memory runs out. Each load starts a new one; nodes from an earlier load keep theirs.
    CXMLArena* GetLoadArena();

private:
    // The tree is freed before the arena reference is given up, so its nodes hand theirs back
    // in one update and the arena's blocks go at once.
    void ReleaseArena();

    CXMLArena* m_arena = nullptr;
    CXMLNodeList m_prolog;
    CXMLElement* m_root = nullptr;
    int32_t m_errorCode = XML_ERROR_NONE;
    std::u16string m_errorText;
    int32_t m_line = 1;
    // The size of the text of the last load, as the first guess of what saving writes.
    uint32_t m_loadedBytes = 0;
};
