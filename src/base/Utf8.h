// UTF-8 <-> UTF-16 conversions. Text inside the program is UTF-16; every byte interface is UTF-8.
// Surrogate pairs travel end to end as 4-byte sequences; a lone surrogate, U+FFFE and U+FFFF
// encode as "?" and are refused when decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CBuffer;

// Writes the UTF-8 form of one code unit (1 to 3 bytes) to out; a surrogate, 0xFFFE or 0xFFFF
// writes "?". Returns the byte count.
uint32_t EncodeUtf8Char(char16_t ch, uint8_t* out);

// Decodes one sequence: returns its length (1 to 6), 0 when invalid or incomplete. Overlong forms
// are accepted; the value keeps its low 16 bits.
uint32_t DecodeUtf8Char(const uint8_t* bytes, uint32_t available, char16_t* out);

// The UTF-8 byte count Utf16ToUtf8 produces for the text; 0 for empty text.
uint32_t Utf8Length(const char16_t* text, uint32_t count);

// Appends the UTF-8 form of the text; returns the bytes appended, 0 for empty text or when the
// buffer cannot grow (nothing appended then).
uint32_t Utf16ToUtf8(const char16_t* text, uint32_t count, CBuffer& out);
inline uint32_t Utf16ToUtf8(std::u16string_view text, CBuffer& out) {
    return Utf16ToUtf8(text.data(), uint32_t(text.size()), out);
}
std::string Utf16ToUtf8(std::u16string_view text);

// Writes into a block of limit bytes. A character that would cross the limit ends the
// conversion: the result is then the bytes written if converted is given, else 0. converted
// receives the code units consumed.
uint32_t Utf16ToUtf8Fixed(const char16_t* text, uint32_t count, uint8_t* out, uint32_t limit,
                          uint32_t* converted);

// Appends the decoded code units; returns their number, 0 for empty input or when a sequence
// is invalid or decodes to a surrogate, 0xFFFE or 0xFFFF (the units before it stay appended).
uint32_t Utf8ToUtf16(const uint8_t* bytes, uint32_t count, CBuffer& out);
// As Utf8ToUtf16, then drops NULs at the end of the text and keeps a hidden NUL after it.
uint32_t Utf8ToUtf16Nul(const uint8_t* bytes, uint32_t count, CBuffer& out);
// As Utf8ToUtf16 into a string; a decoded NUL also ends the conversion (it is counted, not
// appended).
uint32_t Utf8ToString(const uint8_t* bytes, uint32_t count, std::u16string& out);
inline uint32_t Utf8ToString(std::string_view bytes, std::u16string& out) {
    return Utf8ToString(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                        out);
}
// Convenience for callers that treat invalid input as empty: the decoded text, or empty.
std::u16string Utf8ToUtf16(std::string_view bytes);
