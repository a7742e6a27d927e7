// CXMLTextNode: the UTF-16 body shared by character data, CDATA sections, comments and
// document type declarations.
#pragma once

#include "base/Buffer.h"
#include "xml/XMLNode.h"

#include <string_view>

class CXMLTextNode : public CXMLNode {
public:
    std::u16string_view GetText() const { return m_text.GetTextView(); }
    // The body as a UTF-16 text buffer (callers may append to it in place).
    CBuffer& GetBuffer() { return m_text; }
    const CBuffer& GetBuffer() const { return m_text; }
    // false (text unchanged) when memory runs out.
    bool SetText(std::u16string_view text) { return m_text.SetText(text); }
    bool AppendText(std::u16string_view text) { return m_text.AppendText(text); }

protected:
    CXMLTextNode() = default;
    CBuffer m_text;
};
