// MD5 (RFC 1321). The rounds are unrolled and the additions ordered so that the terms not
// depending on the previous step's result are summed first, which shortens the dependency chain
// the processor has to wait on.
#include "base/Md5.h"

#include <cstring>

namespace {

// Rotates x left by s bits, bringing the bits pushed out at the top back in at the bottom:
// Rotl(0x80000001, 4) is 0x00000018. s must lie in 1 to 31, since 0 would shift right by the full
// 32 bits, which is undefined; the steps below pass 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// Reads four bytes as a little-endian word whatever the host's byte order: 78 56 34 12 gives
// 0x12345678. p needs no alignment, so message data can start at any address.
inline uint32_t Load32(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t v;
    // A copy rather than a cast pointer, because reading a uint32_t through an unaligned byte
    // pointer would break the language's alignment and aliasing rules.
    std::memcpy(&v, p, 4);
    return v;
#else
    // Each byte is widened before its shift; left as uint8_t it would be promoted to signed int,
    // and a top byte of 0x80 or more shifted by 24 would not fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
#endif
}

// F(b,c,d) = (b & c) | (~b & d), written with one operation less.
#define MD5_F(a, b, c, d, x, s, k)                                                                 \
    a += (x) + (k);                                                                                \
    a += ((c ^ d) & b) ^ d;                                                                        \
    a = Rotl(a, s) + b;
// G(b,c,d) = (b & d) | (c & ~d): the two halves never share a bit, so they can be added
// separately, and the half without b is ready before b is.
#define MD5_G(a, b, c, d, x, s, k)                                                                 \
    a += (x) + (k);                                                                                \
    a += c & ~d;                                                                                   \
    a += b & d;                                                                                    \
    a = Rotl(a, s) + b;
// H(b,c,d) = b ^ c ^ d: a result bit is 1 when an odd number of the three input bits are 1. Like
// the other step macros it expands to several statements and names its arguments more than once,
// so it can't be the body of an if without braces.
#define MD5_H(a, b, c, d, x, s, k)                                                                 \
    a += (x) + (k);                                                                                \
    a += b ^ c ^ d;                                                                                \
    a = Rotl(a, s) + b;
// I(b,c,d) = c ^ (b | ~d). The halves are joined by XOR and can share bits, so they can't be added
// separately as in G.
#define MD5_I(a, b, c, d, x, s, k)                                                                 \
    a += (x) + (k);                                                                                \
    a += c ^ (b | ~d);                                                                             \
    a = Rotl(a, s) + b;

// Folds whole 64-byte blocks into state, each block starting from the result of the one before. It
// neither pads nor counts, so a caller may split a message over several calls at block boundaries;
// Finish supplies the last blocks. With blocks 0 nothing is read and state keeps its value.
void Transform(uint32_t state[4], const uint8_t* block, size_t blocks) {
    // Worked on as locals and stored back once after the loop, so the steps need not write to
    // memory that the compiler may have to assume overlaps the block's bytes.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks != 0; --blocks, block += 64) {
        uint32_t x[16];
        // All sixteen words are loaded first because the later rounds take them in other orders.
        for (int i = 0; i < 16; ++i) {
            x[i] = Load32(block + 4 * i);
        }
        // Kept because the block's result is added to the values it started from; without that
        // addition the steps could be run backwards.
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Each step changes only its first argument, and the names move round instead of the
        // values: a, d, c, b, then a again. A step reads what the one before it wrote, so the
        // lines can't be reordered. The word index goes up by 1 in this round, by 5 from 1 in the
        // second, by 3 from 5 in the third and by 7 from 0 in the fourth, modulo 16; the second
        // therefore begins 1, 6, 11, 0.
        MD5_F(a, b, c, d, x[0], 7, 0xd76aa478)
        MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756)
        MD5_F(c, d, a, b, x[2], 17, 0x242070db)
        MD5_F(b, c, d, a, x[3], 22, 0xc1bdceee)
        MD5_F(a, b, c, d, x[4], 7, 0xf57c0faf)
        MD5_F(d, a, b, c, x[5], 12, 0x4787c62a)
        MD5_F(c, d, a, b, x[6], 17, 0xa8304613)
        MD5_F(b, c, d, a, x[7], 22, 0xfd469501)
        MD5_F(a, b, c, d, x[8], 7, 0x698098d8)
        MD5_F(d, a, b, c, x[9], 12, 0x8b44f7af)
        MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1)
        MD5_F(b, c, d, a, x[11], 22, 0x895cd7be)
        MD5_F(a, b, c, d, x[12], 7, 0x6b901122)
        MD5_F(d, a, b, c, x[13], 12, 0xfd987193)
        MD5_F(c, d, a, b, x[14], 17, 0xa679438e)
        MD5_F(b, c, d, a, x[15], 22, 0x49b40821)

        MD5_G(a, b, c, d, x[1], 5, 0xf61e2562)
        MD5_G(d, a, b, c, x[6], 9, 0xc040b340)
        MD5_G(c, d, a, b, x[11], 14, 0x265e5a51)
        MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aa)
        MD5_G(a, b, c, d, x[5], 5, 0xd62f105d)
        MD5_G(d, a, b, c, x[10], 9, 0x02441453)
        MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681)
        MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8)
        MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6)
        MD5_G(d, a, b, c, x[14], 9, 0xc33707d6)
        MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87)
        MD5_G(b, c, d, a, x[8], 20, 0x455a14ed)
        MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905)
        MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8)
        MD5_G(c, d, a, b, x[7], 14, 0x676f02d9)
        MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8a)

        MD5_H(a, b, c, d, x[5], 4, 0xfffa3942)
        MD5_H(d, a, b, c, x[8], 11, 0x8771f681)
        MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122)
        MD5_H(b, c, d, a, x[14], 23, 0xfde5380c)
        MD5_H(a, b, c, d, x[1], 4, 0xa4beea44)
        MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9)
        MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60)
        MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70)
        MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6)
        MD5_H(d, a, b, c, x[0], 11, 0xeaa127fa)
        MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085)
        MD5_H(b, c, d, a, x[6], 23, 0x04881d05)
        MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039)
        MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5)
        MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8)
        MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665)

        MD5_I(a, b, c, d, x[0], 6, 0xf4292244)
        MD5_I(d, a, b, c, x[7], 10, 0x432aff97)
        MD5_I(c, d, a, b, x[14], 15, 0xab9423a7)
        MD5_I(b, c, d, a, x[5], 21, 0xfc93a039)
        MD5_I(a, b, c, d, x[12], 6, 0x655b59c3)
        MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92)
        MD5_I(c, d, a, b, x[10], 15, 0xffeff47d)
        MD5_I(b, c, d, a, x[1], 21, 0x85845dd1)
        MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4f)
        MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0)
        MD5_I(c, d, a, b, x[6], 15, 0xa3014314)
        MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1)
        MD5_I(a, b, c, d, x[4], 6, 0xf7537e82)
        MD5_I(d, a, b, c, x[11], 10, 0xbd3af235)
        MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bb)
        MD5_I(b, c, d, a, x[9], 21, 0xeb86d391)

        a += a0, b += b0, c += c0, d += d0;
    }
    // The stored values are the running state, not yet a digest, so a later call can carry on from
    // them.
    state[0] = a, state[1] = b, state[2] = c, state[3] = d;
}

// The same rounds on two independent streams at once. One stream's steps form a single chain,
// each waiting on the last, which leaves most of the processor's units idle; a second chain in
// the same loop fills them, so two buffers take little more time than one.
#define MD5_F2(a, b, c, d, i, s, k)                                                                \
    MD5_F(a##1, b##1, c##1, d##1, x1[i], s, k) MD5_F(a##2, b##2, c##2, d##2, x2[i], s, k)
// The digits are pasted onto the letters: MD5_G2(d, a, b, c, 6, 9, k) takes d1, a1, b1, c1 and
// x1[6], then d2, a2, b2, c2 and x2[6]. The calling function's locals must have these names.
#define MD5_G2(a, b, c, d, i, s, k)                                                                \
    MD5_G(a##1, b##1, c##1, d##1, x1[i], s, k) MD5_G(a##2, b##2, c##2, d##2, x2[i], s, k)
#define MD5_H2(a, b, c, d, i, s, k)                                                                \
    MD5_H(a##1, b##1, c##1, d##1, x1[i], s, k) MD5_H(a##2, b##2, c##2, d##2, x2[i], s, k)
#define MD5_I2(a, b, c, d, i, s, k)                                                                \
    MD5_I(a##1, b##1, c##1, d##1, x1[i], s, k) MD5_I(a##2, b##2, c##2, d##2, x2[i], s, k)

// Gives the same states as two Transform calls of blocks blocks each. Both inputs must hold that
// many whole blocks, and the caller deals with what the longer one has left. The two states must
// be separate arrays, as both are loaded at the start and stored at the end; the inputs are only
// read and may overlap.
void Transform2(uint32_t state1[4], const uint8_t* block1, uint32_t state2[4],
                const uint8_t* block2, size_t blocks) {
    uint32_t a1 = state1[0], b1 = state1[1], c1 = state1[2], d1 = state1[3];
    uint32_t a2 = state2[0], b2 = state2[1], c2 = state2[2], d2 = state2[3];
    for (; blocks != 0; --blocks, block1 += 64, block2 += 64) {
        uint32_t x1[16];
        uint32_t x2[16];
        for (int i = 0; i < 16; ++i) {
            x1[i] = Load32(block1 + 4 * i);
            x2[i] = Load32(block2 + 4 * i);
        }
        // The name is a1 with a 0 added, the starting value of a1, and not a tenth variable.
        const uint32_t a10 = a1, b10 = b1, c10 = c1, d10 = d1;
        const uint32_t a20 = a2, b20 = b2, c20 = c2, d20 = d2;

        // The step table repeats the one in Transform and must stay identical to it, or a buffer's
        // digest would depend on whether it was hashed in a pair or alone.
        MD5_F2(a, b, c, d, 0, 7, 0xd76aa478)
        MD5_F2(d, a, b, c, 1, 12, 0xe8c7b756)
        MD5_F2(c, d, a, b, 2, 17, 0x242070db)
        MD5_F2(b, c, d, a, 3, 22, 0xc1bdceee)
        MD5_F2(a, b, c, d, 4, 7, 0xf57c0faf)
        MD5_F2(d, a, b, c, 5, 12, 0x4787c62a)
        MD5_F2(c, d, a, b, 6, 17, 0xa8304613)
        MD5_F2(b, c, d, a, 7, 22, 0xfd469501)
        MD5_F2(a, b, c, d, 8, 7, 0x698098d8)
        MD5_F2(d, a, b, c, 9, 12, 0x8b44f7af)
        MD5_F2(c, d, a, b, 10, 17, 0xffff5bb1)
        MD5_F2(b, c, d, a, 11, 22, 0x895cd7be)
        MD5_F2(a, b, c, d, 12, 7, 0x6b901122)
        MD5_F2(d, a, b, c, 13, 12, 0xfd987193)
        MD5_F2(c, d, a, b, 14, 17, 0xa679438e)
        MD5_F2(b, c, d, a, 15, 22, 0x49b40821)

        MD5_G2(a, b, c, d, 1, 5, 0xf61e2562)
        MD5_G2(d, a, b, c, 6, 9, 0xc040b340)
        MD5_G2(c, d, a, b, 11, 14, 0x265e5a51)
        MD5_G2(b, c, d, a, 0, 20, 0xe9b6c7aa)
        MD5_G2(a, b, c, d, 5, 5, 0xd62f105d)
        MD5_G2(d, a, b, c, 10, 9, 0x02441453)
        MD5_G2(c, d, a, b, 15, 14, 0xd8a1e681)
        MD5_G2(b, c, d, a, 4, 20, 0xe7d3fbc8)
        MD5_G2(a, b, c, d, 9, 5, 0x21e1cde6)
        MD5_G2(d, a, b, c, 14, 9, 0xc33707d6)
        MD5_G2(c, d, a, b, 3, 14, 0xf4d50d87)
        MD5_G2(b, c, d, a, 8, 20, 0x455a14ed)
        MD5_G2(a, b, c, d, 13, 5, 0xa9e3e905)
        MD5_G2(d, a, b, c, 2, 9, 0xfcefa3f8)
        MD5_G2(c, d, a, b, 7, 14, 0x676f02d9)
        MD5_G2(b, c, d, a, 12, 20, 0x8d2a4c8a)

        MD5_H2(a, b, c, d, 5, 4, 0xfffa3942)
        MD5_H2(d, a, b, c, 8, 11, 0x8771f681)
        MD5_H2(c, d, a, b, 11, 16, 0x6d9d6122)
        MD5_H2(b, c, d, a, 14, 23, 0xfde5380c)
        MD5_H2(a, b, c, d, 1, 4, 0xa4beea44)
        MD5_H2(d, a, b, c, 4, 11, 0x4bdecfa9)
        MD5_H2(c, d, a, b, 7, 16, 0xf6bb4b60)
        MD5_H2(b, c, d, a, 10, 23, 0xbebfbc70)
        MD5_H2(a, b, c, d, 13, 4, 0x289b7ec6)
        MD5_H2(d, a, b, c, 0, 11, 0xeaa127fa)
        MD5_H2(c, d, a, b, 3, 16, 0xd4ef3085)
        MD5_H2(b, c, d, a, 6, 23, 0x04881d05)
        MD5_H2(a, b, c, d, 9, 4, 0xd9d4d039)
        MD5_H2(d, a, b, c, 12, 11, 0xe6db99e5)
        MD5_H2(c, d, a, b, 15, 16, 0x1fa27cf8)
        MD5_H2(b, c, d, a, 2, 23, 0xc4ac5665)

        MD5_I2(a, b, c, d, 0, 6, 0xf4292244)
        MD5_I2(d, a, b, c, 7, 10, 0x432aff97)
        MD5_I2(c, d, a, b, 14, 15, 0xab9423a7)
        MD5_I2(b, c, d, a, 5, 21, 0xfc93a039)
        MD5_I2(a, b, c, d, 12, 6, 0x655b59c3)
        MD5_I2(d, a, b, c, 3, 10, 0x8f0ccc92)
        MD5_I2(c, d, a, b, 10, 15, 0xffeff47d)
        MD5_I2(b, c, d, a, 1, 21, 0x85845dd1)
        MD5_I2(a, b, c, d, 8, 6, 0x6fa87e4f)
        MD5_I2(d, a, b, c, 15, 10, 0xfe2ce6e0)
        MD5_I2(c, d, a, b, 6, 15, 0xa3014314)
        MD5_I2(b, c, d, a, 13, 21, 0x4e0811a1)
        MD5_I2(a, b, c, d, 4, 6, 0xf7537e82)
        MD5_I2(d, a, b, c, 11, 10, 0xbd3af235)
        MD5_I2(c, d, a, b, 2, 15, 0x2ad7d2bb)
        MD5_I2(b, c, d, a, 9, 21, 0xeb86d391)

        a1 += a10, b1 += b10, c1 += c10, d1 += d10;
        // Each stream adds its own starting values; nothing passes from one stream to the other.
        a2 += a20, b2 += b20, c2 += c20, d2 += d20;
    }
    state1[0] = a1, state1[1] = b1, state1[2] = c1, state1[3] = d1;
    state2[0] = a2, state2[1] = b2, state2[2] = c2, state2[3] = d2;
}

#undef MD5_F2
#undef MD5_G2
#undef MD5_H2
#undef MD5_I2

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

} // namespace

namespace {

// Every digest starts from a copy of these words, since the transforms overwrite the state they
// are given.
constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The tail, 0x80, zeros up to 56 mod 64, then the bit count little-endian: one or two blocks.
void Finish(uint32_t state[4], const uint8_t* data, size_t count, uint8_t digest[16]) {
    // data and count describe the whole message, not its remainder, and state must already have
    // taken in these whole blocks. For 150 bytes, whole is 2 and rest is 22, so the tail is copied
    // from offset 128.
    size_t whole = count / 64;
    uint8_t tail[128] = {};
    size_t rest = count % 64;
    // An empty message may come with a null pointer, which memcpy must not be given even for a
    // length of 0.
    if (rest != 0) {
        std::memcpy(tail, data + whole * 64, rest);
    }
    // rest is at most 63, so this is inside the first block. The marker is written even when the
    // message ends on a block boundary: 64 bytes are followed by a full block of padding.
    tail[rest] = 0x80;
    // The marker takes one byte and the length eight, so a rest of 55 just fills one block and 56
    // needs a second. The zeros between come from the array's initialiser.
    size_t tailLength = rest < 56 ? 64 : 128;
    // Widened before multiplying, so the bit count doesn't wrap at 32 bits where size_t is that
    // narrow.
    uint64_t bits = uint64_t(count) * 8;
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first, in the last eight bytes of the tail: a 3-byte message has 24 bits,
        // stored as 0x18 and seven zeros.
        tail[tailLength - 8 + i] = uint8_t(bits >> (8 * i));
    }
    Transform(state, tail, tailLength / 64);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Each state word is written low byte first by shifting, which gives the same digest
            // on any host.
            digest[4 * i + k] = uint8_t(state[i] >> (8 * k));
        }
    }
}

// Hashes two messages whose lengths may differ: the blocks both have go through Transform2, the
// longer one's other blocks through Transform, and the tails through Finish one at a time. For 200
// and 70 bytes that is 3 and 1 whole blocks: one shared, two more for the first, then tails of 8
// and 6 bytes.
void Md5DigestPair(const Md5Input& first, const Md5Input& second, uint8_t firstDigest[16],
                   uint8_t secondDigest[16]) {
    uint32_t state1[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
    uint32_t state2[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
    const auto* data1 = static_cast<const uint8_t*>(first.bytes);
    const auto* data2 = static_cast<const uint8_t*>(second.bytes);
    size_t blocks1 = first.count / 64;
    size_t blocks2 = second.count / 64;
    // The smaller count, so neither input is read past its end and at most one of the two
    // single-stream calls below runs. It is 0 when either input is shorter than 64 bytes.
    size_t shared = blocks1 < blocks2 ? blocks1 : blocks2;
    if (shared != 0) {
        Transform2(state1, data1, state2, data2, shared);
    }
    // Carries on from the state Transform2 left, at the first block it did not take.
    if (blocks1 > shared) {
        Transform(state1, data1 + shared * 64, blocks1 - shared);
    }
    if (blocks2 > shared) {
        Transform(state2, data2 + shared * 64, blocks2 - shared);
    }
    // Gets the start of the data and the full count, because Finish works out both the tail's
    // offset and the encoded length from them.
    Finish(state1, data1, first.count, firstDigest);
    Finish(state2, data2, second.count, secondDigest);
}

// Writes two digits for each byte in digest order, so a byte 0x3f becomes "3f".
std::u16string HexOf(const uint8_t digest[16]) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex(32, u'0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    return hex;
}

} // namespace

void Md5Digest(const void* bytes, size_t count, uint8_t digest[16]) {
    uint32_t state[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
    const auto* data = static_cast<const uint8_t*>(bytes);
    size_t whole = count / 64;
    // For fewer than 64 bytes Finish does all the work; with count 0 bytes is never read and may
    // be null.
    if (whole != 0) {
        Transform(state, data, whole);
    }
    Finish(state, data, count, digest);
}

std::u16string MD5Hex(const void* bytes, size_t count) {
    uint8_t digest[16];
    Md5Digest(bytes, count, digest);
    return HexOf(digest);
}

// Pairs neighbours in the order given, so the gain is greatest when adjacent buffers have similar
// lengths; the digests don't depend on the pairing.
std::vector<std::u16string> MD5HexMany(std::span<const Md5Input> inputs) {
    std::vector<std::u16string> hexes;
    hexes.reserve(inputs.size());
    size_t i = 0;
    // Written as i + 1 < size because size - 1 would wrap round for an empty span. Five inputs
    // give the pairs 0-1 and 2-3 and leave i at 4.
    for (; i + 1 < inputs.size(); i += 2) {
        uint8_t first[16];
        uint8_t second[16];
        Md5DigestPair(inputs[i], inputs[i + 1], first, second);
        hexes.push_back(HexOf(first));
        hexes.push_back(HexOf(second));
    }
    // True only for an odd number of inputs, when the last has no partner.
    if (i < inputs.size()) {
        hexes.push_back(MD5Hex(inputs[i].bytes, inputs[i].count));
    }
    return hexes;
}
