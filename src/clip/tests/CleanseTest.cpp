// The text cleaner and the byte clean-up of clip and export documents.
#include "base/Buffer.h"
#include "clip/CleanseBytes.h"
#include "clip/CleanseText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Checks the text cleaner on UTF-16 strings and the byte cleaner on raw XML bytes. The text tests
// work on a copy, because CleanseText edits its argument, and compare both the returned flag and
// the resulting text. The byte tests first pin down literal results of CleanseXmlBytes. They then
// use that function's output as the reference for CCleanPieces, which must give the same bytes
// when it hands them out bit by bit.
struct TextCase {
    const char* name;
    std::u16string input;
    CCleanseRule rule;
    bool trim;
    std::u16string expected;
    bool changed;
};

TEST(CleanseText, KeepsOnlyWhatThePatternAllows) {
    const std::u16string longUrl(5000, u'u');
    // A row with changed false has the same input and expected text, so the flag must mean a real
    // difference. In the row with limit 3, the pair takes units 3 and 4 of "ab\U0001F600c"; a
    // plain cut after 3 units would leave half of it, so the result is "ab". In the trim row the
    // pattern removes the tab and trimming removes the blanks.
    const TextCase cases[] = {
        {"line feed and tab", u"Jane\nDoe\tJr", kCleanseAttributeValue, false, u"JaneDoeJr", true},
        {"line and paragraph separators", u"a\u2028b\u2029c\u0085", kCleanseAttributeValue, false,
         u"abc", true},
        {"clean text", u"Caf\u00e9 \u2713 ok", kCleanseAttributeValue, false,
         u"Caf\u00e9 \u2713 ok", false},
        {"cut to the limit", longUrl, kCleanseAttributeValue, false, longUrl.substr(0, 4096), true},
        {"title limit", std::u16string(300, u't'), kCleanseTitle, false, std::u16string(255, u't'),
         true},
        {"commas in tag names", u"a,b,,c", kCleanseTagName, false, u"abc", true},
        {"trim", u"  tag \t", kCleanseTagName, true, u"tag", true},
        {"no trim keeps blanks", u"  tag ", kCleanseTagName, false, u"  tag ", false},
        {"only control characters", u"\x01\x02", kCleanseAttributeValue, false, u"", true},
        {"surrogate pair outside the plane kept", u"a\U0001F600b", kCleanseAttributeValue, false,
         u"a\U0001F600b", false},
        {"no half surrogate at the cut", u"ab\U0001F600c", CCleanseRule{kCleanseTitle.pattern, 3},
         false, u"ab", true},
        {"empty", u"", kCleanseAttributeValue, false, u"", false},
    };
    for (const auto& c : cases) {
        std::u16string text = c.input;
        EXPECT_EQ(CleanseText(text, c.rule, c.trim), c.changed) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// The pattern "([" is not a valid regular expression. The text is 3 units long, below the limit of
// 10, so no cut can hide whether the pattern was applied.
TEST(CleanseText, BadPatternLeavesTextAlone) {
    std::u16string text = u"a\nb";
    EXPECT_FALSE(CleanseText(text, "([", 10, false));
    EXPECT_EQ(text, u"a\nb");
}

TEST(CleanseXmlBytes, ReplacesControlBytesAndNbsp) {
    struct Case {
        std::string input;
        std::string expected;
        bool changed;
    };
    const Case cases[] = {
        {"a&nbsp;b&nbsp;",
         "a\xC2\xA0"
         "b\xC2\xA0",
         true},
        {std::string("x\x07y\x1F\x0B\x0C", 6), "x?y???", true},
        {std::string("\t\n\r \0\xFF", 6), std::string("\t\n\r \0\xFF", 6), false},
        {"&nbsp", "&nbsp", false},
        {"&amp;nbsp;", "&amp;nbsp;", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        CBuffer bytes;
        ASSERT_TRUE(bytes.Assign(c.input.data(), uint32_t(c.input.size())));
        EXPECT_EQ(detail::CleanseXmlBytes(bytes), c.changed) << c.input;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength()),
                  c.expected);
    }
}

TEST(CleanseXmlBytes, PiecesAreTheCleanedBytesCutBetweenCharacters) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        // The growing run of x shifts the entities and the characters of two and four bytes
        // against the piece borders from round to round. "&nbsp&nbsp;" puts an unfinished entity
        // right before a whole one.
        text +=
            "ab&nbsp;\xC3\xA9\x01&amp;\xF0\x9F\x98\x80&nbsp&nbsp;" + std::string(size_t(i), 'x');
    }
    const std::string inputs[] = {text, "&nbsp;", "plain text \xE2\x82\xAC", ""};
    for (const std::string& input : inputs) {
        CBuffer cleaned;
        const auto* data = reinterpret_cast<const uint8_t*>(input.data());
        // This overload returns false when there is nothing to replace, and then the input itself
        // is the expected text.
        const std::string expected =
            detail::CleanseXmlBytes(data, uint32_t(input.size()), cleaned)
                ? std::string(reinterpret_cast<const char*>(cleaned.GetData()), cleaned.GetLength())
                : input;
        // Sizes below 8 are held to the same bound as 8, so size 1 may give pieces of up to 9
        // bytes. The text is about 2000 bytes, so 1 << 20 covers it in one piece.
        for (uint32_t size : {1u, 8u, 9u, 10u, 13u, 64u, 1u << 20}) {
            SCOPED_TRACE(std::to_string(size) + ": " + input.substr(0, 40));
            detail::CCleanPieces pieces(data, uint32_t(input.size()), size);
            std::string joined;
            // An empty piece marks the end, so Next must not return one while bytes remain. For
            // the empty input the loop body does not run.
            for (std::string_view piece = pieces.Next(); !piece.empty(); piece = pieces.Next()) {
                EXPECT_LE(piece.size(), std::max(size, 8u) + 1); // an "&nbsp;" at the end
                joined += piece;
                // The next piece starts a character.
                EXPECT_TRUE(joined.size() == expected.size() ||
                            (static_cast<unsigned char>(expected[joined.size()]) & 0xC0) != 0x80);
            }
            EXPECT_EQ(joined, expected);
        }
    }
}

} // namespace
