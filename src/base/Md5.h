// MD5 (RFC 1321), the hash that names attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest of count bytes (16 bytes, in digest byte order); any count, 0 included.
void Md5Digest(const void* bytes, size_t count, uint8_t digest[16]);
// The digest as 32 lower-case hexadecimal digits, high nibble first.
std::u16string MD5Hex(const void* bytes, size_t count);
