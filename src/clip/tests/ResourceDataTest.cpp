// Resource data held as bytes: the base64 lines it comes back as, and which data elements are
// held at all.
#include "clip/ResourceData.h"
#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Utf8.h"
#include "xml/XMLDocument.h"
#include "xml/XMLCData.h"
#include "xml/XMLElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The values step by 37 modulo 256, starting 11, 48, 85. As 37 is odd, all 256 byte values occur
// before the pattern repeats, which makes lost or swapped bytes visible.
std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(i * 37 + 11);
    }
    return bytes;
}

TEST(ResourceData, Base64LinesDecodeToTheSameBytes) {
    EXPECT_EQ(Base64Lines(nullptr, 0), u"");
    EXPECT_EQ(Base64Lines(reinterpret_cast<const uint8_t*>("a"), 1), u"YQ==\n");
    EXPECT_EQ(Base64Lines(reinterpret_cast<const uint8_t*>("ab"), 2), u"YWI=\n");
    EXPECT_EQ(Base64Lines(reinterpret_cast<const uint8_t*>("abc"), 3), u"YWJj\n");
    // Around the 57 bytes of one 76-character line, and several lines with a short last one.
    for (size_t count : {56u, 57u, 58u, 114u, 1000u}) {
        std::vector<uint8_t> bytes = Bytes(count);
        std::u16string text = Base64Lines(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(text.back(), u'\n') << count;
        std::u16string flat;
        size_t line = 0;
        // Joins the lines again and measures each one at its line feed. An empty line or one above
        // 76 characters fails, and the text must end with a line feed so that the last line is
        // measured too.
        for (char16_t ch : text) {
            if (ch == u'\n') {
                EXPECT_TRUE(line > 0 && line <= 76) << count;
                line = 0;
            } else {
                flat += ch;
                ++line;
            }
        }
        CBuffer decoded;
        ASSERT_TRUE(Base64Decode(flat.data(), int32_t(flat.size()), decoded)) << count;
        EXPECT_EQ(std::vector<uint8_t>(decoded.GetData(), decoded.GetData() + decoded.GetLength()),
                  bytes)
            << count;
    }
}

TEST(ResourceData, StashHoldsOnlyPlainDecodableDataAndGivesItBack) {
    CXMLDocument document;
    ASSERT_TRUE(
        document.LoadUTF8(std::string_view("<note>"
                                           "<resource><data>YW\nJj</data></resource>"
                                           "<resource><data>YW Jj</data></resource>"
                                           "<resource><data><![CDATA[YWJj]]></data></resource>"
                                           "<resource><data>YW<!--c-->Jj</data></resource>"
                                           "<resource/>"
                                           "</note>"),
                          0));
    CXMLElement& note = *document.GetRoot();
    // The text is read from the document on each call, so the same lambda shows the data before,
    // during and after the stash.
    auto dataText = [&note](uint32_t i) {
        std::u16string text;
        note.FindChild(u"resource", i)->FindChild(u"data")->GetAllText(text);
        return text;
    };
    const std::vector<std::u16string> before = {dataText(0), dataText(1), dataText(2), dataText(3)};
    {
        // The inner block sets the stash's lifetime, because its destructor puts the data back.
        // The note must outlive the stash.
        CResourceDataStash stash;
        // Only the first of the five resources is held. The one without a data element is passed
        // over.
        EXPECT_EQ(stash.HoldNote(note), 1u);
        EXPECT_EQ(dataText(0), u"");
        for (uint32_t i = 1; i < 4; ++i) {
            EXPECT_EQ(dataText(i), before[i]) << i; // not decodable, or not plain text
        }
    }
    // What returns is the same bytes, not the same text: "YW\nJj" comes back as "YWJj\n", written
    // anew from abc.
    EXPECT_EQ(dataText(0), u"YWJj\n");
    // First and last child are the same node, so the data came back as one text node with nothing
    // left beside it.
    EXPECT_EQ(note.FindChild(u"resource", 0)->FindChild(u"data")->GetChildren().GetFirst(),
              note.FindChild(u"resource", 0)->FindChild(u"data")->GetChildren().GetLast());
}

TEST(ResourceData, PackedPageComesBackAsItWas) {
    // A page with text outside ASCII, as one CDATA section and as plain character data, both
    // packed and not: the content gets back the same text in the same kind of node.
    std::string html;
    for (int i = 0; html.size() < 300 * 1024; ++i) {
        html += "<p>caf\xC3\xA9 " + std::to_string(i) + " \xF0\x9F\x98\x80</p>";
    }
    std::string escaped;
    // Only the opening bracket is escaped, which is enough because the page contains no ampersand.
    // Parsed, this gives the same text as the CDATA form.
    for (char c : html) {
        escaped += c == '<' ? std::string("&lt;") : std::string(1, c);
    }
    struct Case {
        const char* name;
        std::string content; // the content element as written
        bool cdata;
    };
    const Case cases[] = {
        {"CDATA", "<content><![CDATA[" + html + "]]></content>", true},
        {"character data", "<content>" + escaped + "</content>", false},
    };
    for (const Case& c : cases) {
        for (bool pack : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pack ? " packed" : ""));
            CXMLDocument document;
            ASSERT_TRUE(document.LoadUTF8(std::string_view(c.content), 0));
            CXMLElement& content = *document.GetRoot();
            CNotePage page;
            // Take empties the content element and keeps the page as UTF-8. The page object also
            // remembers the element, since Restore is called without an argument.
            page.Take(content);
            EXPECT_TRUE(content.GetChildren().IsEmpty());
            ASSERT_EQ(std::string_view(page.GetData(), size_t(page.GetLength())), html);
            if (pack) {
                page.Pack();
                EXPECT_TRUE(page.IsPacked());
                // A packed page has no plain text to point to, so GetData must be read before
                // Pack.
                EXPECT_EQ(page.GetData(), nullptr);
            }
            page.Restore();
            std::u16string text;
            content.GetAllText(text);
            EXPECT_EQ(text, Utf8ToUtf16(html));
            ASSERT_NE(content.GetChildren().GetFirst(), nullptr);
            // The text would match in either kind of node, so the kind is checked separately.
            EXPECT_EQ(content.GetChildren().GetFirst()->AsCData() != nullptr, c.cdata);
        }
    }
}

} // namespace
