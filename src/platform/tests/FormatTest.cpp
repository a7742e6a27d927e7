// printf-style formatting with UTF-16 formats and FormatMessage-style numbered inserts.
#include "platform/Format.h"

#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>

// Runs two formatters over UTF-16 text and compares the results with fixed strings. The
// printf-style one takes its arguments in order and copies what it does not recognise into the
// output. The other takes numbered inserts with an optional printf spec between exclamation marks
// and fails as a whole on a bad one, leaving an empty result and an error code. Most tests hold
// tables whose results are computed while the table is built, before the loop compares them.
TEST(Format, Conversions) {
    struct Case {
        std::u16string got, expected;
    };
    // The size prefixes cut the argument: 70000 as %hd is 70000 - 65536 = 4464, and 300 as %hhu is
    // 44. The unknown %y is copied and takes no argument, so the 3 goes to the %d after it.
    // Precision counts UTF-16 units but does not split a pair: three units would end inside the
    // second emoji, so just the first is kept.
    const Case cases[] = {
        {Format(u"plain"), u"plain"},
        {Format(u"%d|%i|%u", -42, 7, 4000000000u), u"-42|7|4000000000"},
        {Format(u"%x|%X|%#x|%o", 255u, 0xBEEFu, 255u, 8u), u"ff|BEEF|0xff|10"},
        {Format(u"%+02d|%+d|% d|%05d|%-5d|", 5, 0, 3, -42, 12), u"+5|+0| 3|-0042|12   |"},
        {Format(u"%.3d|%8.3d|%*d|%-*d|", 7, 7, 4, 1, -4, 1), u"007|     007|   1|1   |"},
        {Format(u"%.*f|%.2f|%e|%g", 1, 2.25, 3.14159, 1500.0, 0.0001),
         u"2.2|3.14|1.500000e+03|0.0001"},
        {Format(u"%10.2f|%-8.1f|", 3.14159, 2.0), u"      3.14|2.0     |"},
        {Format(u"%s|%S|%hs|%ls|%ws", u"wide", "narrow", "h", u"l", u"w"), u"wide|narrow|h|l|w"},
        {Format(u"%8s|%-6s|%.2s|%.2S", u"ab", u"cd", u"xyz", "uvw"), u"      ab|cd    |xy|uv"},
        {Format(u"%S", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
         u"caf\u00E9 \u20AC \U0001F600"},
        {Format(u"%S", "bad \xFF end"), u"bad \uFFFD end"},
        {Format(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
         u"(null)|(null)"},
        {Format(u"%c%c|%3c|%C", u'A', 0x20AC, u'z', 'q'), u"A\u20AC|  z|q"},
        {Format(u"100%% %%d"), u"100% %d"},
        {Format(u"%ld|%lld|%I64d|%I64u|%zu|%hd|%hhu", -5L, -6LL, int64_t(-7), uint64_t(1) << 40,
                size_t(9), 70000, 300),
         u"-5|-6|-7|1099511627776|9|4464|44"},
        {Format(u"%lu|%llx", 4294967296UL, 0x1234567890ULL), u"4294967296|1234567890"},
        {Format(u"0x%X:%s", 0x80004005u, u"Unspecified"), u"0x80004005:Unspecified"},
        {Format(u"%p", reinterpret_cast<void*>(uintptr_t(0xABC))), u"0000000000000ABC"},
        {Format(u"%y %d", 3), u"%y 3"},
        {Format(u"tail %"), u"tail %"},
        {Format(u"%.3s", u"\U0001F600\U0001F600"), u"\U0001F600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, PrecisionNeverReadsPastUnterminatedText) {
    // Neither array has a terminator, so the length must be searched for within the precision;
    // measuring the whole string first would read past the end.
    const char16_t wide[3] = {u'a', u'b', u'c'};
    const char narrow[3] = {'x', 'y', 'z'};
    EXPECT_EQ(Format(u"%.3s|%.2S", wide, narrow), u"abc|xy");
}

TEST(Format, CountConversionWritesNothing) {
    int target = 1234;
    // %n prints nothing and stores nothing, but it must still consume its pointer, or %d would
    // take that instead of the 5.
    EXPECT_EQ(Format(u"a%nb%d", &target, 5), u"ab5");
    EXPECT_EQ(target, 1234);
}

TEST(Format, NumbersIgnoreTheProcessLocale) {
    // Any installed locale with a comma as decimal point shows the fault; without one the
    // check still holds.
    const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    // Copied because a later setlocale call may overwrite the string this one returns.
    std::string old = setlocale(LC_NUMERIC, nullptr);
    for (const char* name : names)
        if (setlocale(LC_NUMERIC, name))
            break;
    std::u16string got = Format(u"%.1f", 2.5);
    // The locale is put back before the check, so a mismatch cannot affect the tests that follow.
    setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(got, u"2.5");
}

TEST(Format, LongOutput) {
    std::u16string got = Format(u"%300d|%s", 1, u"x");
    // 300 padded characters, the bar and the x make 302. Index 299 is the digit itself, the last
    // of the padded field.
    EXPECT_EQ(got.size(), 302u);
    EXPECT_EQ(got.substr(299), u"1|x");
}

TEST(FormatInserts, Inserts) {
    struct Case {
        std::u16string got, expected;
    };
    std::u16string owned = u"owned";
    // A star takes its number from the insert list, starting at the given position: %1!*.*s! reads
    // width 5, precision 2 and then the text, giving three spaces and "ab". At most two digits
    // form an insert number, so %123 is insert 12 followed by a 3. An int of -1 prints as 32 bits
    // and an int64_t as 64. Width 4096 is still accepted, and a text precision of 100000 is
    // harmless because it is just an upper bound.
    const Case cases[] = {
        {FormatInserts(u"Notes added: %1!d!.", {3}), u"Notes added: 3."},
        {FormatInserts(u"%1 and %2", {u"one", std::u16string(u"two")}), u"one and two"},
        {FormatInserts(u"%2!s!-%1!s!", {owned, "utf8 \xC3\xA9"}), u"utf8 \u00E9-owned"},
        {FormatInserts(u"%1!u!|%1!x!|%1!X!|%1!08X!", {-1}),
         u"4294967295|ffffffff|FFFFFFFF|FFFFFFFF"},
        {FormatInserts(u"%1!x!", {int64_t(-1)}), u"ffffffffffffffff"},
        {FormatInserts(u"%1!u!|%2!d!", {uint64_t(1) << 63, int16_t(-3)}),
         u"9223372036854775808|-3"},
        {FormatInserts(u"[%1!-6s!][%1!6s!][%1!.2s!]", {u"abc"}), u"[abc   ][   abc][ab]"},
        {FormatInserts(u"%1!*.*s!|%4!*d!", {5, 2, u"abcdef", 4, 7}), u"   ab|   7"},
        {FormatInserts(u"%1!.2f!|%2!.1f!|%3!+d!", {2.345, 3, 4u}), u"2.35|3.0|+4"},
        {FormatInserts(u"%1!c!%2!c!", {char16_t(u'O'), u'K'}), u"OK"},
        {FormatInserts(u"100%% %. %! % x", {}), u"100% . !  x"},
        {FormatInserts(u"a%nb%rc%td", {}), u"a\nb\rc\td"},
        {FormatInserts(u"kept%0dropped %1", {}), u"kept"},
        {FormatInserts(u"%11|%1",
                       {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"}),
         u"11|1"},
        {FormatInserts(u"%123",
                       {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"}),
         u"123"},
        {FormatInserts(u"%1!s!", {static_cast<const char16_t*>(nullptr)}), u"(null)"},
        {FormatInserts(u"%1!S!", {u"wide via S"}), u"wide via S"},
        {FormatInserts(u"", {}), u""},
        {FormatInserts(u"%1!*d!", {4096, 1}), std::u16string(4095, u' ') + u"1"},
        {FormatInserts(u"%1!.*s!", {100000, u"abc"}), u"abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(FormatInserts, BadInsertsFail) {
    struct Case {
        const char16_t* format;
        std::initializer_list<FormatArg> args;
    };
    // The values sit at the edges of the limits: 4097 is one more than the 4096 accepted above. A
    // negative width means left-aligned, and INT_MIN has no positive counterpart in int, so its
    // size cannot be checked by simply negating it.
    const Case cases[] = {
        {u"%1", {}},            // missing argument
        {u"%2!d!", {1}},        // missing argument
        {u"%1!d!", {u"text"}},  // text for a number
        {u"%1!s!", {5}},        // number for text
        {u"%1!c!", {1.5}},      // float for a character
        {u"%1!d", {5}},         // spec not closed
        {u"%1!q!", {5}},        // unknown conversion
        {u"%1!n!", {5}},        // no writes through inserts
        {u"%1!dd!", {5}},       // trailing junk in the spec
        {u"%1!*d!", {u"w", 5}}, // width that is not a number
        {u"%1!*d!", {5}},       // width without its value
        {u"%1!*d!", {INT_MAX - 1, 5}}, // width far over the limit
        {u"%1!*d!", {INT_MIN, 5}},     // left-aligned width far over the limit
        {u"%1!.*f!", {4097, 1.5}},     // number precision over the limit
        {u"%1!5000s!", {u"x"}},        // written width over the limit
    };
    for (const auto& c : cases) {
        SetLastError(0);
        // Starting from old text and a zero error shows that the failure clears the output, so no
        // half-formatted message is left for the caller.
        std::u16string out = u"stale";
        EXPECT_FALSE(FormatInsertsV(c.format,
                                    std::span<const FormatArg>(c.args.begin(), c.args.size()), out))
            << std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}
