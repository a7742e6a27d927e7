// Reading a clip message into note records: which resource data is held as bytes and which
// stays as text, the page as UTF-8 whatever form the content had, and the base64 lines held
// data is written back in.
#include "clip/ClipReader.h"

#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/CleanseBytes.h"
#include "xml/XMLCData.h"
#include "xml/XMLElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads small clip messages with ReadClipRecords and checks the note records that come out, after
// a test of the base64 line writers against the decoder. Read wraps the notes in a root element
// and hands the message over whole or through CCleanPieces. The reader tests repeat the same
// expectations for several piece sizes, so a result that depends on where the bytes were cut shows
// up as a failure.
std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = uint8_t(i * 37 + 11);
    }
    return bytes;
}

TEST(ClipReader, Base64LinesDecodeToTheSameBytes) {
    // No bytes give no text at all, not even a line feed; otherwise the last line is ended by one
    // too, however short it is.
    EXPECT_EQ(Base64Lines(nullptr, 0), u"");
    EXPECT_EQ(Base64Lines(reinterpret_cast<const uint8_t*>("a"), 1), u"YQ==\n");
    EXPECT_EQ(Base64Lines(reinterpret_cast<const uint8_t*>("ab"), 2), u"YWI=\n");
    EXPECT_EQ(Base64Lines(reinterpret_cast<const uint8_t*>("abc"), 3), u"YWJj\n");
    // Around the 57 bytes of one 76-character line, and several lines with a short last one.
    for (size_t count : {56u, 57u, 58u, 114u, 1000u}) {
        std::vector<uint8_t> bytes = Bytes(count);
        std::u16string text = Base64Lines(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(text.back(), u'\n') << count;
        CBuffer utf8;
        // The UTF-8 writer must give the same lines as the UTF-16 one, so the checks below on text
        // hold for both.
        ASSERT_TRUE(AppendBase64Lines(bytes.data(), uint32_t(bytes.size()), utf8));
        EXPECT_EQ(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(utf8.GetData()),
                                               utf8.GetLength())),
                  text)
            << count;
        std::u16string flat;
        size_t line = 0;
        for (char16_t ch : text) {
            if (ch == u'\n') {
                // A line feed may close neither an empty line nor one of more than 76 characters.
                // 57 bytes fill one line exactly and must not start a second, while 58 bytes give
                // a line of 76 and one of 4.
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

// The message read whole, or (piece not 0) handed over in pieces of about that size.
CClipRecords Read(const std::string& notes, uint32_t piece = 0) {
    // The attribute and the options element give the root something of its own, so a test can see
    // what stays there after the notes are taken out.
    const std::string message = "<pl-clipper-export a=\"1\">" + notes +
                                "<options><ask-tags>false</ask-tags></options></pl-clipper-export>";
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    CClipRecords records;
    if (piece == 0) {
        EXPECT_TRUE(ReadClipRecords(bytes, uint32_t(message.size()), records));
    } else {
        detail::CCleanPieces pieces(bytes, uint32_t(message.size()), piece);
        // The lambda refers to pieces, and pieces to message, and both end with this function. The
        // records must therefore not point into the message bytes.
        EXPECT_TRUE(ReadClipRecords([&pieces] { return pieces.Next(); }, records));
    }
    return records;
}

TEST(ClipReader, HoldsOnlyPlainDecodableData) {
    for (uint32_t piece : {0u, 9u, 10u, 11u}) {
        SCOPED_TRACE(piece);
        CClipRecords records = Read("<note><content/>"
                                    "<resource><data>YW\nJj</data></resource>"
                                    "<resource><data>YW Jj</data></resource>"
                                    "<resource><data><![CDATA[YWJj]]></data></resource>"
                                    "<resource><data>YW<!--c-->Jj</data></resource>"
                                    "<resource><data>\n</data></resource>"
                                    "<resource/>"
                                    "</note>",
                                    piece);
        ASSERT_EQ(records.notes.size(), 1u);
        const std::vector<CClipResource>& resources = records.notes[0].resources;
        ASSERT_EQ(resources.size(), 6u);
        // Must not be called for the last resource, whose data pointer is null.
        auto text = [&resources](size_t i) {
            std::u16string all;
            resources[i].data->GetAllText(all);
            return all;
        };
        const std::u16string abc = u"900150983cd24fb0d6963f7d28e17f72";
        struct Case {
            EClipData state;
            bool held;
            std::u16string hash;
            std::u16string text; // what the data element keeps
        };
        // The first five resources in order; the sixth has no data element and is checked further
        // down. A line feed inside the base64 text is skipped, so "YW\nJj" decodes to "abc", but a
        // blank is not and makes the data undecodable. With a comment between the characters the
        // data is still decoded and hashed, yet the element keeps its text and no bytes are held.
        const Case cases[] = {
            {EClipData::Decoded, true, abc, u""},
            {EClipData::Undecodable, false, u"", u"YW Jj"},
            {EClipData::NoText, false, u"", u"YWJj"},
            {EClipData::Decoded, false, abc, u"YWJj"}, // hashed from its text, kept as it was
            {EClipData::OnlyNewLine, false, u"", u"\n"},
        };
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(resources[i].state, cases[i].state);
            EXPECT_EQ(resources[i].held, cases[i].held);
            EXPECT_EQ(resources[i].hash, cases[i].hash);
            EXPECT_EQ(text(i), cases[i].text);
        }
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(resources[0].bytes.GetData()),
                                   resources[0].bytes.GetLength()),
                  "abc");
        // The second child is still the comment, so the element was left with its structure and
        // not just with the same text.
        EXPECT_NE(resources[3].data->GetChildren().GetFirst()->GetNext()->AsComment(), nullptr);
        EXPECT_EQ(resources[5].data, nullptr);
        EXPECT_EQ(resources[5].state, EClipData::Missing);
        // The root keeps its attributes and options; the notes are records of their own.
        ASSERT_NE(records.root, nullptr);
        EXPECT_EQ(records.root->FindChild(u"note"), nullptr);
        EXPECT_NE(records.root->FindChild(u"options"), nullptr);
    }
}

TEST(ClipReader, PageIsAllTheContentTextAsUtf8) {
    std::string html;
    // At least 64 KiB, with characters of two and four bytes. The counter changes the length of
    // the paragraphs, so piece borders fall at different places in them.
    for (int i = 0; html.size() < 64 * 1024; ++i) {
        html += "<p>caf\xC3\xA9 " + std::to_string(i) + " \xF0\x9F\x98\x80</p>";
    }
    // Escaping "<" is enough here, because the page contains neither "&" nor "]]>".
    auto escape = [](std::string_view text) {
        std::string escaped;
        for (char c : text) {
            escaped += c == '<' ? std::string("&lt;") : std::string(1, c);
        }
        return escaped;
    };
    struct Case {
        const char* name;
        std::string content;
        bool cdata;
    };
    const size_t half = html.size() / 2;
    // What the parser makes of a CDATA section's end and of "]]&gt;" inside one must not depend
    // on where the bytes were cut.
    const std::string brackets = "a]]&gt;b ]] ] ]]]&gt;]x";
    const std::string bracketsRead = "a]]>b ]] ] ]]]>]x";
    struct BracketCase {
        const char* name;
        std::string content;
        std::string page;
        bool cdata;
    };
    // The first content ends in "]]]>": the first bracket belongs to the page and the rest closes
    // the section. Two sections in a row are joined into one page and still count as CDATA.
    const BracketCase bracketCases[] = {
        {"brackets in CDATA", "<![CDATA[" + html + brackets + html + "]]]>",
         html + bracketsRead + html + "]", true},
        {"two CDATA sections", "<![CDATA[" + html + "]]><![CDATA[" + brackets + "]]>",
         html + bracketsRead, true},
    };
    for (const BracketCase& c : bracketCases) {
        for (uint32_t piece : {0u, 8u, 9u, 4099u}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CClipRecords records =
                Read("<note><title>t</title><content>" + c.content + "</content></note>", piece);
            ASSERT_EQ(records.notes.size(), 1u);
            EXPECT_EQ(records.notes[0].page, c.page);
            EXPECT_EQ(records.notes[0].pageWasCData, c.cdata);
        }
    }
    // Once part of the content is plain character data, pageWasCData is false, even if the rest
    // came from a section.
    const Case cases[] = {
        {"CDATA", "<![CDATA[" + html + "]]>", true},
        {"character data", escape(html), false},
        {"both", "<![CDATA[" + html.substr(0, half) + "]]>" + escape(html.substr(half)), false},
    };
    for (const Case& c : cases) {
        for (uint32_t piece : {0u, 8u, 9u, 4099u}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CClipRecords records =
                Read("<note><title>t</title><content>" + c.content + "</content></note>", piece);
            ASSERT_EQ(records.notes.size(), 1u);
            const CClipNote& note = records.notes[0];
            EXPECT_EQ(note.page, html);
            EXPECT_EQ(note.pageWasCData, c.cdata);
            ASSERT_NE(note.content, nullptr);
            // The page has moved into the record as UTF-8, so the content element remains but is
            // empty, while the other elements of the note stay in the tree.
            EXPECT_FALSE(note.content->HasChildren());
            EXPECT_NE(note.note->FindChild(u"title"), nullptr);
        }
    }
}

} // namespace
