// CXMLTextNode: the UTF-16 body shared by character data, CDATA sections, comments and
// document type declarations.
#pragma once

#include "base/Buffer.h"
#include "xml/XMLArena.h"
#include "xml/XMLNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

class CXMLTextNode : public CXMLNode {
public:
    std::u16string_view GetText() const {
        return m_inline ? std::u16string_view(m_inline, m_inlineLength) : m_text.GetTextView();
    }
    // The body as a UTF-16 text buffer (callers may append to it in place).
    CBuffer& GetBuffer() {
        MoveToBuffer();
        return m_text;
    }
    const CBuffer& GetBuffer() const {
        const_cast<CXMLTextNode*>(this)->MoveToBuffer();
        return m_text;
    }
    // false (text unchanged) when memory runs out.
    bool SetText(std::u16string_view text) {
        if (!m_text.SetText(text)) {
            return false;
        }
        m_inline = nullptr;
        return true;
    }
    bool AppendText(std::u16string_view text) { return MoveToBuffer() && m_text.AppendText(text); }

    // A new node of kind T holding text, node and text in one block taken from the arena, or
    // from the heap when arena is null; null when memory runs out. The text moves to a separate
    // buffer the first time it is changed or its buffer is asked for.
    template <class T> static T* NewWithText(std::u16string_view text, CXMLArena* arena = nullptr) {
        static_assert(sizeof(T) == sizeof(CXMLTextNode));
        if (text.size() >= UINT32_MAX) {
            return nullptr;
        }
        size_t size = sizeof(T) + (text.size() + 1) * sizeof(char16_t);
        void* block = arena ? arena->Allocate(size) : std::malloc(size);
        if (block == nullptr) {
            return nullptr;
        }
        T* node = ::new (block) T();
        char16_t* body = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(T));
        if (!text.empty()) {
            std::memcpy(body, text.data(), text.size() * sizeof(char16_t));
        }
        body[text.size()] = 0;
        node->m_inline = body;
        node->m_inlineLength = uint32_t(text.size());
        node->m_blockChars = uint32_t(text.size() + 1);
        if (arena != nullptr) {
            arena->Adopt(node);
        }
        return node;
    }

protected:
    CXMLTextNode() = default;
    // Every text kind has this size (none adds members), so the block size is known here.
    size_t GetBlockSize() const override {
        return sizeof(CXMLTextNode) + m_blockChars * sizeof(char16_t);
    }

private:
    // Copies text kept in the node's own block into m_text; false (nothing changed) when
    // memory runs out.
    bool MoveToBuffer() {
        if (m_inline != nullptr) {
            if (!m_text.SetText(std::u16string_view(m_inline, m_inlineLength))) {
                return false;
            }
            m_inline = nullptr;
        }
        return true;
    }

    CBuffer m_text;
    // The text when it sits behind the node in the same block (NewWithText); null otherwise.
    const char16_t* m_inline = nullptr;
    uint32_t m_inlineLength = 0;
    // Code units (with the NUL) kept behind the node in its block, moved or not; 0 for none.
    uint32_t m_blockChars = 0;
};
