// The import sanitiser: ready-made notes go through note markup -> HTML -> note markup and keep
// only what the note markup allows, with images bound to the note's own resources.
#include "markup/ExportSanitizer.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Compared byte for byte at the start of the content, including both CR LF pairs, so a change in
// the spacing or quoting of the written header fails these tests. The first literal is wrapped in
// a std::string because two plain literals cannot be joined with a plus sign.
const std::string kPLMLHead = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") +
                              "<!DOCTYPE pl-note SYSTEM \"" + std::string(xmlid::kPLMLSystemId) +
                              "\">\r\n";

// "abc" in base64 and its MD5.
constexpr char kAbc64[] = "YWJj";
constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";

// Builds one resource element. An empty mime or url leaves out its element altogether, which is
// how the tests describe a resource lacking it. The encoding argument is pasted in as a whole
// attribute with its leading space, and an empty one gives a data element without the attribute.
// Nothing is escaped.
std::string Resource(const std::string& url, const std::string& mime, const std::string& data,
                     const std::string& encoding = " encoding=\"base64\"") {
    std::string xml = "<resource><data" + encoding + ">" + data + "</data>";
    if (!mime.empty()) {
        xml += "<mime>" + mime + "</mime>";
    }
    if (!url.empty()) {
        xml += "<resource-attributes><source-url>" + url + "</source-url></resource-attributes>";
    }
    return xml + "</resource>";
}

// The body sits inside a CDATA section, so its markup is plain text to the outer parser and may
// even be malformed. It must not contain the closing mark of a CDATA section, which would end the
// content early.
std::string NoteXml(const std::string& body, const std::string& resources = "") {
    return "<note><title>t</title><content><![CDATA[" + kPLMLHead + "<pl-note>" + body +
           "</pl-note>]]></content>" + resources + "</note>";
}

// Owns the parsed document, and the elements handed out by Root belong to it. Root needs a
// document that loaded, since it dereferences the root directly. Content gives an empty string
// both when there is no content element and when that element holds no CDATA section.
struct Note {
    CXMLDocument document;
    CXMLElement& Root() { return *document.GetRoot(); }
    std::string Content() {
        CXMLElement* content = Root().FindChild(u"content");
        CXMLCData* cdata = content ? content->GetNthCData(0) : nullptr;
        return cdata ? Utf16ToUtf8(cdata->GetText()) : std::string();
    }
};

// Uses EXPECT because an ASSERT cannot return from a function that has a result. On a failed load
// the note is still returned and the failure message shows the XML.
std::unique_ptr<Note> Load(const std::string& xml) {
    auto note = std::make_unique<Note>();
    EXPECT_TRUE(note->document.LoadUTF8(xml, 0)) << xml;
    return note;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(SanitizeNote, KeepsAllowedMarkupAndBindsImages) {
    // The two lists hold plain substrings that are looked for in the whole content, header
    // included, so an absent entry must not be a word that the header contains.
    struct Case {
        const char* name;
        std::string body;
        std::string resources;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::string media =
        std::string("<pl-media hash=\"") + kAbcMd5 + "\" type=\"image/png\" width=\"20\"/>";
    const Case cases[] = {
        {"pl-media survives with its allowed attributes",
         "<p>x" + media + "</p>",
         "",
         {std::string("<pl-media hash=\"") + kAbcMd5 + "\" type=\"image/png\" width=\"20\"/>"},
         {"<img"}},
        {"img of a resource becomes its pl-media",
         "<p><img src=\"http://site/a.png\" width=\"5\"/></p>",
         Resource("http://site/a.png", "image/gif", kAbc64),
         {std::string("<pl-media hash=\"") + kAbcMd5 + "\" type=\"image/gif\" width=\"5\"/>"},
         {"<img"}},
        {"img of a resource takes its hash and type, not the img's own",
         "<p><img src=\"http://site/a.png\" hash=\"0123456789abcdef0123456789abcdef\" "
         "type=\"text/html\"/></p>",
         Resource("http://site/a.png", "image/gif", kAbc64),
         {std::string("<pl-media hash=\"") + kAbcMd5 + "\" type=\"image/gif\"/>"},
         {"0123456789abcdef", "text/html"}},
        {"other absolute img stays",
         "<p><img src=\"http://else/b.png\"/></p>",
         Resource("http://site/a.png", "image/gif", kAbc64),
         {"<img src=\"http://else/b.png\"/>"},
         {"pl-media"}},
        {"relative img loses src",
         "<p><img src=\"b.png\" alt=\"b\"/></p>",
         "",
         {"<img alt=\"b\"/>"},
         {"b.png"}},
        {"to-dos keep their state, encrypted blocks go",
         "<p><pl-todo checked=\"true\"/><pl-todo/><pl-crypt hint=\"h\">QUJD</pl-crypt>t</p>",
         "",
         {"<pl-todo checked=\"true\"/><pl-todo checked=\"false\"/>t"},
         {"pl-crypt", "QUJD", "pprotect"}},
        {"scripts, handlers and script links go",
         "<p onclick=\"evil()\">a<a href=\"javascript:evil()\">l</a><script>evil()</script></p>",
         "",
         {"<p>a<a>l</a></p>"},
         {"evil", "onclick", "script"}},
    };
    for (const auto& c : cases) {
        auto note = Load(NoteXml(c.body, c.resources));
        EXPECT_TRUE(SanitizeNote(note->Root())) << c.name;
        std::string content = note->Content();
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(content.rfind(kPLMLHead, 0), 0u) << c.name << ": " << content;
        CXMLValidator validator;
        EXPECT_TRUE(validator.ValidatePLML(content)) << c.name << ": " << content;
        for (const auto& part : c.present) {
            EXPECT_TRUE(Contains(content, part)) << c.name << ": " << part << " in " << content;
        }
        for (const auto& part : c.absent) {
            EXPECT_FALSE(Contains(content, part)) << c.name << ": " << part << " in " << content;
        }
    }
}

TEST(SanitizeNote, LeavesNotesItCannotSanitiseUnchanged) {
    struct Case {
        const char* name;
        std::string xml;
    };
    // The rows fail at successive stages: escaped text gives no CDATA section to work on, then
    // there is no content element at all, then the p is never closed, and the last one parses but
    // is refused by the validation of the result.
    const Case cases[] = {
        {"content as character data",
         "<note><title>t</title><content>&lt;pl-note&gt;&lt;script/&gt;&lt;/pl-note&gt;"
         "</content></note>"},
        {"no content", "<note><title>t</title></note>"},
        {"markup that does not parse", "<note><content><![CDATA[<pl-note><p>x</pl-note>]]>"
                                       "</content></note>"},
        {"markup that does not validate afterwards", NoteXml("<pre xml:space=\"default\">x</pre>")},
    };
    for (const auto& c : cases) {
        auto note = Load(c.xml);
        // The whole note is written out rather than just Content(), which would be empty before
        // and after for the first two rows and so would prove nothing.
        CBuffer before;
        note->Root().WriteToBuffer(before, 0, 0);
        EXPECT_FALSE(SanitizeNote(note->Root())) << c.name;
        CBuffer after;
        note->Root().WriteToBuffer(after, 0, 0);
        EXPECT_EQ(before.GetTextView(), after.GetTextView()) << c.name;
    }
}

TEST(SanitizeNote, HeaderIsAddedWhenTheContentHadNone) {
    // The section starts directly with pl-note, without XML declaration or DOCTYPE.
    auto note = Load("<note><content><![CDATA[<pl-note><p>x</p></pl-note>]]></content></note>");
    EXPECT_TRUE(SanitizeNote(note->Root()));
    EXPECT_EQ(note->Content().rfind(kPLMLHead, 0), 0u) << note->Content();
}

// Sanitising twice gives the content of once; as the first pass leaves valid note markup, this
// also shows that valid markup survives note markup -> HTML -> note markup unchanged.
TEST(SanitizeNote, SanitisingTwiceChangesNothingMore) {
    // The title value is split into two literals after \x80 because a hexadecimal escape takes in
    // every hex digit that follows, and the letter b is one.
    const std::string bodies[] = {
        "<div><div><p style=\"color:red\">a &amp; b</p></div></div><hr/><br/>",
        "<table><tr><td>1</td></tr></table><ul><li>x</li></ul>"
        "<img src=\"http://site/a.png\"/><pl-todo checked=\"true\"/>",
        "<p><span>text</span> <font color=\"red\">t</font> \xC2\xA0</p>",
        // The anchor loses its relative href; the clean-up would then drop it and the heading.
        "<h3><a href=\"x\"/></h3>",
        "<p>a<b><a href=\"y\"></a></b>b</p><h1><span><a href=\"z\"/></span></h1>",
        // Characters XML cannot carry in a value become spaces that the next clean-up keeps:
        // libtidy trims a value and reads a run of spaces as one.
        "<p title=\"a\xF0\x9F\x98\x80"
        "b \xF0\x9F\x98\x80 c\xF0\x9F\x98\x80\">x</p>"
        "<pl-media hash=\"2250376\" type=\"\xF0\x9F\x98\x80"
        "lm\xF0\xB5\xB5\xB5 tc\"/>",
    };
    for (const auto& body : bodies) {
        auto note = Load(NoteXml(body, Resource("http://site/a.png", "image/png", kAbc64)));
        ASSERT_TRUE(SanitizeNote(note->Root())) << body;
        std::string once = note->Content();
        // Runs on the same note, so its input is the content the first pass wrote, with the
        // resources still in place.
        ASSERT_TRUE(SanitizeNote(note->Root())) << body;
        EXPECT_EQ(note->Content(), once) << body;
    }
}

TEST(BuildExportResourceMap, ReadsUsableResources) {
    // White space between groups of four characters is skipped, so the three lines decode to
    // abcdefghi. The resource a/5 below has its space inside a group and is left out.
    const std::string abcLines = "YWJj\nZGVm\r\n  Z2hp";
    // Of eight resources three are usable. Left out are the one without an address, a/3 without an
    // encoding, a/4 whose encoding differs in case, a/5 with its broken group, and the second a/1,
    // because the first resource for an address wins. A missing mime type, as in a/2, falls back
    // to application/octet-stream.
    auto note = Load("<note>" + Resource("http://a/1", "image/png", abcLines) +
                     Resource("http://a/2", "", kAbc64) + Resource("", "image/png", kAbc64) +
                     Resource("http://a/3", "image/png", kAbc64, "") +
                     Resource("http://a/4", "image/png", kAbc64, " encoding=\"Base64\"") +
                     Resource("http://a/5", "image/png", "YW Jj") +
                     Resource("http://a/1", "image/gif", kAbc64) +
                     Resource("http://a/6", "image/png", "") + "</note>");
    CExportResourceMap resources;
    BuildExportResourceMap(note->Root(), resources);
    const std::string abcdefghi = "abcdefghi";
    // Empty data is still usable: a/6 is entered with the hash of zero bytes.
    const std::u16string emptyMd5 = MD5Hex("", 0);
    CExportResourceMap expected{
        {u"http://a/1", {MD5Hex(abcdefghi.data(), abcdefghi.size()), u"image/png"}},
        {u"http://a/2", {u"900150983cd24fb0d6963f7d28e17f72", u"application/octet-stream"}},
        {u"http://a/6", {emptyMd5, u"image/png"}},
    };
    // Comparing whole maps also proves that none of the rejected resources got in.
    EXPECT_EQ(resources, expected);
}

TEST(SanitizeExport, SanitisesEveryNote) {
    // The unrelated element between the notes checks that the walk goes on past it to the second
    // note.
    auto exported = Load("<pl-export>" + NoteXml("<p onclick=\"x()\">1</p>") + "<other/>" +
                         NoteXml("<p>2<script/></p>") + "</pl-export>");
    SanitizeExport(exported->Root());
    for (uint32_t i = 0; i < 2; ++i) {
        // The index counts only children named note, so 1 finds the second note although another
        // element stands between them.
        CXMLElement* note = exported->Root().FindChild(u"note", i);
        ASSERT_NE(note, nullptr);
        std::string content = Utf16ToUtf8(note->FindChild(u"content")->GetNthCData(0)->GetText());
        EXPECT_FALSE(Contains(content, "onclick")) << content;
        EXPECT_FALSE(Contains(content, "script")) << content;
    }
}

} // namespace
