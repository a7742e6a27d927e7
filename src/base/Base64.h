// Base64 decoding of attachment data (standard alphabet, strict padding, no white space), and
// encoding in the line layout clients send it in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CBuffer;

// Appends the decoded bytes to out and returns their number. Returns 0 and leaves out as it was
// when the text is empty, its length is not a multiple of 4, a character is outside the alphabet
// (white space and line breaks included), "=" stands anywhere but as one or two final padding
// characters, or the buffer cannot grow; the last error then says which (ERROR_INVALID_DATA,
// ERROR_NOT_ENOUGH_MEMORY). A length of -1 means the text is NUL-terminated.
uint32_t Base64Decode(const char* text, int32_t length, CBuffer& out);
uint32_t Base64Decode(const char16_t* text, int32_t length, CBuffer& out);
inline uint32_t Base64Decode(std::string_view text, CBuffer& out) {
    return text.size() > INT32_MAX ? 0 : Base64Decode(text.data(), int32_t(text.size()), out);
}

// Base64 of the bytes with a line feed after every 76 characters and after the last line, as
// clients send resource data; empty for no bytes.
std::u16string Base64Lines(const uint8_t* bytes, uint32_t count);
// The same lines as UTF-8, appended to out; false (out unchanged) when it cannot grow.
bool AppendBase64Lines(const uint8_t* bytes, uint32_t count, CBuffer& out);
