// MD5 (RFC 1321), the hash that names attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The digest of count bytes (16 bytes, in digest byte order); any count, 0 included.
void Md5Digest(const void* bytes, size_t count, uint8_t digest[16]);
// The digest as 32 lower-case hexadecimal digits, high nibble first.
std::u16string MD5Hex(const void* bytes, size_t count);

// One buffer for MD5HexMany.
struct Md5Input {
    const void* bytes;
    size_t count;
};
// MD5Hex of each buffer, in order. The buffers are hashed two at a time in one loop, which on a
// processor that can overlap the two streams costs little more than hashing one.
std::vector<std::u16string> MD5HexMany(std::span<const Md5Input> inputs);
