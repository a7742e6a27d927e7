// The node tree: attribute set, node lists, text gathering, clone, names and freeing deep trees.
#include "base/Utf8.h"
#include "xml/XML.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives the node's markup as UTF-8, so the tests can compare it with plain narrow literals. With
// flags and indent at 0 the expected strings hold no line breaks or spaces between elements.
std::string Write(const CXMLNode& node, uint32_t flags = 0, uint32_t indent = 0) {
    CBuffer out;
    node.WriteToBuffer(out, flags, indent);
    return Utf16ToUtf8(out.GetTextView());
}

} // namespace

TEST(XMLTree, AttributesStaySortedAndUnique) {
    CXMLElement x(u"x");
    ASSERT_NE(x.AddAttribute(u"b", u"2"), nullptr);
    ASSERT_NE(x.AddAttribute(u"a", u"1"), nullptr);
    // The order is by code unit, not by alphabet: B is 0x42, a is 0x61 and b is 0x62, so the last
    // attribute added is written first.
    ASSERT_NE(x.AddAttribute(u"B", u"0"), nullptr); // code-unit order: upper case first
    EXPECT_EQ(Write(x), R"(<x B="0" a="1" b="2"/>)");

    // A null result means the attribute was refused: here for a name already present, a name
    // starting with a digit and an empty name. The refused duplicate must leave the old value
    // alone, which the next lookup checks.
    EXPECT_EQ(x.AddAttribute(u"a", u"other"), nullptr);
    EXPECT_EQ(x.AddAttribute(u"1x", u"v"), nullptr);
    EXPECT_EQ(x.AddAttribute(u"", u"v"), nullptr);
    std::u16string value = u"untouched";
    EXPECT_TRUE(x.GetAttribute(u"a", value));
    EXPECT_EQ(value, u"1");
    // The marker text shows that a failed lookup does not write to the output string. The lookup
    // is case-sensitive, so "A" does not find "a".
    value = u"untouched";
    EXPECT_FALSE(x.GetAttribute(u"A", value));
    EXPECT_EQ(value, u"untouched");

    EXPECT_TRUE(x.RemoveAttribute(u"B"));
    EXPECT_FALSE(x.RemoveAttribute(u"B"));
    // Unlike AddAttribute, SetAttribute accepts a name that exists and replaces its value: b goes
    // from 2 to 3 and keeps its sorted place.
    ASSERT_NE(x.SetAttribute(u"b", u"3"), nullptr);
    EXPECT_EQ(Write(x), R"(<x a="1" b="3"/>)");
}

TEST(XMLTree, AddContentMergesOnlyWithTrailingContent) {
    CXMLElement e(u"e");
    e.AddContent(u"a");
    e.AddContent(u"b");
    ASSERT_EQ(e.GetChildren().GetCount(), 1u);
    EXPECT_EQ(e.GetNthContent(0)->GetText(), u"ab");

    // The children are now the text "ab", CDATA "c", text "d" and CDATA "f". "d" cannot join "ab"
    // because a CDATA node is the last child by then. The indexes used below count nodes of one
    // kind only, from 0, so "d" is content 1 and "f" is CDATA 1.
    e.AddCData(u"c");
    e.AddContent(u"d");
    e.AddCData(u"f");
    EXPECT_EQ(e.GetChildren().GetCount(), 4u);
    EXPECT_EQ(e.GetNthContent(1)->GetText(), u"d");
    EXPECT_EQ(e.GetNthCData(1)->GetText(), u"f");
    EXPECT_EQ(e.GetNthCData(2), nullptr);
    EXPECT_EQ(e.AddElement(u"1bad"), nullptr);
}

// Loaded and cloned text nodes keep their text in the node's own block until it changes: every
// way of changing or reading it must see one text, also after the node moves to another
// document or is freed on its own.
TEST(XMLTree, TextNodesFromLoadAndClone) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so one change can be
        // applied alike to the loaded node and to its clone.
        void (*change)(CXMLTextNode&);
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"untouched", [](CXMLTextNode&) {}, u"a\u00E9\U0001F600<"},
        {"set", [](CXMLTextNode& n) { EXPECT_TRUE(n.SetText(u"new")); }, u"new"},
        {"set to itself", [](CXMLTextNode& n) { EXPECT_TRUE(n.SetText(n.GetText())); },
         u"a\u00E9\U0001F600<"},
        {"append", [](CXMLTextNode& n) { EXPECT_TRUE(n.AppendText(u"+")); },
         u"a\u00E9\U0001F600<+"},
        {"buffer append",
         [](CXMLTextNode& n) { EXPECT_TRUE(n.GetBuffer().AppendText(u"!")); },
         u"a\u00E9\U0001F600<!"},
        {"buffer read", [](CXMLTextNode& n) {
             // Reading through a const reference selects the const form of GetBuffer, while the
             // append case above goes through the form that allows changes.
             const CXMLTextNode& c = n;
             EXPECT_EQ(c.GetBuffer().GetTextView(), u"a\u00E9\U0001F600<");
         }, u"a\u00E9\U0001F600<"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = std::make_unique<CXMLDocument>();
        ASSERT_TRUE(document->LoadUTF8("<r>a\xC3\xA9\xF0\x9F\x98\x80&lt;<x/><!--a\xC3\xA9\xF0\x9F"
                                       "\x98\x80&lt;--><![CDATA[a\xC3\xA9\xF0\x9F\x98\x80<]]></r>"));
        CXMLElement* root = document->GetRoot();
        CXMLContent* content = root->GetNthContent(0);
        ASSERT_NE(content, nullptr);
        std::unique_ptr<CXMLNode> clone(content->Clone());
        // The clone was taken before either node is changed, and each then gets the same change
        // separately. If the two shared storage, "append" would show up twice in one of them.
        test.change(*content);
        test.change(*clone->AsContent());
        EXPECT_EQ(content->GetText(), test.expected);
        EXPECT_EQ(clone->AsContent()->GetText(), test.expected);
        EXPECT_EQ(content->GetBuffer().GetTextView(), test.expected);

        // Neighbours are freed on their own; the node moves to another document that outlives
        // the first, takes merged character data there and is freed there alone.
        std::unique_ptr<CXMLNode> x(root->DetachChild(root->GetFirstChild()->GetNext()));
        // With the element x detached, the comment has become the sibling after the text node, so
        // this repeats the same expression but reaches another node.
        EXPECT_TRUE(root->RemoveChild(root->GetFirstChild()->GetNext())); // the comment
        EXPECT_EQ(root->GetNthCData(0)->GetText(), u"a\u00E9\U0001F600<");
        CXMLDocument other;
        other.Create(u"o")->AppendChild(content);
        document.reset();
        // The moved text node is the last child of the new root, so the added text must merge into
        // it and the same node must come back. The first document is already destroyed here, so
        // the node may not depend on it.
        ASSERT_EQ(other.GetRoot()->AddContent(u"z"), content);
        std::u16string expected(test.expected);
        EXPECT_EQ(content->GetText(), expected + u"z");
        // release() passes the clone to the tree, which frees it from now on. AppendChild does not
        // merge: the clone stays a second text node, so the gathered text is the expected text,
        // "z", then the expected text again.
        other.GetRoot()->AppendChild(clone.release());
        std::u16string all;
        other.GetRoot()->GetAllText(all);
        EXPECT_EQ(all, expected + u"z" + expected);
        EXPECT_TRUE(other.GetRoot()->RemoveChild(content));
    }
}

TEST(XMLTree, FindChildAndTextGathering) {
    CXMLDocument document;
    CXMLElement* root = document.Create(u"export");
    ASSERT_NE(root, nullptr);
    root->AddElement(u"note")->AddContent(u"one");
    root->AddElement(u"other");
    CXMLElement* second = root->AddElement(u"note");
    second->AddCData(u"<p>two</p>");
    second->AddElement(u"inner")->AddContent(u"three");
    second->AddContent(u"four");

    EXPECT_EQ(document.FindRootChild(u"note", 1), second);
    EXPECT_EQ(root->FindChild(u"note", 2), nullptr);
    EXPECT_EQ(root->FindChild(u"inner"), nullptr); // direct children only

    std::u16string text;
    // Without the second argument only the element's direct text nodes count, which gives "four".
    // With true the text of descendants is added in document order, giving "threefour". CDATA is
    // left out of both, and only GetAllText includes it.
    EXPECT_TRUE(second->GetText(text));
    EXPECT_EQ(text, u"four");
    text.clear();
    EXPECT_TRUE(second->GetText(text, true));
    EXPECT_EQ(text, u"threefour");

    CXMLElement cdataOnly(u"c");
    cdataOnly.AddCData(u"only");
    text.clear();
    EXPECT_FALSE(cdataOnly.GetText(text));
    CBuffer all;
    cdataOnly.GetAllText(all);
    EXPECT_EQ(all.GetTextView(), u"only");

    all.ClearText();
    second->GetAllText(all);
    EXPECT_EQ(all.GetTextView(), u"<p>two</p>threefour");
}

TEST(XMLTree, NodeListOwnership) {
    CXMLElement a(u"a");
    CXMLElement b(u"b");
    CXMLElement* x = a.AddElement(u"x");
    CXMLElement* y = a.AddElement(u"y");
    // The raw pointer belongs to the test until an insert succeeds. The first InsertBefore fails
    // because b is not a child of a, so the node must still have no owner. The second one hands it
    // to a.
    CXMLElement* free = new CXMLElement(u"z");

    EXPECT_FALSE(a.InsertBefore(free, &b)); // not a child: no ownership taken
    EXPECT_EQ(free->GetOwner(), nullptr);
    EXPECT_TRUE(a.InsertBefore(free, y));
    EXPECT_EQ(Write(a), "<a><x/><z/><y/></a>");

    EXPECT_FALSE(b.RemoveChild(x));
    EXPECT_TRUE(b.AppendChild(x)); // moves out of a
    EXPECT_EQ(Write(a), "<a><z/><y/></a>");
    EXPECT_EQ(Write(b), "<b><x/></b>");

    // DetachChild returns the node without freeing it, so the unique_ptr takes it over.
    // RemoveChild below ends the life of its node, and that pointer must not be used afterwards.
    std::unique_ptr<CXMLNode> detached(a.DetachChild(y));
    ASSERT_EQ(detached.get(), y);
    EXPECT_EQ(a.GetChildren().GetCount(), 1u);
    EXPECT_TRUE(a.RemoveChild(free));
    EXPECT_FALSE(a.HasChildren());
    EXPECT_FALSE(a.AppendChild(nullptr));
}

TEST(XMLTree, CloneCopiesEveryKind) {
    CXMLDocument document;
    ASSERT_TRUE(
        document.LoadUTF8("<r a=\"1\"><!--c--><?p d?><x b=\"2\">t<![CDATA[c]]></x>tail</r>"));
    std::unique_ptr<CXMLNode> copy(document.GetRoot()->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Write(*copy), Write(*document.GetRoot()));
    // Equal markup alone would also hold if the copy shared its children with the source.
    // Different first children show that they were copied too.
    EXPECT_NE(copy->AsElement()->GetFirstChild(), document.GetRoot()->GetFirstChild());
}

TEST(XMLTree, DocumentBasics) {
    CXMLDocument document;
    EXPECT_EQ(document.GetLine(), 1);
    EXPECT_EQ(document.GetRoot(), nullptr);
    EXPECT_EQ(document.FindRootChild(u"x"), nullptr);
    EXPECT_EQ(document.SetRootAttribute(u"a", u"1"), nullptr);
    EXPECT_EQ(document.Create(u"not a name"), nullptr);
    ASSERT_NE(document.Create(u"root"), nullptr);
    EXPECT_TRUE(document.RootIs(u"root"));
    EXPECT_FALSE(document.RootIs(u"Root"));
    ASSERT_NE(document.SetRootAttribute(u"a", u"1"), nullptr);
    EXPECT_EQ(document.SetRootAttribute(u"a", u"2"), nullptr); // does not replace

    // The caller's header stays in front of the document.
    CBuffer out;
    // 22 is the byte length of the header with its line feed and without the terminating NUL.
    out.Append("<?xml version=\"1.0\"?>\n", 22);
    ASSERT_TRUE(document.SaveUTF8(out, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength()),
              "<?xml version=\"1.0\"?>\n<root a=\"1\"/>");
}

TEST(XMLTree, DeepTreesAreFreedWithoutRecursion) {
    // Far deeper than any stack could take one frame per level.
    CXMLDocument document;
    CXMLElement* element = document.Create(u"d");
    // Each step goes one level down, so the text ends up below 200,001 nested elements. Reset then
    // has to free the whole chain in one call.
    for (int i = 0; i < 200000; ++i) {
        element = element->AddElement(u"d");
    }
    element->AddContent(u"bottom");
    document.Reset();
    EXPECT_EQ(document.GetRoot(), nullptr);
}

TEST(XMLName, Classes) {
    // One table serves both checks: "name" is the verdict expected of IsXmlName and "list" that of
    // IsXmlNameList. A list is one or more names with exactly one space between them, so "a b"
    // passes only as a list, while a double, leading or trailing space or a tab fails both.
    struct Case {
        std::u16string_view text;
        bool name;
        bool list;
    };
    const Case cases[] = {
        {u"", false, false},
        {u"a", true, true},
        {u"_x:y-z.9", true, true},
        {u"1x", false, false},
        {u"-x", false, false},
        {u"\u00E9t\u00E9", true, true},       // Latin letters
        {u"\u4E00\u4E01", true, true},        // ideographs
        {u"\u00B7a", false, false},           // an extender may not start a name
        {u"a\u00B7\u0300\u0660", true, true}, // extender, combining mark, Arabic-Indic digit
        {u"\u0660", false, false},
        {u"\u00D7", false, false}, // multiplication sign is no letter
        {u"a b", false, true},
        {u"a  b", false, false},
        {u" a", false, false},
        {u"a ", false, false},
        {u"a\tb", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsXmlName(c.text), c.name) << Utf16ToUtf8(c.text);
        EXPECT_EQ(IsXmlNameList(c.text), c.list) << Utf16ToUtf8(c.text);
    }
}
