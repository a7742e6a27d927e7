// CComBSTR: an automation string, UTF-16 text that may also be null. Most readers treat null
// like empty; callers that must tell them apart (a null option against "") ask IsNull.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class CComBSTR {
public:
    // Null.
    CComBSTR() = default;
    // A null pointer gives null; anything else, that text.
    CComBSTR(const char16_t* text) : m_null(text == nullptr) {
        if (text != nullptr) {
            m_text = text;
        }
    }
    CComBSTR(std::u16string text) : m_text(std::move(text)), m_null(false) {}
    CComBSTR(std::u16string_view text) : m_text(text), m_null(false) {}

    bool IsNull() const { return m_null; }
    // The text; empty for null.
    const std::u16string& Text() const { return m_text; }
    uint32_t Length() const { return uint32_t(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }

    // Makes it null again.
    void Empty() {
        m_text.clear();
        m_null = true;
    }
    // Hands the text over and leaves null.
    std::u16string Detach() {
        m_null = true;
        return std::exchange(m_text, {});
    }

    // Null and "" are different strings even though both have no characters.
    friend bool operator==(const CComBSTR& a, const CComBSTR& b) {
        return a.m_null == b.m_null && a.m_text == b.m_text;
    }

private:
    std::u16string m_text;
    bool m_null = true;
};

// The character count; 0 for null.
inline uint32_t SysStringLen(const CComBSTR& text) {
    return text.Length();
}
