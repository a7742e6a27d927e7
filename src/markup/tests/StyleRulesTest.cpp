// The style rule: the editing properties are cut exactly as before, and no disguise of script or
// behaviour in an inline style gets through.
#include "markup/StyleRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 && ch >= 0x20 ? std::string(1, char(ch)) : "\\u" + std::to_string(ch);
    return out;
}

struct Case {
    std::u16string_view in;
    std::u16string_view out;
};

TEST(StyleRules, StripStyleProperty) {
    // The colon is part of the search text, and matching respects letter case, so the upper-case
    // spelling below stays.
    constexpr std::u16string_view kSelect = u"-webkit-user-select:";
    const Case cases[] = {
        {u"color: red; -webkit-user-select: none;   font-size: 12px",
         u"color: red; font-size: 12px"},
        {u"-webkit-user-select:none;-webkit-user-select:text;color:red", u"color:red"},
        {u"color: red; -webkit-user-select: none", u"color: red; -webkit-user-select: none"},
        {u"-webkit-user-select:a;x;-webkit-user-select:b", u"x;-webkit-user-select:b"},
        {u"-WEBKIT-USER-SELECT: none; color: red", u"-WEBKIT-USER-SELECT: none; color: red"},
        {u"color: red", u"color: red"},
        {u"", u""},
        // Only spaces after the ";" go, not tabs.
        {u"-webkit-user-select:x;\tcolor:red", u"\tcolor:red"},
        // A cut that joins the text around it into the property takes that one too.
        {u"-webkit-user-s-webkit-user-select:x;elect:none;", u""},
        {u"-webkit-user-s-webkit-user-select:x;elect:none", u"-webkit-user-select:none"},
        {u"a;-webkit--webkit-user-s-webkit-user-select:1;elect:2;user-select:3;b", u"a;b"},
    };
    // A property is cut only up to a ";", so one that ends the style without it stays. In the last
    // case three cuts follow each other: removing ":1;" completes the property with value 2, and
    // removing that one joins "-webkit-" to "user-select:3;", which goes as well and leaves "a;b".
    for (const Case& c : cases) {
        std::u16string style(c.in);
        StripStyleProperty(style, kSelect);
        EXPECT_EQ(style, c.out) << Narrow(c.in);
        // The result must be a fixed point: if a cut could leave another complete property behind,
        // a second pass would still change the text.
        std::u16string again = style;
        StripStyleProperty(again, kSelect);
        EXPECT_EQ(again, style) << "stripping twice differs from once: " << Narrow(c.in);
    }
    std::u16string style = u"a;b";
    // An empty search text matches at every position, so it has to be handled as nothing to cut.
    StripStyleProperty(style, u"");
    EXPECT_EQ(style, u"a;b");
}

TEST(StyleRules, EditingPropertiesGo) {
    const Case cases[] = {
        {u"color:red;-webkit-user-select:none;-webkit-user-modify:read-write;margin:0",
         u"color:red;margin:0"},
        {u"color: red; -webkit-user-modify: read-write",
         u"color: red; -webkit-user-modify: read-write"},
    };
    // The full rule removes both editing properties but keeps the limit of the plain cut: the
    // second case has no closing ";" and comes back unchanged.
    for (const Case& c : cases) {
        std::u16string style(c.in);
        ApplyStyleRule(style);
        EXPECT_EQ(style, c.out) << Narrow(c.in);
    }
}

TEST(StyleRules, ScriptAndBehaviourNeverSurvive) {
    // Each declaration must go; the harmless one beside it stays as written.
    const std::u16string_view attacks[] = {
        u"width: expression(alert(1))",
        u"width:EXPRESSION(alert(1))",
        u"width: expression (alert(1))",
        u"width: expr/**/ession(alert(1))",
        u"width: expr/* a ; b */ession(alert(1))",
        u"width: expr\\65 ssion(alert(1))",
        u"width: expr\\000065ssion(alert(1))",
        u"width: ex\\pression(alert(1))",
        u"width: ex\\\npression(alert(1))",
        u"width: \xFF45xpression(alert(1))",
        u"background: url(javascript:alert(1))",
        u"background: url('javascript:alert(1)')",
        u"background: url( \"JavaScript:alert(1)\" )",
        u"background: url(java\\73 cript:alert(1))",
        u"background: url(\\6a avascript:alert(1))",
        u"background: url(vbscript:msgbox(1))",
        u"background: url(data:text/html,<script>alert(1)</script>)",
        u"background: url(data:image/svg+xml;base64,PHN2Zz4=)",
        u"background: url(file:///etc/passwd)",
        u"background-image: image-set(\"javascript:alert(1)\" 1x)",
        u"list-style: url(x.png), url(javascript:alert(1))",
        u"behavior: url(script.htc)",
        u"BEHAVIOR: url(script.htc)",
        u"beh\\61vior: url(script.htc)",
        u"-ms-behavior: url(script.htc)",
        u"-moz-binding: url(http://evil.example/xbl.xml#x)",
        u"-moz-bin\\64ing: url(x.xml#x)",
        u"-o-link: javascript:alert(1)",
        u"@import url(http://evil.example/x.css)",
        u"x:y}@import 'x.css'",
        // A comment opener in one string and its closer in another hide nothing.
        u"width:\"/*\" expression(alert(1)) \"*/\"",
        u"background:url(\"/*\") url(javascript:alert(1)) url(\"*/\")",
        // Nor does one inside an unquoted url(), which runs to its ")".
        u"background:url(/*) url(javascript:alert(1)) url(*/)",
        u"width:url(/*) expression(alert(1)) url(*/)",
    };
    // Two spellings, with and without a blank after the colon, show that the kept declaration is
    // not rewritten into some normal form.
    const std::u16string_view keeps[] = {u"color: red", u"margin:0"};
    for (std::u16string_view attack : attacks) {
        for (std::u16string_view keep : keeps) {
            // With the unsafe declaration last, the text before it must stay to the letter,
            // including the "; " that separated the two.
            std::u16string before = std::u16string(keep) + u"; " + std::u16string(attack);
            ApplyStyleRule(before);
            EXPECT_EQ(before, std::u16string(keep) + u"; ") << Narrow(attack);

            // With the unsafe declaration first, the rule has to find its true end. Stopping too
            // early would leave remains behind, and running too far would take the kept
            // declaration with it.
            std::u16string after = std::u16string(attack) + u"; " + std::u16string(keep);
            ApplyStyleRule(after);
            // Searching for the tail of the word also finds spellings that are disguised only at
            // the front, such as ex\pression.
            EXPECT_EQ(after.find(u"ression"), std::u16string::npos) << Narrow(attack);
            EXPECT_TRUE(after.ends_with(keep)) << Narrow(attack) << " -> " << Narrow(after);
            EXPECT_EQ(after.find(u"script"), std::u16string::npos) << Narrow(after);
        }
    }
}

// Declarations are split where the style engine splits them, not inside strings, parentheses or
// comments, and only the unsafe ones go.
TEST(StyleRules, SplitsLikeTheStyleEngine) {
    // The ";" after x.png lies inside url(), so everything up to the later ");" is one declaration
    // and goes as a whole, leaving "color: red". In the content case the escaped quote does not
    // end the string, so the behavior text is only string content and stays.
    const Case cases[] = {
        {u"font-family: 'a;b'; width: expression(alert(1)); color: red",
         u"font-family: 'a;b'; color: red"},
        {u"background: url(\"a;b\" ) ; width: expression(alert(1))",
         u"background: url(\"a;b\" ) ; "},
        {u"color: red /* ; width: expression(1) */; margin: 0",
         u"color: red /* ; width: expression(1) */; margin: 0"},
        {u"content: 'x\\'; behavior: url(y)'; color: red",
         u"content: 'x\\'; behavior: url(y)'; color: red"},
        {u"a:url(x.png;behavior:url(y.htc)); color: red", u"color: red"},
        {u"width: expression(alert(1))", u""},
    };
    for (const Case& c : cases) {
        std::u16string style(c.in);
        ApplyStyleRule(style);
        EXPECT_EQ(style, c.out) << Narrow(c.in);
    }
}

// Broken style text must neither crash the rule nor let a script through behind the break.
TEST(StyleRules, MalformedStyles) {
    // An unclosed string or parenthesis runs to the end of the style, so 'unterminated takes the
    // expression into its own declaration and both go together. An unclosed comment also runs to
    // the end, but its text has no effect and stays. Extra closing parentheses do not stop the
    // splitting: only b is removed after "a:)))); ". The escapes in the last case name zero, a
    // value above 10FFFF and a surrogate, none of them a usable character, and must stay as
    // written.
    const Case cases[] = {
        {u"\\", u"\\"},
        {u"color: red\\", u"color: red\\"},
        {u"/*", u"/*"},
        {u"color: red; /* width: expression(1)", u"color: red; /* width: expression(1)"},
        {u"color: red; width: expr/*", u"color: red; width: expr/*"},
        {u"background: url(", u"background: url("},
        {u"background: url(javascript:alert(1)", u""},
        {u"color: 'unterminated; width: expression(1)", u""},
        {u"a:(((; b:expression(1)", u""},
        {u"a:)))); b:expression(1)", u"a:)))); "},
        {u";;;", u";;;"},
        {u"x:\\0; y:\\110000; z:\\d800", u"x:\\0; y:\\110000; z:\\d800"},
    };
    for (const Case& c : cases) {
        std::u16string style(c.in);
        ApplyStyleRule(style);
        EXPECT_EQ(style, c.out) << Narrow(c.in);
    }
}

// Guards against a rule that is too strict: the text must come back unchanged, down to blanks,
// comments and a closing ";". A PNG data URL passes here, while the SVG and HTML ones are refused
// above, so the media type decides and not the data scheme alone.
TEST(StyleRules, OrdinaryStylesStay) {
    const std::u16string_view styles[] = {
        u"color: red; font-size: 12px",
        u"background: url(http://example.com/bg.png) no-repeat",
        u"background-image: url('images/bg.png')",
        u"background: url(data:image/png;base64,iVBORw0KGgo=)",
        u"font-family: \"Segoe UI\", Arial; content: 'a;b'",
        u"margin:0;padding:0;",
        u"color: red /* note */",
    };
    for (std::u16string_view in : styles) {
        // The rule edits its argument in place, so each case works on a copy and keeps the
        // original to compare with.
        std::u16string style(in);
        ApplyStyleRule(style);
        EXPECT_EQ(style, in) << Narrow(in);
    }
}

} // namespace
