// UTF-8 <-> UTF-16 conversions: the byte layouts, refused values and the fixed-size variant.
#include "base/Utf8.h"

#include "base/Buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Taking int lets the tests write values such as 0xC3 without casts; each one is narrowed to a
// byte here.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    return std::vector<uint8_t>(list.begin(), list.end());
}

std::vector<uint8_t> Encode(char16_t ch) {
    // A single UTF-16 unit needs at most three bytes, so four are enough.
    uint8_t out[4];
    uint32_t n = EncodeUtf8Char(ch, out);
    return std::vector<uint8_t>(out, out + n);
}

std::u16string Units(const CBuffer& b) {
    // GetLength counts bytes, and a UTF-16 unit takes two of them.
    return std::u16string(reinterpret_cast<const char16_t*>(b.GetData()), b.GetLength() / 2);
}

} // namespace

// Covers the one-, two- and three-byte layouts: 0xE9 is 00011 101001 in bits, giving C3 A9. A
// surrogate alone, 0xFFFE and 0xFFFF become a question mark (0x3F), while their neighbour 0xFFFD
// is encoded normally.
TEST(Utf8, EncodeChar) {
    EXPECT_EQ(Encode(u'A'), Bytes({0x41}));
    EXPECT_EQ(Encode(0x00E9), Bytes({0xC3, 0xA9}));
    EXPECT_EQ(Encode(0x20AC), Bytes({0xE2, 0x82, 0xAC}));
    EXPECT_EQ(Encode(0xD83D), Bytes({0x3F}));
    EXPECT_EQ(Encode(0xDC00), Bytes({0x3F}));
    EXPECT_EQ(Encode(0xFFFE), Bytes({0x3F}));
    EXPECT_EQ(Encode(0xFFFF), Bytes({0x3F}));
    EXPECT_EQ(Encode(0xFFFD), Bytes({0xEF, 0xBF, 0xBD}));
}

// A length of 0 means the sequence was refused. Longer forms are measured in full but only the low
// 16 bits are kept: F0 9F 98 80 is 0x1F600 and yields 0xF600, and F8 88 80 80 80 is 0x200000 and
// yields 0.
TEST(Utf8, DecodeChar) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t length;
        char16_t value;
    };
    const Case cases[] = {
        {{0x41}, 1, u'A'},
        {{0xC3, 0xA9}, 2, 0xE9},
        {{0xC3}, 0, 0},                        // incomplete
        {{0xC3, 0x41}, 0, 0},                  // bad continuation
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 0xF600}, // keeps 16 bits
        {{0xC0, 0x80}, 2, 0},                  // overlong accepted
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0},
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, 0},
        {{0xFE}, 0, 0},
        {{0x80}, 0, 0},
    };
    for (const Case& c : cases) {
        char16_t value = 0;
        EXPECT_EQ(DecodeUtf8Char(c.bytes.data(), uint32_t(c.bytes.size()), &value), c.length);
        // The output value is compared for accepted sequences alone; after a refusal nothing is
        // expected of it.
        if (c.length != 0) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Utf8, RoundTripKeepsSurrogatePairs) {
    std::u16string text = u"ab\u00e9\u20ac \U0001F600 end";
    CBuffer utf8;
    uint32_t n = Utf16ToUtf8(text, utf8);
    // The length computed beforehand has to match what the conversion writes. Here 11 units become
    // 16 bytes, the emoji's surrogate pair counting as two units and four bytes.
    EXPECT_EQ(n, Utf8Length(text.data(), uint32_t(text.size())));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf8.GetData()), n),
              "ab\xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80 end");
    CBuffer back;
    EXPECT_EQ(Utf8ToUtf16(utf8.GetData(), utf8.GetLength(), back), text.size());
    EXPECT_EQ(Units(back), text);
}

// 0xD83D is followed by a letter and 0xDE00 has no high half before it, so neither forms a pair.
// Each becomes one byte, and Utf8Length has to count them that way too.
TEST(Utf8, LoneSurrogatesEncodeAsQuestionMark) {
    const char16_t text[] = {u'a', 0xD83D, u'b', 0xDE00};
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(text, 4)), "a?b?");
    EXPECT_EQ(Utf8Length(text, 4), 4u);
}

// A refused sequence makes the result 0 even though the buffer holds the text decoded before it,
// so the return value and not the buffer tells success from failure.
TEST(Utf8, DecodeStopsAtRefusedSequenceKeepingWhatCameBefore) {
    struct Case {
        std::string bytes;
        std::u16string kept;
    };
    const Case cases[] = {
        {"ab\xC3", u"ab"},               // truncated
        {"ab\xC3\x41z", u"ab"},          // invalid continuation
        {"abcdefghij\xFF", u"abcdefghij"}, // invalid lead after the fast path
        {"a\xED\xA0\x80z", u"a"},        // encoded surrogate
        {"a\xEF\xBF\xBEz", u"a"},        // U+FFFE
        {"a\xEF\xBF\xBFz", u"a"},        // U+FFFF
    };
    for (const Case& c : cases) {
        CBuffer out;
        EXPECT_EQ(Utf8ToUtf16(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                              uint32_t(c.bytes.size()), out),
                  0u);
        EXPECT_EQ(Units(out), c.kept);
    }
}

// Each repetition is five bytes and four units, so 5000 of them make 25000 bytes and 20000 units.
TEST(Utf8, LongInputCrossesDecodeBlocks) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) {
        bytes += "x\xC3\xA9yz";
    }
    CBuffer out;
    ASSERT_EQ(Utf8ToUtf16(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                          out),
              20000u);
    EXPECT_EQ(Units(out).substr(0, 8), u"x\u00e9yzx\u00e9yz");
    EXPECT_EQ(Utf16ToUtf8(Units(out)), bytes);
    // ASCII runs long enough for the wide fast path, landing anywhere in a block.
    std::string runs;
    std::u16string expected;
    for (int i = 0; i < 700; ++i) {
        // Run lengths go from 0 to 40 and letters cycle through 26, so no combination of length
        // and letter recurs within 700 rounds. The é after each run ends the ASCII stretch at
        // shifting positions.
        const std::string run(size_t(i % 41), char('a' + i % 26));
        runs += run + "\xC3\xA9";
        expected += std::u16string(run.begin(), run.end()) + u"\u00e9";
    }
    CBuffer wide;
    ASSERT_EQ(Utf8ToUtf16(reinterpret_cast<const uint8_t*>(runs.data()), uint32_t(runs.size()),
                          wide),
              uint32_t(expected.size()));
    EXPECT_EQ(Units(wide), expected);
    EXPECT_EQ(Utf16ToUtf8(expected), runs);
}

TEST(Utf8, NulVariantDropsTrailingNuls) {
    // The explicit length keeps the two NULs in the string; without it the constructor would stop
    // at the first.
    std::string bytes("ab\0\0", 4);
    CBuffer out;
    EXPECT_EQ(Utf8ToUtf16Nul(reinterpret_cast<const uint8_t*>(bytes.data()), 4, out), 2u);
    EXPECT_EQ(out.GetCharCount(), 2u);
    EXPECT_EQ(std::u16string(out.GetText()), u"ab");
}

TEST(Utf8, ToStringStopsAtNul) {
    std::u16string out;
    // The returned count includes the NUL that ended the text, while the string does not: 11
    // letters give 12 here, and 21 letters give 22 below.
    EXPECT_EQ(Utf8ToString(std::string_view("abcdefghijk\0zz", 14), out), 12u);
    EXPECT_EQ(out, u"abcdefghijk");
    out.clear();
    EXPECT_EQ(Utf8ToString(std::string_view("abcdefghijklmnopqrstu\0wxyzabcdefghijklm", 39), out),
              22u);
    EXPECT_EQ(out, u"abcdefghijklmnopqrstu");
    // The variant returning a string gives nothing for a refused sequence, not the "bad" that came
    // before it.
    EXPECT_EQ(Utf8ToUtf16(std::string_view("bad\xC3")), u"");
}

TEST(Utf8, FixedStopsBeforeCrossingTheLimit) {
    std::u16string text = u"a\u20acb";
    uint8_t out[8] = {};
    uint32_t converted = 99;
    // The limit is 3 bytes: "a" takes one and the euro sign would need three more, so output stops
    // after one byte and one unit rather than splitting the sign.
    EXPECT_EQ(Utf16ToUtf8Fixed(text.data(), 3, out, 3, &converted), 1u);
    EXPECT_EQ(converted, 1u);
    // With no place to report how many units were converted, a partial result is returned as 0.
    EXPECT_EQ(Utf16ToUtf8Fixed(text.data(), 3, out, 3, nullptr), 0u);
    // 1 + 3 + 1 bytes fit the limit of 5 exactly, so all three units are converted.
    EXPECT_EQ(Utf16ToUtf8Fixed(text.data(), 3, out, 5, &converted), 5u);
    EXPECT_EQ(converted, 3u);
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xAC escape.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "a\xE2\x82\xAC" "b");
}
