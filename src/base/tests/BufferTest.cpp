// CBuffer: growth rule, byte operations and the UTF-16 text operations.
#include "base/Buffer.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks how a byte buffer grows, copies and edits its contents, both as raw bytes and as UTF-16
// text held in the same storage. Each test builds its own buffers, so no state passes between
// tests. Growth is checked twice, through the capacity left after real appends and reserves and
// through the static rule called with plain numbers. Length is counted in bytes and the character
// count in 16-bit units, and the terminator that keeps text readable is in neither.
TEST(Buffer, GrowthRule) {
    CBuffer empty;
    ASSERT_TRUE(empty.Append("x", 1));
    EXPECT_EQ(empty.GetCapacity(), 32u); // 0 + max(32, 1 + 4)

    CBuffer full;
    std::string bytes(200, 'a');
    ASSERT_TRUE(full.Append(bytes.data(), 200));
    ASSERT_EQ(full.GetLength(), 200u);
    // Bring the capacity to exactly 200 by assigning into a fresh buffer sized by hand.
    CBuffer exact;
    ASSERT_TRUE(exact.Reserve(200));
    EXPECT_EQ(exact.GetCapacity(), 204u); // 0 + max(32, 200 + 4)
    EXPECT_EQ(CBuffer::GrownCapacity(200, 200, 1), 282u); // 200 + max(200/4 + 32, 5)
    EXPECT_EQ(CBuffer::GrownCapacity(128, 128, 1), 160u); // step 32 up to 128
    EXPECT_EQ(CBuffer::GrownCapacity(0, 0, 100), 104u);
}

TEST(Buffer, CannotGrowPast32BitsAndKeepsContents) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.Append("abc", 3));
    EXPECT_FALSE(buffer.Reserve(UINT32_MAX));
    // The source holds far fewer bytes than the length claims, so the append has to be refused
    // before a single byte is copied.
    EXPECT_FALSE(buffer.Append("x", UINT32_MAX - 1));
    EXPECT_EQ(buffer.GetLength(), 3u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), "abc", 3), 0);
    // Zero stands for a capacity that does not fit in 32 bits.
    EXPECT_EQ(CBuffer::GrownCapacity(0, UINT32_MAX, 1), 0u);
}

TEST(Buffer, AssignClearFreeAndMove) {
    CBuffer a;
    ASSERT_TRUE(a.Assign("hello", 5));
    CBuffer b;
    ASSERT_TRUE(b.Assign(a));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength()), "hello");
    // Clear drops the contents but keeps the storage for reuse, while Free below gives up both.
    b.Clear();
    EXPECT_EQ(b.GetLength(), 0u);
    EXPECT_GT(b.GetCapacity(), 0u);
    b.Free();
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
    CBuffer c(std::move(a));
    EXPECT_EQ(c.GetLength(), 5u);
    EXPECT_EQ(a.GetLength(), 0u);
    EXPECT_TRUE(a.Append(nullptr, 0));
}

TEST(Buffer, TextKeepsHiddenNul) {
    CBuffer text;
    EXPECT_STREQ(reinterpret_cast<const char*>(text.GetText()), ""); // never null
    ASSERT_TRUE(text.SetText(u"ab"));
    ASSERT_TRUE(text.AppendText(u"cdef", 2));
    EXPECT_EQ(text.GetCharCount(), 4u);
    // Four units of two bytes each; the terminator is not counted.
    EXPECT_EQ(text.GetLength(), 8u);
    EXPECT_EQ(std::u16string(text.GetText()), u"abcd");
    text.ClearText();
    EXPECT_EQ(text.GetCharCount(), 0u);
    EXPECT_EQ(std::u16string(text.GetText()), u"");
}

TEST(Buffer, Replace) {
    struct Case {
        const char16_t* text;
        const char16_t* find;
        const char16_t* replacement;
        const char16_t* expected;
        uint32_t count;
    };
    // Matches are taken from left to right without overlap, and inserted text is not searched
    // again: "a---b" has one "--", and the "&" inside "&amp;" is left alone. An empty search text
    // matches nothing, and a replacement equal to the match still counts.
    const Case cases[] = {
        {u"a---b", u"--", u"..", u"a..-b", 1},
        {u"aaaa", u"a", u"bb", u"bbbbbbbb", 4},
        {u"a&b&c", u"&", u"&amp;", u"a&amp;b&amp;c", 2},
        {u"xyzxyz", u"xyz", u"", u"", 2},
        {u"abc", u"", u"x", u"abc", 0},
        {u"ab", u"abc", u"x", u"ab", 0},
        {u"abab", u"ba", u"ba", u"abab", 1},
    };
    for (const Case& c : cases) {
        CBuffer buffer;
        ASSERT_TRUE(buffer.SetText(c.text));
        EXPECT_EQ(buffer.Replace(c.find, c.replacement), c.count) << std::string(c.text, c.text + 1);
        EXPECT_EQ(std::u16string(buffer.GetText()), std::u16string(c.expected));
        EXPECT_EQ(buffer.GetCharCount(), std::u16string(c.expected).size());
    }
}

TEST(Buffer, ReplaceOnBytesAppendedWithoutNul) {
    CBuffer buffer;
    const char16_t raw[] = {u'a', u'-', u'b'};
    // Six bytes go in with no terminator behind them, so the text functions have to supply it
    // themselves.
    ASSERT_TRUE(buffer.Append(raw, sizeof raw));
    EXPECT_EQ(buffer.Replace(u"-", u"+"), 1u);
    EXPECT_EQ(std::u16string(buffer.GetText()), u"a+b");
}
