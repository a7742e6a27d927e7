// The attribute rules on elements as the converter hands them over: fix-ups, the allow-list,
// value checks with repair, and the URL and style rules seen through whole elements.
#include "markup/AttributeRules.h"

#include "markup/PLMLSchema.h"
#include "xml/XMLElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attrs = std::vector<std::pair<std::u16string, std::u16string>>;

// Replaces each UTF-16 unit from 0x80 up with one question mark, so a character outside the basic
// plane prints as two. Two different non-ASCII letters therefore read the same in a comparison;
// expectations that go through Describe need ASCII values to tell results apart.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 ? char(ch) : '?';
    return out;
}

// Writes name=value; for each attribute in the order the element lists them and does not sort. Run
// compares this with the sorted overload below, so a match also requires the element to list its
// attributes by name: the row "prefixed names" adds xml:space before xml:lang and still expects
// xml:lang first.
std::string Describe(const CXMLElement& element) {
    std::string out;
    for (const CXMLAttribute& attribute : element.GetAttributes())
        out += Narrow(attribute.GetName()) + "=" + Narrow(attribute.GetValue()) + ";";
    return out;
}

// Sorts a copy by name and then by value, in code unit order, so the tables may write their
// expected attributes in whatever order reads best. An empty list gives an empty string, which is
// what an element stripped of all its attributes gives too.
std::string Describe(const Attrs& attrs) {
    std::vector<std::pair<std::u16string, std::u16string>> sorted = attrs;
    std::ranges::sort(sorted);
    std::string out;
    for (const auto& [name, value] : sorted)
        out += Narrow(name) + "=" + Narrow(value) + ";";
    return out;
}

// One row of a table. The two addresses come last and default to empty, so rows that do not depend
// on a base leave them out. The views must outlive the run, which the string literals in the
// tables do.
struct Case {
    const char* what;
    std::u16string_view element;
    Attrs in;
    Attrs out;
    // When this is empty the rules turn to baseHref; when both are given this one wins, as the
    // rows "base element when no source" and "source wins over base" pin down.
    std::u16string_view sourceUrl = {};
    std::u16string_view baseHref = {};
};

constexpr std::u16string_view kPage = u"http://example.com/docs/page.html";

class AttributeRulesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the tables have to be set up before Run looks
    // an element up with FindTag.
    static void SetUpTestSuite() { InitTagTables(); }

    // Builds a fresh element for the row, applies the rules of its tag and compares the full
    // attribute list, so an attribute that wrongly stays fails just like one that wrongly goes. An
    // ASSERT leaves this function only; the loop in the calling test goes on with the next row.
    static void Run(const Case& c) {
        CXMLElement element(c.element);
        for (const auto& [name, value] : c.in)
            ASSERT_NE(element.AddAttribute(name, value), nullptr) << c.what;
        // The definitions are picked by element name, which is why the same input can end
        // differently: valign="center" becomes middle on td and tr but stays as it is on th.
        const CHTMLTag* tag = FindTag(c.element);
        ASSERT_NE(tag, nullptr) << c.what;
        // Dropping or repairing attributes still counts as success. The false result, where the
        // element itself is refused, is covered by RepairByDefaultKindAndType.
        EXPECT_TRUE(ApplyAttributeRules(element, *tag, c.sourceUrl, c.baseHref)) << c.what;
        EXPECT_EQ(Describe(element), Describe(c.out)) << c.what;
    }
};

TEST_F(AttributeRulesTest, FixUps) {
    // A fix-up matches an exact, case-sensitive value on particular elements: absmiddle becomes
    // middle on img, while ABSMIDDLE stays untouched. Some fix-ups remove the attribute instead of
    // replacing its value, as justify does on table and hr.
    const Case cases[] = {
        {"img absmiddle", u"img", {{u"align", u"absmiddle"}}, {{u"align", u"middle"}}},
        {"img absbottom", u"img", {{u"align", u"absbottom"}}, {{u"align", u"bottom"}}},
        {"pl-media absmiddle",
         u"pl-media",
         {{u"align", u"absmiddle"}, {u"hash", u"h"}, {u"type", u"t"}},
         {{u"align", u"middle"}, {u"hash", u"h"}, {u"type", u"t"}}},
        {"upper case is not fixed", u"img", {{u"align", u"ABSMIDDLE"}}, {{u"align", u"ABSMIDDLE"}}},
        {"table justify",
         u"table",
         {{u"align", u"justify"}, {u"border", u"1"}},
         {{u"border", u"1"}}},
        {"hr justify", u"hr", {{u"align", u"justify"}}, {}},
        {"td nowrap", u"td", {{u"nowrap", u"yes"}}, {{u"nowrap", u"nowrap"}}},
        {"th nowrap", u"th", {{u"nowrap", u"yes"}}, {{u"nowrap", u"nowrap"}}},
        {"td valign", u"td", {{u"valign", u"center"}}, {{u"valign", u"middle"}}},
        {"th has no valign fix-up", u"th", {{u"valign", u"center"}}, {{u"valign", u"center"}}},
        {"tr valign", u"tr", {{u"valign", u"center"}}, {{u"valign", u"middle"}}},
        {"p middle", u"p", {{u"align", u"middle"}}, {{u"align", u"center"}}},
        {"h4 middle", u"h4", {{u"align", u"middle"}}, {{u"align", u"center"}}},
        {"div middle", u"div", {{u"align", u"middle"}}, {{u"align", u"center"}}},
        {"hr noshade", u"hr", {{u"noshade", u"true"}}, {{u"noshade", u"noshade"}}},
        {"other values stay", u"p", {{u"align", u"left"}}, {{u"align", u"left"}}},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(AttributeRulesTest, AllowListAndEmptyValues) {
    const Case cases[] = {
        {"undefined attributes",
         u"p",
         {{u"class", u"x"},
          {u"id", u"y"},
          {u"onclick", u"alert(1)"},
          {u"width", u"9"},
          {u"title", u"t"}},
         {{u"title", u"t"}}},
        {"event handlers on links",
         u"a",
         {{u"onmouseover", u"steal()"}, {u"href", u"http://a.com/"}, {u"target", u"_blank"}},
         {{u"href", u"http://a.com/"}, {u"target", u"_blank"}}},
        {"empty values go", u"p", {{u"title", u""}, {u"lang", u"en"}}, {{u"lang", u"en"}}},
        {"map has no style",
         u"map",
         {{u"style", u"color:red"}, {u"name", u"m"}},
         {{u"name", u"m"}}},
        {"br keeps clear", u"br", {{u"clear", u"all"}, {u"lang", u"en"}}, {{u"clear", u"all"}}},
        {"prefixed names",
         u"pre",
         {{u"xml:space", u"preserve"}, {u"xml:lang", u"de"}},
         {{u"xml:space", u"preserve"}, {u"xml:lang", u"de"}}},
        {"todo checked valid", u"pl-todo", {{u"checked", u"true"}}, {{u"checked", u"true"}}},
        {"todo checked repaired", u"pl-todo", {{u"checked", u"yes"}}, {{u"checked", u"false"}}},
        {"todo checked case", u"pl-todo", {{u"checked", u"TRUE"}}, {{u"checked", u"false"}}},
        {"todo checked empty", u"pl-todo", {{u"checked", u""}}, {{u"checked", u"false"}}},
        {"other URL-holding attributes are free text",
         u"blockquote",
         {{u"cite", u"x.html"}},
         {{u"cite", u"x.html"}}},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(AttributeRulesTest, LinksAndSources) {
    const Case cases[] = {
        {"relative against the page",
         u"a",
         {{u"href", u"other.html"}},
         {{u"href", u"http://example.com/docs/other.html"}},
         kPage},
        {"fragment",
         u"a",
         {{u"href", u"#part"}},
         {{u"href", u"http://example.com/docs/page.html#part"}},
         kPage},
        {"base element when no source",
         u"img",
         {{u"src", u"i/x.png"}},
         {{u"src", u"http://cdn.example.org/i/x.png"}},
         {},
         u"http://cdn.example.org/"},
        {"source wins over base",
         u"img",
         {{u"src", u"x.png"}},
         {{u"src", u"http://example.com/docs/x.png"}},
         kPage,
         u"http://cdn.example.org/"},
        {"relative without any base",
         u"a",
         {{u"href", u"other.html"}, {u"title", u"t"}},
         {{u"title", u"t"}}},
        {"absolute without a base is canonical",
         u"a",
         {{u"href", u"HTTP://Example.COM/a/./b/../c d"}},
         {{u"href", u"http://example.com/a/c%20d"}}},
        {"mail link",
         u"a",
         {{u"href", u"mailto:someone@example.com"}},
         {{u"href", u"mailto:someone@example.com"}},
         kPage},
        {"script link",
         u"a",
         {{u"href", u"JavaScript:alert(document.cookie)"}, {u"name", u"n"}},
         {{u"name", u"n"}},
         kPage},
        {"script image",
         u"img",
         {{u"src", u"javascript:alert(1)"}, {u"alt", u"a"}},
         {{u"alt", u"a"}},
         kPage},
        {"script area", u"area", {{u"href", u" vbscript:msgbox(1)"}}, {}, kPage},
        {"script base element", u"a", {{u"href", u"x"}}, {}, {}, u"javascript:alert(1)//"},
        {"empty href is no link to the page", u"a", {{u"href", u""}}, {}, kPage},
        {"too long", u"a", {{u"href", u"http://example.com/" + std::u16string(2100, u'a')}}, {}},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(AttributeRulesTest, Styles) {
    // Each declaration is judged alone and the survivors are joined again with a semicolon and a
    // space. When none survives, the style attribute itself is removed rather than left empty.
    const Case cases[] = {
        {"editing properties go",
         u"span",
         {{u"style", u"color: red; -webkit-user-select: none; font-size: 12px"}},
         {{u"style", u"color: red; font-size: 12px"}}},
        {"script in style goes",
         u"div",
         {{u"style", u"width: expression(alert(1)); color: blue"}},
         {{u"style", u"color: blue"}}},
        {"nothing left, attribute goes",
         u"p",
         {{u"style", u"behavior: url(x.htc)"}, {u"align", u"left"}},
         {{u"align", u"left"}}},
    };
    for (const Case& c : cases)
        Run(c);
}

// A definition that would refuse its element: a required value that fails its check.
TEST_F(AttributeRulesTest, RepairByDefaultKindAndType) {
    // Static storage gives the names a fixed address, which the constexpr definitions below need
    // in order to refer to them.
    static constexpr std::u16string_view kKinds[] = {u"one", u"two"};
    // Each row gives name, value type, permitted values, kind of default and default value. Only
    // the fixed row has a default value to fall back on.
    static constexpr CAttrDef kDefs[] = {
        {u"kind", kAttrEnum, kKinds, kDefaultRequired, {}},
        {u"fixed", kAttrEnum, kKinds, kDefaultFixed, u"one"},
        {u"id", kAttrName, {}, kDefaultOptional, {}},
        {u"ids", kAttrNameList, {}, kDefaultOptional, {}},
        {u"number", 1, {}, kDefaultOptional, {}},
        {u"free", 4, {}, kDefaultOptional, {}},
    };
    // The tag is put together by hand and passed straight to the rules, so its name needs no entry
    // in the tag tables.
    CHTMLTag tag;
    tag.name = u"test";
    tag.attrDefs = kDefs;

    CXMLElement element(u"test");
    element.AddAttribute(u"a", u"undefined");
    element.AddAttribute(u"fixed", u"three");
    element.AddAttribute(u"free", u"any thing");
    element.AddAttribute(u"id", u"1bad");
    element.AddAttribute(u"ids", u"a b");
    element.AddAttribute(u"number", u"12");
    // The required attribute kind is absent here and the call still succeeds: only a value that is
    // present and fails its check refuses the element.
    EXPECT_TRUE(ApplyAttributeRules(element, tag, {}, {}));
    // The fixed value three is replaced by its default, one. The optional id goes because a name
    // cannot start with a digit, whereas the name list "a b" passes. The attribute a is undefined
    // and goes.
    EXPECT_EQ(Describe(element), "fixed=one;free=any thing;ids=a b;");

    CXMLElement refused(u"test");
    refused.AddAttribute(u"a", u"undefined");
    refused.AddAttribute(u"kind", u"three");
    refused.AddAttribute(u"z", u"not yet visited");
    // The value three is not among kKinds and a required attribute has no default to repair it
    // with, so the whole element is refused.
    EXPECT_FALSE(ApplyAttributeRules(refused, tag, {}, {}));
    // The walk stops at the failing attribute: a was already removed, kind keeps its bad value,
    // and z remains although it is undefined. After a false result the attributes are only partly
    // cleaned and must not be used.
    EXPECT_EQ(Describe(refused), "kind=three;z=not yet visited;");

    CXMLElement accepted(u"test");
    accepted.AddAttribute(u"kind", u"two");
    EXPECT_TRUE(ApplyAttributeRules(accepted, tag, {}, {}));
    EXPECT_EQ(Describe(accepted), "kind=two;");
}

} // namespace
