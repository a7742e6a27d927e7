// Base64Decode: the strict alphabet and padding rules, all-or-nothing failure, bounds.
#include "base/Base64.h"

#include "base/Buffer.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Contents(const CBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

// A plain encoder for round trips; the program itself never encodes.
std::string Encode(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        size_t n = std::min<size_t>(3, bytes.size() - i);
        if (n > 1) {
            v |= uint8_t(bytes[i + 1]) << 8;
        }
        if (n > 2) {
            v |= uint8_t(bytes[i + 2]);
        }
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        text += n > 2 ? alphabet[v & 63] : '=';
    }
    return text;
}

} // namespace

TEST(Base64, DecodesOrRefuses) {
    struct Case {
        std::string text;
        const char* decoded; // null: the decode fails
    };
    const Case cases[] =
        {
            {"TWFu", "Man"},         {"TWE=", "Ma"},          {"TQ==", "M"},
            {"TWFuTWFu", "ManMan"},  {"TWFuTQ==", "ManM"},    {"+/+/", "\xFB\xFF\xBF"},
            {"", nullptr},                                    // empty counts as a failure
            {"TWF", nullptr},                                 // not a multiple of 4
            {"TW Fu", nullptr},                               // white space
            {"TW u", nullptr},       {"TWF\n", nullptr},      // line break
            {"TWFu\nTWFu", nullptr}, {"TW-u", nullptr},       // URL-safe alphabet is not accepted
            {"TW=u", nullptr},                                // padding in the middle of a group
            {"TQ=A", nullptr},                                // padding then data
            {"T===", nullptr},                                // too much padding
            {"====", nullptr},       {"TQ==TWFu", nullptr},   // padding before the last group
            {"TWFu====", nullptr},   {"\xC3\xA9QQ", nullptr}, // 8-bit characters
        };
    for (const Case& c : cases) {
        CBuffer out;
        uint32_t n = Base64Decode(c.text, out);
        if (c.decoded == nullptr) {
            EXPECT_EQ(n, 0u) << c.text;
            EXPECT_EQ(out.GetLength(), 0u) << c.text;
        } else {
            EXPECT_EQ(Contents(out), c.decoded) << c.text;
            EXPECT_EQ(n, out.GetLength()) << c.text;
        }
    }
}

TEST(Base64, AppendsAndFailureKeepsWhatWasThere) {
    CBuffer out;
    out.Append("xyz", 3);
    EXPECT_EQ(Base64Decode("TWFu", -1, out), 3u);
    EXPECT_EQ(Contents(out), "xyzMan");

    // A bad character at the very end, after many good groups: nothing of this call stays.
    std::string text = Encode(std::string(3000, 'q'));
    text.back() = '*';
    SetLastError(0);
    EXPECT_EQ(Base64Decode(text, out), 0u);
    EXPECT_EQ(Contents(out), "xyzMan");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

TEST(Base64, RoundTripsEveryTailLength) {
    for (size_t length = 1; length < 200; ++length) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = char(i * 37 + length);
        }
        std::string text = Encode(bytes);
        // Exactly sized, no terminator: a read past the given length shows under ASan.
        std::vector<char> exact(text.begin(), text.end());
        CBuffer out;
        ASSERT_EQ(Base64Decode(exact.data(), int32_t(exact.size()), out), length);
        EXPECT_EQ(Contents(out), bytes);
    }
}

TEST(Base64, WideTextAndBadArguments) {
    CBuffer out;
    EXPECT_EQ(Base64Decode(u"TWE=", -1, out), 2u);
    EXPECT_EQ(Contents(out), "Ma");
    // U+0154 shares its low byte with "T": it must not be taken for it.
    EXPECT_EQ(Base64Decode(u"\u0154WFu", 4, out), 0u);
    EXPECT_EQ(Base64Decode(static_cast<const char*>(nullptr), -1, out), 0u);
    EXPECT_EQ(Base64Decode("TWFu", -2, out), 0u);
    EXPECT_EQ(Contents(out), "Ma");
}
