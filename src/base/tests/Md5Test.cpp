// MD5Hex: the published test vectors and the padding edges around the 56- and 64-byte marks.
#include "base/Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Md5, PublishedVectors) {
    struct Case {
        std::string input;
        std::u16string hex;
    };
    const Case cases[] = {
        {"", u"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", u"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         u"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         u"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MD5Hex(c.input.data(), c.input.size()), c.hex) << c.input;
    }
    EXPECT_EQ(MD5Hex(nullptr, 0), u"d41d8cd98f00b204e9800998ecf8427e");
}

// The tail takes one padding block below 56 bytes mod 64 and two from 56 on; whole blocks go
// straight through. Bytes cover the full 0..255 range.
TEST(Md5, PaddingEdges) {
    struct Case {
        size_t length;
        std::u16string hex;
    };
    const Case cases[] = {
        {55, u"52c0e574e1198de5fe3f8f11440dcb1b"},   {56, u"46c9907fc908ee68b1e7b8e71286a518"},
        {63, u"a62f6d59e837867693f042f5b8f5a236"},   {64, u"7160b8fb5e9e4023d549c3971fbaeead"},
        {65, u"70bd662e7aefbda85a0f7244167b7897"},   {119, u"e84905d4214f4d1ca56c2cdcc152b143"},
        {120, u"e3eb5a6c8669ea01a8c185b8abc8a5dc"},  {128, u"10b2da1a82f16d99a81a7203fe9f02cb"},
        {1000, u"10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const Case& c : cases) {
        // Exactly sized on the heap, so a read past the end shows under the address sanitizer.
        std::vector<uint8_t> bytes(c.length);
        for (size_t i = 0; i < c.length; ++i) {
            bytes[i] = uint8_t(i * 7 + 3);
        }
        EXPECT_EQ(MD5Hex(bytes.data(), bytes.size()), c.hex) << c.length;
    }
}

// Hashing several buffers together gives each one's own digest, whatever the mix of lengths:
// every pair of lengths around the padding edges (the two streams share some whole blocks and
// one runs on alone), an odd buffer left over, and the published vectors as one batch.
TEST(Md5, ManyMatchesOneAtATime) {
    const size_t lengths[] = {0, 1, 55, 56, 63, 64, 65, 127, 128, 1000, 100 * 1024 + 3};
    std::vector<std::vector<uint8_t>> buffers;
    for (size_t length : lengths) {
        std::vector<uint8_t> bytes(length);
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = uint8_t(i * 13 + length);
        }
        buffers.push_back(std::move(bytes));
    }
    for (const auto& first : buffers) {
        for (const auto& second : buffers) {
            const Md5Input inputs[] = {{first.data(), first.size()},
                                       {second.data(), second.size()}};
            std::vector<std::u16string> hexes = MD5HexMany(inputs);
            ASSERT_EQ(hexes.size(), 2u);
            EXPECT_EQ(hexes[0], MD5Hex(first.data(), first.size()))
                << first.size() << " with " << second.size();
            EXPECT_EQ(hexes[1], MD5Hex(second.data(), second.size()))
                << second.size() << " with " << first.size();
        }
    }

    const std::string published[] = {
        "", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
    const std::u16string expected[] = {
        u"d41d8cd98f00b204e9800998ecf8427e", u"0cc175b9c0f1b6a831c399e269772661",
        u"900150983cd24fb0d6963f7d28e17f72", u"f96b697d7cb7938d525a2f31aaf161d0",
        u"c3fcd3d76192e4007dfb496cca67e13b", u"57edf4a22be3c955ac49da2e2107b67a"};
    std::vector<Md5Input> batch;
    for (const std::string& text : published) {
        batch.push_back({text.data(), text.size()});
    }
    // Five buffers: two pairs and one hashed on its own.
    std::vector<std::u16string> hexes = MD5HexMany(std::span(batch).subspan(1));
    ASSERT_EQ(hexes.size(), 5u);
    for (size_t i = 0; i < hexes.size(); ++i) {
        EXPECT_EQ(hexes[i], expected[i + 1]) << published[i + 1];
    }
    EXPECT_EQ(MD5HexMany(batch).front(), expected[0]);
    EXPECT_TRUE(MD5HexMany({}).empty());
}
