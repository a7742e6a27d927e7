// The node writers: flags, indentation, line-break take-back, escaping, and the file stream.
#include "base/Utf8.h"
#include "platform/LastError.h"
#include "xml/XML.h"
#include "xml/XMLFileStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

// Converts the UTF-16 buffer to UTF-8 so that expected texts can be plain string literals. With
// both defaults the node is written compactly, without line breaks.
std::string Write(const CXMLNode& node, uint32_t flags = 0, uint32_t indent = 0) {
    CBuffer out;
    node.WriteToBuffer(out, flags, indent);
    return Utf16ToUtf8(out.GetTextView());
}

// Binary mode keeps line breaks byte for byte. A file that cannot be opened gives an empty string
// and no error, so check the save or the writes first.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The process id keeps test processes that run at the same time from sharing a file. The same name
// gives the same path again, so a test removes its file when done.
std::string TempPath(const char* name) {
    return std::string(PL_BINARY_DIR) + "/xmltest-" + std::to_string(getpid()) + "-" + name;
}

// <a><b/>text</a> with a comment, an instruction, CDATA and a nested element.
std::unique_ptr<CXMLElement> Sample() {
    auto a = std::make_unique<CXMLElement>(u"a");
    a->AddElement(u"b");
    a->AddContent(u"text");
    a->AddComment(u"c");
    // The pointer is only for filling the nested element, which stays in the tree. Its two
    // children are of kinds that 0x71 omits, so that row expects an opening and a closing tag with
    // nothing between.
    CXMLElement* d = a->AddElement(u"d");
    d->AddPInstr(u"p", u"q");
    d->AddCData(u"x");
    return a;
}

} // namespace

// Flag 0x01 breaks lines and indents with tabs, and 0x02 only breaks lines. The last row adds 0x70
// to 0x01, three bits for the three kinds of node left out. In the pretty row the break after b is
// taken back when the text arrives, so b, the text and the comment share a line.
TEST(XMLWriter, FlagsAndIndentation) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t indent;
        const char* expected;
    };
    const Case cases[] = {
        {"compact", 0, 0, "<a><b/>text<!--c--><d><?p q?><![CDATA[x]]></d></a>"},
        // Text and CDATA take back the line break before them; the tag after them is not
        // indented.
        {"pretty", 0x01, 0,
         "<a>\r\n\t<b/>text<!--c-->\r\n\t<d>\r\n\t\t<?p q?><![CDATA[x]]></d>\r\n</a>\r\n"},
        {"line breaks", 0x02, 0,
         "<a>\r\n<b/>text<!--c-->\r\n<d>\r\n<?p q?><![CDATA[x]]></d>\r\n</a>\r\n"},
        {"pretty at line start, indented", 0x09, 2,
         "\t\t<a>\r\n\t\t\t<b/>text<!--c-->\r\n\t\t\t<d>\r\n\t\t\t\t<?p q?><![CDATA[x]]></d>"
         "\r\n\t\t</a>\r\n"},
        // An omitted node keeps the line state; omitted CDATA still takes back a line break.
        {"omit comments, instructions, CDATA", 0x71, 0, "<a>\r\n\t<b/>text<d></d>\r\n</a>\r\n"},
    };
    std::unique_ptr<CXMLElement> a = Sample();
    for (const Case& c : cases) {
        EXPECT_EQ(Write(*a, c.flags, c.indent), c.expected) << c.name;
    }
    CXMLElement deep(u"x");
    EXPECT_EQ(Write(deep, 0x09, 30), std::string(30, '\t') + "<x/>\r\n"); // past 24 tabs
}

TEST(XMLWriter, SpecCasesOfEachKind) {
    CXMLElement root(u"r");
    root.AddContent(u"a&b<c>d'e\"f\u00A0g\u20AC");
    EXPECT_EQ(Write(root), "<r>a&amp;b&lt;c&gt;d&apos;e&quot;f&nbsp;g\xE2\x82\xAC</r>");
    // Controls that only a character reference can bring in stay readable.
    CXMLElement controls(u"r");
    // In text the tab is written as it stands. The attribute row below expects a reference
    // instead, because a parser turns a literal tab in an attribute value into a space.
    controls.AddContent(u"\u0001\t\u001F");
    EXPECT_EQ(Write(controls), "<r>&#x1;\t&#x1f;</r>");

    struct Case {
        const char* name;
        std::function<void(CXMLElement&)> build;
        uint32_t flags;
        const char* expected;
    };
    const Case cases[] = {
        {"comment dashes", [](CXMLElement& e) { e.AddComment(u"a--b"); }, 0, "<!--a..b-->"},
        // A trailing dash would make "--->", which no parser reads back.
        {"comment ending in a dash", [](CXMLElement& e) { e.AddComment(u"a-"); }, 0, "<!--a.-->"},
        {"xml declaration", [](CXMLElement& e) { e.AddPInstr(u"xml", u"version=\"1.0\""); }, 0,
         "<?xml version=\"1.0\"?>"},
        {"instruction without data", [](CXMLElement& e) { e.AddPInstr(u"target"); }, 0,
         "<?target ?>"},
        {"instruction without target", [](CXMLElement& e) { e.AddPInstr(u""); }, 0,
         "<?"
         "?>"},
        {"instruction end in data", [](CXMLElement& e) { e.AddPInstr(u"p", u"a?>b"); }, 0,
         "<?p a..b?>"},
        {"CDATA end inside", [](CXMLElement& e) { e.AddCData(u"a]]>b"); }, 0,
         "<![CDATA[a]]&gt;b]]>"},
        {"doctype", [](CXMLElement& e) { e.AddDocType(u"x SYSTEM \"y\""); }, 0x02,
         "<!DOCTYPE x SYSTEM \"y\">\r\n"},
        {"doctype omitted", [](CXMLElement& e) { e.AddDocType(u"x"); }, 0x80, ""},
        {"attribute trimmed, inner tab as a reference, control escaped",
         [](CXMLElement& e) { e.AddAttribute(u"v", u"  a\tb\u0001 \r\n"); }, 0, "v=\"a&#x9;b&#x1;\""},
        {"attribute entities and single quotes",
         [](CXMLElement& e) { e.AddAttribute(u"v", u"<'&\"\u00A0>"); }, 0x04,
         "v='&lt;&apos;&amp;&quot;&nbsp;&gt;'"},
        {"attribute non-characters",
         [](CXMLElement& e) { e.AddAttribute(u"v", u"\uFFFE\uFFFF\u001F"); }, 0,
         "v=\"&#xfffe;&#xffff;&#x1f;\""},
        // A character above U+FFFF is kept; a lone surrogate half is not a character.
        {"attribute surrogates", [](CXMLElement& e) { e.AddAttribute(u"v", u"\U0001F600\xD800"); },
         0, "v=\"\xF0\x9F\x98\x80&#xd800;\""},
    };
    for (const Case& c : cases) {
        CXMLElement e(u"e");
        c.build(e);
        // A child can be written on its own, without the element around it. An attribute shows up
        // only when its element is written.
        std::string text = e.HasChildren() ? Write(*e.GetFirstChild(), c.flags) : Write(e, c.flags);
        if (!e.HasChildren()) {
            ASSERT_EQ(text.substr(0, 3), "<e ") << c.name;
            // Drops three characters in front and two at the end: a ten-character element leaves
            // the five of v="x". This needs the tag to end the text, so attribute rows must not
            // set a flag that adds a line break.
            text = text.substr(3, text.size() - 5);
        }
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(XMLWriter, StreamMatchesBufferAndSaveToFileReportsCreation) {
    std::unique_ptr<CXMLElement> a = Sample();
    // One character takes two bytes in UTF-8, the other is a surrogate pair in UTF-16 and four
    // bytes in UTF-8, so the comparison covers more than ASCII.
    a->AddAttribute(u"t", u"\u00E9\U0001F600");
    for (uint32_t flags : {0u, 0x01u, 0x02u}) {
        std::string path = TempPath("save.xml");
        ASSERT_TRUE(a->SaveToFile(Utf8ToUtf16(path), flags, 0));
        EXPECT_EQ(ReadFile(path), Write(*a, flags)) << flags;
        std::remove(path.c_str());
    }
    EXPECT_FALSE(a->SaveToFile(Utf8ToUtf16(TempPath("missing/dir.xml")), 0, 0));
    // The file opens but no byte can be written.
    EXPECT_FALSE(a->SaveToFile(u"/dev/full", 0, 0));
}

TEST(XMLFileStream, ModesAndErrors) {
    std::string path = TempPath("stream.bin");
    {
        // The block ends the stream's life, which closes the file before it is read back below.
        CXMLFileStream raw(CXMLFileStream::Raw);
        ASSERT_TRUE(raw.Open(Utf8ToUtf16(path), CFile::CreateAlways));
        uint32_t written = 0;
        ASSERT_TRUE(raw.Write("abcdef", 6, &written));
        EXPECT_EQ(written, 6u);
        uint64_t position = 0;
        // Origin 1 is the current position, so 6 - 2 = 4. SetSize then cuts the file to 3 bytes,
        // below that position.
        ASSERT_TRUE(raw.Seek(-2, 1, &position));
        EXPECT_EQ(position, 4u);
        ASSERT_TRUE(raw.SetSize(3));
        uint64_t size = 0;
        ASSERT_TRUE(raw.GetSize(&size));
        EXPECT_EQ(size, 3u);
        EXPECT_TRUE(raw.Flush());
        EXPECT_EQ(raw.GetName(), Utf8ToUtf16(path));
    }
    EXPECT_EQ(ReadFile(path), "abc");
    {
        CXMLFileStream text;
        ASSERT_TRUE(text.Open(Utf8ToUtf16(path), CFile::OpenExisting));
        ASSERT_TRUE(text.Seek(0, 2, nullptr));
        std::u16string units = u"\u00E9\uFFFF";
        uint32_t written = 0;
        // The length passed in counts UTF-16 bytes, 4 for the two units, while the count that
        // comes back is of UTF-8 bytes put in the file.
        ASSERT_TRUE(text.Write(units.data(), uint32_t(units.size() * 2), &written));
        EXPECT_EQ(written, 3u); // two bytes for e-acute, "?" for the non-character
        char back[8] = {};
        uint32_t read = 0;
        ASSERT_TRUE(text.Seek(0, 0, nullptr));
        // Reading does not convert back to UTF-16: the buffer gets six bytes, three from before
        // and three just written.
        ASSERT_TRUE(text.Read(back, sizeof back, &read));
        EXPECT_EQ(std::string(back, read), "abc\xC3\xA9?");
    }
    std::remove(path.c_str());

    // The file was just removed, so opening it fails as not found. The write on the stream that
    // never opened then replaces that error with the invalid handle.
    CXMLFileStream missing;
    EXPECT_FALSE(missing.Open(Utf8ToUtf16(path), CFile::OpenRead));
    EXPECT_EQ(missing.GetError(), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(missing.GetErrorText().empty());
    EXPECT_FALSE(missing.Write("x", 1, nullptr));
    EXPECT_EQ(missing.GetError(), uint32_t(ERROR_INVALID_HANDLE));
}

TEST(XMLWriter, Utf8SaveMatchesUtf16Text) {
    // SaveUTF8 encodes while it writes; it must give the bytes of the UTF-16 text converted.
    const std::vector<std::u16string> texts[] = {
        {u"plain", u"a&b<c>\u00A0\u00E9\u20AC\U0001F600"},
        {u"x\xD83D", u"\xDE00&y"},    // a pair split between two nodes
        {u"x\xD83D", u"&y"},          // a lone half before an escaped character
        {u"\xDE00\xD800", u"\xFFFF"}, // lone halves and a non-character
        {std::u16string(5000, u'\u4E00') + u"\xD83D", u"\xDE00"},
        {std::u16string(4095, u'\u4E00') + u"\U0001F600" + std::u16string(10, u'\u4E00'), u"x"},
    };
    // The two long texts place a pair far into a node: one is split between nodes after 5000
    // characters, the other takes units 4095 and 4096 counted from 0, across a 4096-unit boundary.
    for (const auto& pieces : texts) {
        for (uint32_t flags : {0u, 0x01u}) {
            CXMLDocument document;
            CXMLElement* root = document.Create(u"r");
            root->AddElement(u"e");
            for (const std::u16string& piece : pieces) {
                // Each piece gets a text node of its own, so a pair split between pieces is still
                // split between nodes when it is written.
                auto* content = new CXMLContent();
                content->SetText(piece);
                root->AppendChild(content);
            }
            root->AddCData(pieces.back());
            CBuffer utf16;
            ASSERT_TRUE(document.SaveUTF16(utf16, flags));
            CBuffer utf8;
            ASSERT_TRUE(document.SaveUTF8(utf8, flags));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf8.GetData()), utf8.GetLength()),
                      Utf16ToUtf8(utf16.GetTextView()));
        }
    }
}
