// The parser and the standard loader: events, load options, errors and hostile input.
#include "base/Utf8.h"
#include "xml/XML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A failed save is reported through EXPECT and does not stop the caller, which then compares
// whatever was written. The length is passed explicitly, so the result does not depend on a
// terminating zero.
std::string Save(const CXMLDocument& document, uint32_t flags = 0) {
    CBuffer out;
    EXPECT_TRUE(document.SaveUTF8(out, flags));
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
}

// Turns the parser's and the tree's UTF-16 text into UTF-8, so that expectations can be plain byte
// literals like the inputs.
std::string U8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

// Records every event as "Name:text".
class CRecorder : public IXMLParserCallback {
public:
    // Holds converted copies taken at the moment of each event, because the parser's current text
    // changes as the parse goes on.
    std::vector<std::string> events;
    std::string refuse; // the event that answers false

    // The event is stored before the answer is given, so a refused event still appears in the
    // list. The comparison with refuse is by content, not by pointer.
    bool Record(const char* name, CXMLParser& parser) {
        events.push_back(std::string(name) + ":" + U8(parser.GetCurrentText()));
        return refuse != name;
    }
    bool OnElementBegin(CXMLParser& p) override { return Record("begin", p); }
    bool OnStartTagEnd(CXMLParser& p) override { return Record("tagend", p); }
    bool OnElementEnd(CXMLParser& p) override { return Record("end", p); }
    bool OnAttributeName(CXMLParser& p) override { return Record("attr", p); }
    bool OnAttributeValue(CXMLParser& p) override { return Record("value", p); }
    bool OnContent(CXMLParser& p) override { return Record("content", p); }
    bool OnUnknownEntity(CXMLParser& p) override { return Record("entity", p); }
    bool OnBadCharRef(CXMLParser& p) override { return Record("badref", p); }
    bool OnComment(CXMLParser& p) override { return Record("comment", p); }
    bool OnPInstrTarget(CXMLParser& p) override { return Record("target", p); }
    bool OnPInstrData(CXMLParser& p) override { return Record("data", p); }
    bool OnCData(CXMLParser& p) override { return Record("cdata", p); }
    bool OnDocType(CXMLParser& p) override { return Record("doctype", p); }
    // The text seen here is what has been collected before the line break; the break itself shows
    // up only in the later content event.
    bool OnNewLine(CXMLParser& p) override { return Record("newline", p); }
};

// Drops unknown references entirely, as the HTML loader does.
class CDroppingLoader : public CXMLDocumentLoader {
public:
    using CXMLDocumentLoader::CXMLDocumentLoader;
    // Clearing the current text is what drops the reference: the standard loader leaves the name
    // there and "&copy;" becomes the text "copy;". Answering true lets the parse go on, so
    // "x&copy;y" loads as "xy".
    bool OnUnknownEntity(CXMLParser& parser) override {
        parser.ClearCurrentText();
        return true;
    }
    // Works as for unknown entities. The standard loader turns "&#0;" into the text "0;", while
    // here nothing of it remains.
    bool OnBadCharRef(CXMLParser& parser) override {
        parser.ClearCurrentText();
        return true;
    }
};

} // namespace

TEST(XMLParser, EventsInOrder) {
    CRecorder recorder;
    CXMLParser parser(&recorder, 0);
    // The value ' x ' must arrive trimmed and "&lt;" already decoded. "</r >" checks that white
    // space is allowed before the end of an end tag, and CR LF must be reported as one line break.
    std::string input = "<?p d?><!DOCTYPE r><r a=' x ' b=\"&lt;\">t&amp;<e/><!--c-->"
                        "<![CDATA[d]]>&bogus;\r\n</r >";
    ASSERT_TRUE(
        parser.FeedUTF8(reinterpret_cast<const uint8_t*>(input.data()), uint32_t(input.size())));
    // Text before a reference is delivered on its own, so "t&amp;" gives "content:t" and then
    // "content:&". An empty element still gives begin, tagend and end. The recorder does not clear
    // the text of the unknown reference, so "bogus;" stays collected: the newline event shows it,
    // and the content event then has it with the line feed.
    const std::vector<std::string> expected = {
        "target:p",         "data:d",  "doctype:r", "begin:r",   "attr:a",       "value:x",
        "attr:b",           "value:<", "tagend:r",  "content:t", "content:&",    "begin:e",
        "tagend:e",         "end:e",   "comment:c", "cdata:d",   "entity:bogus", "newline:bogus;",
        "content:bogus;\n", "end:r",
    };
    // Comparing the whole list also catches additional, missing or swapped events.
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(parser.GetState(), 0);
}

// Line feeds in text take a short way through the UTF-8 feed; the events, the text around each
// line callback and the end state are those of the full step the UTF-16 feed takes, wherever the
// line feed stands (text, after CR, in markup, comments, CDATA, values, after an error).
TEST(XMLParser, LineFeedsAsInTheFullStep) {
    // The third input must stop at the control character, which follows a line feed. The second
    // puts line feeds next to two-byte and four-byte characters, and the fourth has them before
    // the root and in mixed CR and LF sequences.
    const std::string inputs[] = {
        "<r a='x\ny'\n b=\"\n\">t\nu\r\nv\r\rw\n\n<!--c\nd-->\n<![CDATA[e\nf]]>&amp;\n</r\n>\n",
        "<?p d\ne?>\n<!DOCTYPE r\n[\n]>\n<r>\n\xC3\xA9\n\xF0\x9F\x98\x80\n</r>",
        "<r>a\n\x01\nb</r>",
        "\n<r>\r\n\n\r</r>",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        CRecorder viaUtf8;
        CXMLParser utf8Parser(&viaUtf8, 0);
        // The result is kept rather than asserted, because one of the inputs is meant to fail;
        // what counts is that both feeds agree.
        bool utf8Ok = utf8Parser.FeedUTF8(reinterpret_cast<const uint8_t*>(input.data()),
                                          uint32_t(input.size()));
        CRecorder viaUtf16;
        CXMLParser utf16Parser(&viaUtf16, 0);
        // Converted from the same bytes, so both parsers get the same characters and any
        // difference comes from the feed itself.
        std::u16string wide = Utf8ToUtf16(input);
        bool utf16Ok = utf16Parser.FeedUTF16(wide.data(), uint32_t(wide.size()));
        EXPECT_EQ(utf8Ok, utf16Ok);
        EXPECT_EQ(viaUtf8.events, viaUtf16.events);
        EXPECT_EQ(utf8Parser.GetState(), utf16Parser.GetState());
        // Text still collected when the feed ends has not been delivered by an event, so it is
        // compared separately.
        EXPECT_EQ(U8(utf8Parser.GetCurrentText()), U8(utf16Parser.GetCurrentText()));
    }
}

// Takes the runs a text sink is offered, every other one when asked to, into the text of the
// next event, so that its events read as those of a parse without a sink.
class CSinkRecorder : public CRecorder, public CXMLParser::ITextSink {
public:
    // When set, the first offer is taken, the second declined, the third taken and so on, which
    // mixes sunk and collected text within one parse.
    bool everyOther = false;
    // UTF-8 bytes taken since the last content or CDATA event; Merge puts them in front of the
    // parser's own text and empties this.
    std::string taken;
    // A running total that Merge does not reset, so the test can tell that the sink was used at
    // all.
    size_t takenBytes = 0;
    // Counted only while everyOther is set, since the condition in OnTextRun stops before the
    // increment otherwise.
    int offers = 0;

    // A run may be offered only while the parser has no collected text. Merge depends on this: it
    // places the taken bytes before the collected ones, which would swap the text if a run could
    // arrive after collected characters. Answering false leaves the run to the parser, which then
    // collects it as usual.
    bool OnTextRun(CXMLParser& parser, const uint8_t* bytes, size_t count) override {
        EXPECT_TRUE(parser.GetCurrentText().empty());
        if (everyOther && ++offers % 2 == 0) {
            return false;
        }
        taken.append(reinterpret_cast<const char*>(bytes), count);
        takenBytes += count;
        return true;
    }
    // Builds the event a plain parse would show: first the bytes the sink took, then what the
    // parser collected after them. The taken bytes must be cleared here, or they would be repeated
    // at the start of the next event.
    bool Merge(const char* name, CXMLParser& parser) {
        std::string text = taken + U8(parser.GetCurrentText());
        taken.clear();
        events.push_back(std::string(name) + ":" + text);
        return true;
    }
    bool OnContent(CXMLParser& p) override { return Merge("content", p); }
    bool OnCData(CXMLParser& p) override { return Merge("cdata", p); }
    // The taken bytes are kept, not cleared, because the text goes on after the break. For "t\nu"
    // the newline event shows "t" and the later content event shows "t\nu".
    bool OnNewLine(CXMLParser& p) override {
        // The text so far, as a plain parse would show it at the line's end.
        events.push_back("newline:" + taken + U8(p.GetCurrentText()));
        return true;
    }
};

// A text sink sees exactly the character data and CDATA text a plain parse collects, in order,
// whether it takes every run or leaves some to the collected text; nothing else (names, values,
// comments, references) reaches it, and "]]&gt;" in CDATA still becomes "]]>".
TEST(XMLParser, TextSinkTakesCharacterDataInOrder) {
    // The last two inputs are about brackets: single and double ones that do not close the
    // section, "q]]]>" where the first bracket is still text, and an empty section right after
    // text. "]]&gt;" also stands in ordinary text, where it is a normal reference and ends the
    // run.
    const std::string inputs[] = {
        "<r a='x\ny'>t\nu\r\nv\rw&amp;x&#65;y\xC3\xA9z\n\n<!--c\nd--><![CDATA[e\nf]]>g</r>",
        "<?p d?><!DOCTYPE r><r>ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\nklmnopqrstuvwxyz0123456789+/"
        "ABCDEFGHIJKL\n=\n<e b='1'>in</e>after&bogus;tail</r>",
        "<r>a\n\x01\nb</r>",
        "<r><![CDATA[ab]cd]]x]]&gt;y\xC3\xA9z\xF0\x9F\x98\x80\n\r\nq]]]>t<![CDATA[]]></r>",
        "<r><![CDATA[]a]]&gt;]]><![CDATA[\xC3\xA9]b\rc]]]]><a>\xC3\xA9\xC3\xA9]]&gt;</a>xyz</r>",
    };
    for (bool everyOther : {false, true}) {
        for (const std::string& input : inputs) {
            SCOPED_TRACE(input);
            CRecorder plain;
            CXMLParser plainParser(&plain, 0);
            bool plainOk = plainParser.FeedUTF8(reinterpret_cast<const uint8_t*>(input.data()),
                                                uint32_t(input.size()));
            CSinkRecorder sunk;
            sunk.everyOther = everyOther;
            CXMLParser sunkParser(&sunk, 0);
            // The recorder is both callback and sink, so it sees runs and events in their real
            // order. The sink has to be set before the feed starts.
            sunkParser.SetTextSink(&sunk);
            bool sunkOk = sunkParser.FeedUTF8(reinterpret_cast<const uint8_t*>(input.data()),
                                              uint32_t(input.size()));
            EXPECT_EQ(plainOk, sunkOk);
            EXPECT_EQ(plain.events, sunk.events);
            // The current texts are not compared here, unlike in the line feed test: with a sink,
            // part of the text may be in taken instead of in the parser.
            EXPECT_EQ(plainParser.GetState(), sunkParser.GetState());
            // What the sink took was all read back (a parse that fails stops wherever it is).
            if (plainOk) {
                EXPECT_EQ(sunk.taken, "");
            }
            // Texts that begin right after a tag go to the sink from their first character.
            if (!everyOther) {
                EXPECT_GT(sunk.takenBytes, 0u);
            }
        }
    }
}

TEST(XMLParser, RefusedEventAndNullCallback) {
    CRecorder recorder;
    // The parse has to stop at the attribute name "b", before its value is reported.
    recorder.refuse = "attr";
    CXMLParser parser(&recorder, 0);
    // The length is in UTF-16 code units and leaves out the terminating zero: "<a b='1'/>" has 10.
    EXPECT_FALSE(parser.FeedUTF16(u"<a b='1'/>", 10));
    // A refusal by the callback has its own state, distinct from StateError, which the malformed
    // input below ends in.
    EXPECT_EQ(parser.GetState(), CXMLParser::StateRefused);
    EXPECT_FALSE(parser.FeedChar(u'x')); // stays failed

    CXMLParser bare(nullptr, 0);
    // A null pointer is accepted together with a size of zero and counts as an empty feed.
    EXPECT_TRUE(bare.FeedUTF8(nullptr, 0));
    // Without a callback events count as accepted, including the unknown reference "&x;". "&#1;"
    // passes as well, though the same character written raw is an error, as the FeedChar call
    // below shows.
    std::u16string text = u"<a b='1'>&x;&#1;<!--c--></a>";
    EXPECT_TRUE(bare.FeedUTF16(text.data(), uint32_t(text.size())));
    EXPECT_FALSE(bare.FeedChar(u'\u0001'));
    EXPECT_EQ(bare.GetState(), CXMLParser::StateError);
}

TEST(XMLLoader, Documents) {
    struct Case {
        const char* name;
        std::string input;
        uint32_t options;
        // Zero means that the load must succeed; otherwise the exact error code is expected.
        int32_t error;
        const char* errorText; // or the saved document when the load succeeds
    };
    // The options seen here: 0x001 drops indentation, 0x0F0 drops comments, instructions, CDATA
    // and doctype, 0x100 stops after the root's start, 0x200 goes on after a mismatched end tag,
    // 0x400 keeps attribute space. Saved attributes come out sorted, so y and x are written as x
    // and y. In "u&#32;\n\n&#32;&#32;x" the two raw line feeds collapse to one space, which makes
    // four with the references; the first is written plainly and the other three as "&#32;", so
    // that a reload does not collapse them.
    const Case cases[] = {
        {"attributes and entity", "<a y=\"2\" x='1'>t&amp;u</a>", 0, 0,
         "<a x=\"1\" y=\"2\">t&amp;u</a>"},
        {"unknown entity becomes text", "<a>&copy;</a>", 0, 0, "<a>copy;</a>"},
        {"character references", "<a>&#65;&#x42;&#0;&#xFFF0;&#x1F600;</a>", 0, 0,
         "<a>AB0;xFFF0;\xF0\x9F\x98\x80</a>"},
        {"attribute space collapsed", "<a v='  x \t y '/>", 0, 0, "<a v=\"x y\"/>"},
        {"attribute space kept", "<a v='  x \t y '/>", 0x400, 0, "<a v=\"x &#x9; y\"/>"},
        {"references decoded after collapsing", "<a v='x&#10;y'/>", 0, 0, "<a v=\"x&#xa;y\"/>"},
        {"TAB, LF and CR in a value written as references", "<a v='a&#9;b&#10;c&#13;d'/>", 0, 0,
         "<a v=\"a&#x9;b&#xa;c&#xd;d\"/>"},
        {"a run of spaces from references written so that it stays a run",
         "<a v='u&#32;\n\n&#32;&#32;x'/>", 0, 0, "<a v=\"u &#32;&#32;&#32;x\"/>"},
        {"runs of spaces in a long value, one across eight units",
         "<a v='0123456&#32; 89abcdef&#32;&#32;ghijklmnopq'/>", 0, 0,
         "<a v=\"0123456 &#32;89abcdef &#32;ghijklmnopq\"/>"},
        {"CR in text written as a reference", "<a>x&#13;y&#xD;</a>", 0, 0, "<a>x&#xd;y&#xd;</a>"},
        {"references decoded once", "<a v='&amp;lt;' w='a=1&amp;b=2'/>", 0x400, 0,
         "<a v=\"&amp;lt;\" w=\"a=1&amp;b=2\"/>"},
        {"invalid reference in a value stays", "<a v='&#0;&x &#X41;'/>", 0, 0,
         "<a v=\"&amp;#0;&amp;x &amp;#X41;\"/>"},
        {"comment after root ignored", "<a>x</a><!--c-->", 0, 0, "<a>x</a>"},
        {"instruction after root ignored", "<a>x</a><?p d?>", 0, 0, "<a>x</a>"},
        {"prolog kept", "<?xml version=\"1.0\"?>\n<!--c--><a/>", 0, 0,
         "<?xml version=\"1.0\"?>\n<!--c--><a/>"},
        {"comment starting with a dash", "<a><!---b--><!----></a>", 0, 0,
         "<a><!---b--><!----></a>"},
        {"CDATA with brackets", "<a><![CDATA[a]]]></a>", 0, 0, "<a><![CDATA[a]]]></a>"},
        {"CDATA end escaped", "<a><![CDATA[x]]&gt;y]]></a>", 0, 0, "<a><![CDATA[x]]&gt;y]]></a>"},
        {"doctype", "<!DOCTYPE x [<!ENTITY y 'z'>]><a/>", 0, 0,
         "<!DOCTYPE x [<!ENTITY y 'z'>]><a/>"},
        {"CR LF becomes LF", "<a>x\r\ny\rz</a>", 0, 0, "<a>x\ny\nz</a>"},
        {"indentation dropped", "<a>\n\t\t<b/>\n</a>", 0x001, 0, "<a><b/></a>"},
        {"line feed after a reference is text", "<a>&amp;\n</a>", 0x001, 0, "<a>&amp;\n</a>"},
        {"line feed before a reference is text", "<a>\n&amp;</a>", 0x001, 0, "<a>\n&amp;</a>"},
        {"comments, instructions, CDATA, doctype dropped",
         "<!DOCTYPE a><a><!--c--><?p?><![CDATA[d]]></a>", 0x0F0, 0, "<a/>"},
        {"astral characters kept", "<a t='\xF0\x9F\x98\x80'>\xF0\x9F\x98\x80</a>", 0, 0,
         "<a t=\"\xF0\x9F\x98\x80\">\xF0\x9F\x98\x80</a>"},

        {"attributes in code-unit order, past their first eight characters too",
         "<a abcdefghij=\"1\" abcdefgh=\"2\" abcdefghi=\"3\" b=\"4\" ab=\"6\" abcdefgh\xC3\xA9=\"5\"/>",
         0, 0,
         "<a ab=\"6\" abcdefgh=\"2\" abcdefghi=\"3\" abcdefghij=\"1\" abcdefgh\xC3\xA9=\"5\" b=\"4\"/>"},

        {"duplicate attribute", "<a x=\"1\" x=\"2\"/>", 0, XML_ERROR_DUPLICATE_ATTR, "x"},
        {"duplicate long attribute", "<a abcdefghijk=\"1\" abcdefghijx=\"0\" abcdefghijk=\"2\"/>", 0,
         XML_ERROR_DUPLICATE_ATTR, "abcdefghijk"},
        {"mismatched end tag", "<a><b></a>", 0, XML_ERROR_INVALID_DOC, "a"},
        {"mismatch, going on", "<a><b></a>", 0x200, XML_ERROR_INCOMPLETE_DOC, "/a /b"},
        {"mismatch, going on to the end", "<a><b></c></b></a>", 0x200, XML_ERROR_INVALID_DOC, "c"},
        {"second root", "<a/><b/>", 0, XML_ERROR_INVALID_DOC, "b"},
        {"doctype inside the root", "<a><!DOCTYPE b></a>", 0, XML_ERROR_INVALID_DOC, "DOCTYPE"},
        {"doctype after the root", "<a/><!DOCTYPE b>", 0x080, XML_ERROR_INVALID_DOC, "DOCTYPE"},
        {"text before the root", "<!DOCTYPE r>a&amp;b<r/>", 0, XML_ERROR_INVALID_DOC, "a"},
        {"reference before the root", "&amp;<r/>", 0, XML_ERROR_INVALID_DOC, "&"},
        {"text right after the doctype", "<!DOCTYPE r>ab<r/>", 0, XML_ERROR_INVALID_DOC, "ab"},
        {"white space after the doctype", "<!DOCTYPE r>\n<r/>", 0, 0, "<!DOCTYPE r>\n<r/>"},
        {"empty input", "", 0, XML_ERROR_INVALID_DOC, "no root element"},
        {"only a prolog", "<?xml version=\"1.0\"?><!--c-->", 0, XML_ERROR_INVALID_DOC,
         "no root element"},
        {"root only", "<a x='1'><b/></a>", 0x100, XML_ERROR_CANCELLED, "b"},
        {"truncated in text", "<a><b>te", 0, XML_ERROR_INCOMPLETE_DOC, "/a /b"},
        {"truncated in a tag", "<a x='1", 0, XML_ERROR_INCOMPLETE_DOC, "/a"},
        {"truncated reference", "<a>x&am", 0, XML_ERROR_INCOMPLETE_DOC, "/a"},
        {"bare ampersand", "<a>x & y</a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"less-than in a value", "<a v='<'/>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"control character", "<a>x\x01</a>", 0, XML_ERROR_UNEXPECTED_CHAR, "x"},
        {"invalid first byte", "\xFF<a/>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"overlong less-than", "<a>\xC0\xBC</a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"encoded surrogate", "<a>\xED\xA0\x80</a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"five-byte sequence", "<a>\xF8\x88\x80\x80\x80</a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"cut-off sequence", "<a>\xE2\x82", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"non-character", "<a>\xEF\xBF\xBF</a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"keyword case", "<a><![cdata[x]]></a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
        {"upper-case hex reference", "<a>&#X41;</a>", 0, XML_ERROR_UNEXPECTED_CHAR, ""},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh document, so an error code or a tree left by an earlier row cannot
        // influence it.
        CXMLDocument document;
        bool loaded = document.LoadUTF8(c.input, c.options);
        // EXPECT with the row's name keeps the loop going, so one run reports all failing rows.
        EXPECT_EQ(loaded, c.error == 0) << c.name;
        EXPECT_EQ(document.GetErrorCode(), c.error) << c.name;
        if (c.error == 0) {
            // For a character error the text is compared only when the row gives one, as "control
            // character" does with the "x" collected before it. For other errors an empty
            // expectation would be compared too.
            EXPECT_EQ(Save(document), c.errorText) << c.name;
        } else if (c.error != XML_ERROR_UNEXPECTED_CHAR || *c.errorText) {
            EXPECT_EQ(U8(document.GetErrorText()), c.errorText) << c.name;
        }
    }
}

TEST(XMLLoader, TreeShapeAndLines) {
    CXMLDocument document;
    ASSERT_TRUE(document.LoadUTF8("<a x='1' y=\"2\">t&amp;u</a>"));
    // Belongs to the tree of this load and is used only until the next load replaces that tree.
    const CXMLElement* a = document.GetRoot();
    ASSERT_EQ(a->GetChildren().GetCount(), 1u); // pieces around the reference merge
    EXPECT_EQ(a->GetNthContent(0)->GetText(), u"t&u");

    ASSERT_TRUE(document.LoadUTF8("<a>\r\n\n\r<b\n/></a>"));
    // Lines count from 1, and CR LF, LF, CR and the LF inside the tag are one break each: 1 + 4 =
    // 5.
    EXPECT_EQ(document.GetLine(), 5);

    // A failed load keeps the line it reached and what was built so far.
    EXPECT_FALSE(document.LoadUTF8("<a>\n<b/>\n<c>\x01"));
    EXPECT_EQ(document.GetLine(), 3);
    // The element still open at the error is in the tree already and is written as an empty one;
    // the control character is not kept.
    EXPECT_EQ(Save(document), "<a>\n<b/>\n<c/></a>");

    // UTF-16 input takes the same road.
    EXPECT_TRUE(document.LoadUTF16(std::u16string_view(u"<a>\U0001F600</a>")));
    // The character takes two UTF-16 code units, and the pair must be accepted and kept together.
    EXPECT_EQ(document.GetRoot()->GetNthContent(0)->GetText(), u"\U0001F600");
    // A high surrogate followed by "<" has no second half, so it must be refused and not stored.
    EXPECT_FALSE(document.LoadUTF16(std::u16string_view(u"<a>\xD800</a>")));
    EXPECT_EQ(document.GetErrorCode(), XML_ERROR_UNEXPECTED_CHAR);
}

TEST(XMLLoader, CustomLoaderDropsUnknownReferences) {
    CXMLDocument document;
    // The loader gets the same options as the LoadUTF8 calls it is passed to; keep the two equal
    // when changing them.
    CDroppingLoader loader(document, 0x480);
    // "&copy;" goes through OnUnknownEntity and "&#0;" through OnBadCharRef, so both overrides are
    // exercised.
    ASSERT_TRUE(document.LoadUTF8("<a>x&copy;y&#0;z</a>", 0x480, &loader));
    EXPECT_EQ(Save(document), "<a>xyz</a>");
    ASSERT_TRUE(document.LoadUTF8("<a>&copy;</a>", 0x480, &loader));
    // When a dropped reference was the only content, no empty text node may be left behind. The
    // same loader object also serves this second load.
    EXPECT_FALSE(document.GetRoot()->HasChildren());
}

TEST(XMLLoader, HostileInput) {
    CXMLDocument document;
    // Nesting is bounded: the tree's writers and clone recurse per level.
    std::string deep;
    // Opens exactly the permitted number of levels and closes none of them.
    for (uint32_t i = 0; i < kXMLMaxDepth; ++i) {
        deep += "<d>";
    }
    EXPECT_FALSE(document.LoadUTF8(deep));
    // The code tells the two cases apart: at the limit the document is merely incomplete, so the
    // depth itself was accepted, while one level more makes it invalid.
    EXPECT_EQ(document.GetErrorCode(), XML_ERROR_INCOMPLETE_DOC);
    EXPECT_FALSE(document.LoadUTF8(deep + "<d>"));
    EXPECT_EQ(document.GetErrorCode(), XML_ERROR_INVALID_DOC);
    std::string hostile;
    for (int i = 0; i < 100000; ++i) {
        hostile += "<d>";
    }
    // Far beyond the limit the load must simply fail, without exhausting the stack.
    EXPECT_FALSE(document.LoadUTF8(hostile));

    // A huge attribute value and a long run of references load in full.
    std::string big = "<a v='" + std::string(4 << 20, 'x') + "'>";
    // Each round adds one unknown and one character reference, so 200000 pieces follow one another
    // and must still merge into the single child checked below.
    for (int i = 0; i < 100000; ++i) {
        big += "&unknown;&#65;";
    }
    big += "</a>";
    ASSERT_TRUE(document.LoadUTF8(big));
    std::u16string value;
    ASSERT_TRUE(document.GetRootAttribute(u"v", value));
    // 4 << 20 is 4194304 code units, so the value arrived without being cut.
    EXPECT_EQ(value.size(), size_t(4 << 20));
    EXPECT_EQ(document.GetRoot()->GetChildren().GetCount(), 1u);

    // Many attributes in descending order: each would go to the front of a sorted set. Each
    // value must stay with its name through the sorting.
    std::string wide = "<a";
    for (int i = 60000; i > 0; --i) {
        wide += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    }
    ASSERT_TRUE(document.LoadUTF8(wide + "/>"));
    EXPECT_EQ(document.GetRoot()->GetAttributeCount(), 60000u);
    // Names are ordered by code units and not by number: "a1" comes first, then "a10", and "a2"
    // only after all names that start with "a1".
    EXPECT_EQ(document.GetRoot()->GetAttributes()[0].GetName(), u"a1");
    // Each value equals the number in its name, so a value that was moved without its name shows
    // up here.
    for (const char16_t* number : {u"1", u"10", u"59999", u"60000", u"777"}) {
        ASSERT_TRUE(document.GetRoot()->GetAttribute(u"a" + std::u16string(number), value));
        EXPECT_EQ(value, number);
    }
    // The second "a7" comes last in the input, far from the first one, and must still be found and
    // named in the error text.
    EXPECT_FALSE(document.LoadUTF8(wide + " a7='w'/>"));
    EXPECT_EQ(document.GetErrorCode(), XML_ERROR_DUPLICATE_ATTR);
    EXPECT_EQ(U8(document.GetErrorText()), "a7");

    // Every prefix of a document fails cleanly or loads; none crashes.
    std::string sample = "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY x \"<y>\">]><a b='&amp;"
                         "&#x41;'><c>t&lt;&#66;<![CDATA[]]]]><!--k--></c>\xC3\xA9</a>";
    // The loop runs from the empty prefix to the whole sample, so cuts fall inside references, the
    // doctype, CDATA and the two-byte character. Results are ignored because most prefixes are
    // incomplete. The document is reused, so a load also has to cope with what a failed one left.
    for (size_t n = 0; n <= sample.size(); ++n) {
        document.LoadUTF8(std::string_view(sample).substr(0, n));
    }
    // After all those failures the same document object must still load the complete sample.
    EXPECT_TRUE(document.LoadUTF8(sample));
}

TEST(XMLLoader, SaveThenLoadKeepsTheTree) {
    const char* inputs[] = {
        "<r a='&lt;&amp;&quot;&apos;&#9;'>x&gt;y&nbsp;<![CDATA[c]]&gt;d]]><e/><!--m--><?p q?>"
        "</r>",
        "<r>\xE2\x82\xAC \xF0\x9F\x98\x80<a b='\xE4\xB8\x80'/></r>",
        "<r a='x&#9;y&#10;z&#13;w'>p&#13;q\r\n&amp;\n<b/></r>",
    };
    for (const char* input : inputs) {
        for (uint32_t flags : {0u, 0x01u, 0x02u, 0x04u}) {
            CXMLDocument first;
            // Loaded without options, so white space, comments, CDATA and instructions are all in
            // the tree that gets saved.
            ASSERT_TRUE(first.LoadUTF8(input)) << input;
            std::string once = Save(first, flags);
            CXMLDocument second;
            // Output saved with 0x01 or 0x02 is loaded with 0x001, which drops indentation, so
            // that white space between elements does not come back as text. With 0 and 0x04
            // everything is kept.
            ASSERT_TRUE(second.LoadUTF8(once, flags & 0x03 ? 0x001 : 0)) << once;
            // The second save is compared with the first and not with the input, because the first
            // load already normalizes: "&nbsp;" becomes the text "nbsp;" and CR LF becomes LF.
            EXPECT_EQ(Save(second, flags), once) << input << " flags " << flags;
        }
    }
}

// Long runs of plain text are read and written many code units at a time: whatever ends a run
// (markup, a reference, a line break, a non-ASCII character, a control) must be seen at every
// position within such a block, in every kind of text.
TEST(XMLLoader, RunsEndAtEveryOffset) {
    struct Piece {
        const char* in;   // as written in the input
        const char* text; // the loaded text, UTF-8
        const char* out;  // as saved in character data
        int lines;        // line breaks it holds
    };
    // A reference to a control character is written back in hexadecimal, so "&#1;" becomes
    // "&#x1;", while 0x7F is accepted and written raw. Quotes are escaped in character data too.
    // The non-ASCII pieces take two, three and four bytes in UTF-8.
    const Piece pieces[] = {
        {"&amp;", "&", "&amp;", 0},
        {"&lt;", "<", "&lt;", 0},
        {">", ">", "&gt;", 0},
        {"'\"", "'\"", "&apos;&quot;", 0},
        {"\n", "\n", "\n", 1},
        {"\r\n", "\n", "\n", 1},
        {"\t", "\t", "\t", 0},
        {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", 0},
        {"\xE6\x97\xA5", "\xE6\x97\xA5", "\xE6\x97\xA5", 0},
        {"\xEA\xB0\x80", "\xEA\xB0\x80", "\xEA\xB0\x80", 0},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},
        {"&#1;", "\x01", "&#x1;", 0},
        {"\x7F", "\x7F", "\x7F", 0},
    };
    // Its 46 characters need no escaping, so the expected output can be put together from the same
    // parts as the input.
    const std::string filler = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
    for (const Piece& piece : pieces) {
        // With the last position at 40, six filler characters still follow the piece, so a run
        // both ends before it and starts again after it.
        for (size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(std::string(piece.in) + " at " + std::to_string(at));
            std::string before = filler.substr(0, at);
            std::string after = filler.substr(at);
            std::string text = before + piece.text + after;
            // The comment and the CDATA section get a lone "-" and "]" at the same offset. Each
            // looks like the start of the closing sequence but must be kept as text.
            std::string input = "<r>" + before + piece.in + after + "<!--" + before + "-" + after +
                                "--><![CDATA[" + before + "]" + after + "]]></r>";
            CXMLDocument document;
            ASSERT_TRUE(document.LoadUTF8(input));
            // Only the character data contains the piece, so its line breaks are counted once; CR
            // LF is one break.
            EXPECT_EQ(document.GetLine(), 1 + piece.lines);
            const CXMLElement* root = document.GetRoot();
            // The first text node must hold the whole string, so the parts before and after a
            // reference have to be merged into one node.
            EXPECT_EQ(U8(root->GetNthContent(0)->GetText()), text);
            EXPECT_EQ(U8(root->GetChildren().GetFirst()->GetNext()->AsComment()->GetText()),
                      before + "-" + after);
            EXPECT_EQ(U8(root->GetNthCData(0)->GetText()), before + "]" + after);
            EXPECT_EQ(Save(document), "<r>" + before + piece.out + after + "<!--" + before + "-" +
                                          after + "--><![CDATA[" + before + "]" + after +
                                          "]]></r>");
        }
    }
    // In values: each quote ends only its own kind of value, and every piece is written back
    // escaped wherever it sits.
    const Piece valuePieces[] = {
        {"&amp;", "&", "&amp;", 0},
        {"&lt;", "<", "&lt;", 0},
        {">", ">", "&gt;", 0},
        {"'", "'", "&apos;", 0},
        {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", 0},
        {"\xEA\xB0\x80", "\xEA\xB0\x80", "\xEA\xB0\x80", 0},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},
        {"&#1;", "\x01", "&#x1;", 0},
    };
    // Raw line breaks and tabs are missing from these pieces, because white space in a value is
    // collapsed when loading without options.
    for (const Piece& piece : valuePieces) {
        for (size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(std::string(piece.in) + " in a value at " + std::to_string(at));
            std::string before = filler.substr(0, at);
            std::string after = filler.substr(at);
            CXMLDocument document;
            // Value a is in double quotes and takes the piece, which may be an apostrophe; value b
            // is in single quotes and holds a double quote. With "'" at 2 this gives a="ab'cd..."
            // and b='ab"cd...', and neither inner quote may end its value.
            ASSERT_TRUE(document.LoadUTF8("<r a=\"" + before + piece.in + after + "\" b='" +
                                          before + "\"" + after + "'/>"));
            std::u16string value;
            EXPECT_TRUE(document.GetRoot()->GetAttribute(u"a", value));
            EXPECT_EQ(U8(value), before + piece.text + after);
            EXPECT_TRUE(document.GetRoot()->GetAttribute(u"b", value));
            EXPECT_EQ(U8(value), before + "\"" + after);
            // Both values are saved in double quotes whatever the input used, so the quote inside
            // b has to come out as "&quot;".
            EXPECT_EQ(Save(document), "<r a=\"" + before + piece.out + after + "\" b=\"" + before +
                                          "&quot;" + after + "\"/>");
        }
    }
}
