// CBuffer: the growable byte block behind every message, document and attachment; it doubles
// as a UTF-16 text buffer that keeps a hidden NUL after the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CBuffer {
public:
    CBuffer() = default;
    ~CBuffer();
    CBuffer(CBuffer&& other) noexcept;
    CBuffer& operator=(CBuffer&& other) noexcept;
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Appends count bytes; false (buffer unchanged) when it cannot grow. A count of 0 is true.
    bool Append(const void* bytes, uint32_t count);
    // Replaces the contents; false (buffer unchanged) when it cannot grow.
    bool Assign(const void* bytes, uint32_t count);
    bool Assign(const CBuffer& other);
    // Length 0; the block stays allocated.
    void Clear() { m_length = 0; }
    // Releases the block; capacity and length 0.
    void Free();

    uint8_t* GetData() { return m_data; }
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetLength() const { return m_length; }
    uint32_t GetCapacity() const { return m_capacity; }

    // Makes room for n more bytes by the growth rule; false (unchanged) when it cannot.
    bool Reserve(uint32_t n);
    // Sets the length within the capacity, growing first when needed; false when it cannot grow.
    bool SetLength(uint32_t length);

    // Text operations: the length counts bytes and stays even; a NUL code unit follows the text.
    // Replaces the contents with the text; false when the buffer cannot grow.
    bool SetText(std::u16string_view text);
    // Appends count code units (all of a NUL-terminated text when count < 0); false when it
    // cannot grow.
    bool AppendText(const char16_t* text, int32_t count = -1);
    bool AppendText(std::u16string_view text);
    // Length 0 with a NUL at the start.
    void ClearText();
    // The text, NUL-terminated; an empty text (never null) when the length is 0.
    const char16_t* GetText() const;
    std::u16string_view GetTextView() const { return {GetText(), GetCharCount()}; }
    uint32_t GetCharCount() const { return m_length / 2; }
    // Replaces every occurrence of find, left to right without rescanning the replacement;
    // returns the count, 0 when find is empty or longer than the text or the buffer cannot grow.
    uint32_t Replace(std::u16string_view find, std::u16string_view replacement);

    // The capacity the growth rule gives for n more bytes, 0 when it would not fit 32 bits.
    static uint32_t GrownCapacity(uint32_t capacity, uint32_t length, uint32_t n);

private:
    bool Realloc(uint32_t capacity);
    bool TerminateText();

    uint8_t* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
};
