// The URL rules, attacked: no script, data or unknown scheme may come out of the link rule,
// whatever its letter case, escapes, controls or blanks; ordinary links resolve and canonicalise.
#include "markup/UrlRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 && ch >= 0x20 ? std::string(1, char(ch)) : "\\u" + std::to_string(ch);
    return out;
}

constexpr std::u16string_view kPage = u"http://Example.com/dir/page.html?q=1";

struct Case {
    std::u16string_view value;
    std::optional<std::u16string_view> expected; // nullopt: the link is refused
    std::u16string_view base = kPage;
};

void RunCases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        const std::optional<std::u16string> out = ApplyUrlRule(c.base, {}, c.value);
        EXPECT_EQ(out.has_value(), c.expected.has_value())
            << Narrow(c.value) << " -> " << Narrow(out.value_or(u"(refused)"));
        if (out && c.expected) {
            EXPECT_EQ(*out, *c.expected) << Narrow(c.value);
        }
        // The same must hold when the base comes from the page instead of the caller.
        EXPECT_EQ(ApplyUrlRule({}, c.base, c.value).has_value(), out.has_value())
            << Narrow(c.value);
    }
}

TEST(UrlRules, ScriptAndDataSchemesNeverSurvive) {
    const Case cases[] = {
        {u"javascript:alert(1)", std::nullopt},
        {u"JAVASCRIPT:alert(1)", std::nullopt},
        {u"JaVaScRiPt:alert(1)", std::nullopt},
        {u"javascript://comment%0Aalert(1)", std::nullopt},
        {u"vbscript:msgbox(1)", std::nullopt},
        {u"VBScript:msgbox(1)", std::nullopt},
        {u"livescript:x", std::nullopt},
        {u"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==", std::nullopt},
        {u"DATA:text/html,<script>alert(1)</script>", std::nullopt},
        {u"data:image/svg+xml,<svg onload=alert(1)>", std::nullopt},
        {u"blob:http://example.com/uuid", std::nullopt},
        {u"file:///etc/passwd", std::nullopt},
        {u"file://attacker/share/x", std::nullopt},
        // White space and controls a browser strips or skips around and inside the scheme.
        {u" javascript:alert(1)", std::nullopt},
        {u"\tjavascript:alert(1)\n", std::nullopt},
        {u"\x01\x02javascript:alert(1)", std::nullopt},
        {u"java\tscript:alert(1)", std::nullopt},
        {u"java\nscript:alert(1)", std::nullopt},
        {u"java\rscript:alert(1)", std::nullopt},
        {u"jav\tas\ncr\ript:alert(1)", std::nullopt},
        {u"javascript\t:alert(1)", std::nullopt},
        // The loader has decoded entities already; what arrives is the decoded text, and
        // controls that browsers do not strip make the reference unusable.
        {std::u16string_view(u"java\0script:alert(1)", 20), std::nullopt},
        {u"java\x0Bscript:alert(1)", std::nullopt},
        {u"javascript\x00A0:alert(1)", std::nullopt},
        {u"\x3000javascript:alert(1)", std::nullopt},
        // A script base turns every relative reference into script.
        {u"x", std::nullopt, u"javascript:alert(1)//"},
        {u"#top", std::nullopt, u"JAVASCRIPT:alert(1)"},
        {u"?q", std::nullopt, u"data:text/html,hi"},
        // Unknown schemes hand the link to some other program.
        {u"ms-msdt:/id PCWDiagnostic", std::nullopt},
        {u"search-ms:query=x", std::nullopt},
    };
    RunCases(cases);
}

TEST(UrlRules, SchemeLookalikesStayHarmlessRelativeLinks) {
    const Case cases[] = {
        {u"javascript%3Aalert(1)", u"http://example.com/dir/javascript%3Aalert(1)"},
        {u"./javascript:alert(1)", u"http://example.com/dir/javascript:alert(1)"},
        {u"&#106;avascript:alert(1)", u"http://example.com/dir/&#106;avascript:alert(1)"},
    };
    RunCases(cases);
}

TEST(UrlRules, OrdinaryLinksResolveAndCanonicalise) {
    const Case cases[] = {
        {u"other.html", u"http://example.com/dir/other.html"},
        {u"#frag", u"http://example.com/dir/page.html?q=1#frag"},
        {u"../up/x.png", u"http://example.com/up/x.png"},
        {u"/root", u"http://example.com/root"},
        {u"//cdn.example.org/x.js", u"http://cdn.example.org/x.js"},
        {u"https://Secure.Example.com/A/./b/../C", u"https://secure.example.com/A/C"},
        {u"mailto:someone@example.com", u"mailto:someone@example.com"},
        {u"MAILTO:someone@example.com", u"mailto:someone@example.com"},
        {u"tel:+1-555-0100", u"tel:+1-555-0100"},
        {u"ftp://files.example.com/a.zip", u"ftp://files.example.com/a.zip"},
        {u"pl-resource://database/abc", u"pl-resource://database/abc"},
        // Unsafe characters are percent-escaped, UTF-8 first; existing escapes stay.
        {u"a b.html", u"http://example.com/dir/a%20b.html"},
        {u"caf\u00E9.html", u"http://example.com/dir/caf%C3%A9.html"},
        {u"x\"y<z>.html", u"http://example.com/dir/x%22y%3Cz%3E.html"},
        {u"100%.html", u"http://example.com/dir/100%25.html"},
        {u"%7euser/%41", u"http://example.com/dir/~user/A"},
        {u"x?a[]=1&b=2", u"http://example.com/dir/x?a%5B%5D=1&b=2"},
        {u"x#a#b", u"http://example.com/dir/x#a%23b"},
        // Line breaks and blanks around and inside, as literal attribute values keep them.
        {u"  other.html\n", u"http://example.com/dir/other.html"},
        {u"oth\ner.html", u"http://example.com/dir/other.html"},
        // Backslashes in web links are path separators, as browsers read them.
        {u"http:\\\\evil.example\\x", u"http://evil.example/x"},
        {u"sub\\x.html", u"http://example.com/dir/sub/x.html"},
        // No base: absolute links are kept in canonical form, relative ones are refused.
        {u"HTTP://WWW.X.COM/A/./B/../C", u"http://www.x.com/A/C", u""},
        {u"other.html", std::nullopt, u""},
        {u"//cdn.example.org/x", std::nullopt, u""},
        {u"", std::nullopt},
        {u" \t\n", std::nullopt},
        // A relative base cannot anchor anything.
        {u"x.html", std::nullopt, u"/dir/"},
    };
    RunCases(cases);
}

// Whatever is pieced together from disguises, what comes out is either nothing or a URI of an
// allowed scheme made only of URI characters, so a browser reads the scheme that was checked.
TEST(UrlRules, OutputIsAlwaysAPlainUriOfAnAllowedScheme) {
    const std::u16string_view lead[] = {u"", u" ", u"\t", u"\x01", u"\n ", u"\x00A0", u"//", u"./"};
    const std::u16string_view scheme[] = {u"javascript",
                                          u"JavaScript",
                                          u"java\tscript",
                                          u"java\x01script",
                                          u"jav&#x09;ascript",
                                          u"vbscript",
                                          u"data",
                                          u"http",
                                          u"HtTpS",
                                          u"mailto",
                                          u"j\u0430vascript",
                                          u"javascript\x0C",
                                          u""};
    const std::u16string_view tail[] = {u":alert(1)",
                                        u"\t:alert(1)",
                                        u"%3Aalert(1)",
                                        u"://evil.example/x?y#z",
                                        u":text/html,<b>x</b>",
                                        u"\\\\host\\p",
                                        u":"};
    const std::u16string_view bases[] = {u"", kPage, u"javascript:alert(1)//"};
    auto isUriChar = [](char16_t ch) {
        return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
               (ch >= u'0' && ch <= u'9') ||
               std::u16string_view(u"-._~:/?#[]@!$&'()*+,;=%").find(ch) !=
                   std::u16string_view::npos;
    };
    for (std::u16string_view base : bases)
        for (std::u16string_view l : lead)
            for (std::u16string_view s : scheme)
                for (std::u16string_view t : tail) {
                    const std::u16string value =
                        std::u16string(l) + std::u16string(s) + std::u16string(t);
                    const std::optional<std::u16string> applied = ApplyUrlRule(base, {}, value);
                    if (!applied)
                        continue;
                    const std::u16string& out = *applied;
                    const size_t colon = out.find(u':');
                    ASSERT_NE(colon, std::u16string::npos) << Narrow(value);
                    EXPECT_TRUE(IsAllowedUrlScheme(out.substr(0, colon)))
                        << Narrow(value) << " -> " << Narrow(out);
                    for (char16_t ch : out.substr(0, colon))
                        EXPECT_FALSE(ch >= u'A' && ch <= u'Z') << Narrow(out);
                    EXPECT_TRUE(std::ranges::all_of(out, isUriChar))
                        << Narrow(value) << " -> " << Narrow(out);
                    EXPECT_LE(out.size(), kMaxUrlLength);
                }
}

TEST(UrlRules, LengthLimit) {
    const std::u16string prefix = u"http://example.com/";
    const std::u16string fits = prefix + std::u16string(kMaxUrlLength - prefix.size(), u'a');
    const std::u16string over = fits + u"a";
    EXPECT_EQ(ApplyUrlRule({}, {}, fits), fits);
    EXPECT_FALSE(ApplyUrlRule({}, {}, over));
    // The limit holds for the combined and escaped text, not for what was written.
    const std::u16string spaces(kMaxUrlLength / 3, u' ');
    EXPECT_FALSE(ApplyUrlRule(kPage, {}, u"a" + spaces + u"b"));
}

TEST(UrlRules, AllowedSchemes) {
    for (std::u16string_view scheme : {u"http", u"HTTPS", u"mailto", u"ftp", u"pl-resource"})
        EXPECT_TRUE(IsAllowedUrlScheme(scheme)) << Narrow(scheme);
    for (std::u16string_view scheme :
         {u"", u"javascript", u"vbscript", u"data", u"file", u"http ", u"ht\u0130p", u"blob"})
        EXPECT_FALSE(IsAllowedUrlScheme(scheme)) << Narrow(scheme);
}

TEST(UrlRules, ResolveForLookups) {
    struct Lookup {
        std::u16string_view source, base, url, expected;
    } const cases[] = {
        {kPage, {}, u"img/a.png", u"http://Example.com/dir/img/a.png"},
        {{}, u"http://cdn.example.org/", u"a.png", u"http://cdn.example.org/a.png"},
        {kPage, u"http://cdn.example.org/", u"a.png", u"http://Example.com/dir/a.png"},
        {{}, {}, u"a b.png", u"a b.png"},
        {kPage, {}, u"a b.png", u"http://Example.com/dir/a%20b.png"},
        // No scheme test here: the result is a key for the image's resource, not markup.
        {kPage, {}, u"data:image/png;base64,AAAA", u"data:image/png;base64,AAAA"},
        // A base that cannot anchor anything leaves the URL as it is.
        {u"/relative/", {}, u"a.png", u"a.png"},
    };
    for (const Lookup& c : cases)
        EXPECT_EQ(ResolveUrl(c.source, c.base, c.url), c.expected) << Narrow(c.url);
}

} // namespace
