// Clip messages written by the builder: valid against the clip-message DTD, and converted by the
// service's own converter with every image of the page bound to the bytes it was given.
#include "clip/ClipMessageBuilder.h"
#include "base/Md5.h"
#include "base/Utf8.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PLCENoteConversionResult.h"
#include "clip/PlclipperOptions.h"
#include "xml/XMLCData.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds notes to CClipMessageBuilder and follows the text it builds through the rest of the way.
// ExpectValid checks the text against the DTD, Convert runs it through the converter, and
// Converted gives the tests the resulting markup, status and options. Images are recognised by the
// MD5 of their bytes, which ties a place in the page to the resource that was handed in. Inputs
// that the builder refuses, and the address key it computes, are checked without a conversion.
std::string Md5(const std::string& bytes) {
    return Utf16ToUtf8(MD5Hex(bytes.data(), bytes.size()));
}

// Bytes that need every base64 case: a full last group, one and two padding characters, and
// enough to wrap lines.
std::string Bytes(char seed, size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        // The sum wraps at 256. Since 7 is odd, 256 bytes in a row take every byte value once, and
        // another seed gives other bytes and so another hash.
        bytes[i] = char(seed + i * 7);
    }
    return bytes;
}

// The failure message carries the validator's errors and the first 2000 bytes of the text, as a
// message with resources can be long. The check does not stop the test.
void ExpectValid(const std::string& text) {
    CXMLValidator validator;
    EXPECT_TRUE(validator.Validate({xmlid::kPLCESystemId}, text))
        << ::testing::PrintToString(validator.GetErrorsUtf8()) << "\n"
        << text.substr(0, 2000);
}

// What one conversion leaves behind. Check ok first; Markup and Status still cope with a note
// index that has no result.
struct Converted {
    bool ok = false;
    CPLCEConversionResult result;
    CPlclipperOptions options;

    // Returns the text of the first CDATA section of the converted content. A missing result,
    // note, content element or section gives an empty string, so a search in it fails as a test
    // failure instead of a null access.
    std::string Markup(uint32_t note) const {
        const CPLCENoteConversionResult* r = result.GetNoteResult(note);
        const CXMLElement* content =
            r && r->GetNote() ? r->GetNote()->FindChild(u"content") : nullptr;
        const CXMLCData* cdata = content ? content->GetNthCData(0) : nullptr;
        return cdata ? Utf16ToUtf8(cdata->GetText()) : std::string();
    }
    // -1 stands for a note without a result, so a comparison with 0 fails for it too.
    int32_t Status(uint32_t note) const {
        const CPLCENoteConversionResult* r = result.GetNoteResult(note);
        return r ? r->GetStatus() : -1;
    }
};

void Convert(const std::string& text, Converted& out, uint32_t tag = 0) {
    CClipperMessage message(0, text.data(), uint32_t(text.size()), tag);
    CPLCEConverter converter;
    out.ok = converter.Convert(&message, out.result, out.options);
}

SClipResource Res(std::string bytes, std::string mime, std::string pageUrl, uint32_t width = 0,
                  uint32_t height = 0) {
    SClipResource r;
    r.bytes = std::move(bytes);
    r.mime = std::move(mime);
    r.pageUrl = std::move(pageUrl);
    r.width = width;
    r.height = height;
    return r;
}

SClipNote Note(std::string title, std::string html, std::string sourceUrl = "",
               std::vector<SClipResource> resources = {}) {
    SClipNote note;
    note.title = std::move(title);
    note.html = std::move(html);
    note.sourceUrl = std::move(sourceUrl);
    note.resources = std::move(resources);
    return note;
}

// Null gives an empty string, so the result of FindChild can be passed in unchecked.
std::string Text(const CXMLElement* element) {
    std::u16string text;
    if (element) {
        element->GetText(text);
    }
    return Utf16ToUtf8(text);
}

// The search goes on one character after each match, so overlapping matches would count
// separately. This cannot happen for "<pl-media", which has no second "<".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ClipMessageBuilder, ImagesOfThePageAreBoundByTheirBytes) {
    // 1000 bytes are 333 groups of three and one byte over (two padding characters), 1001 leave
    // two over (one padding character), and 1002 leave none.
    const std::string a = Bytes('a', 1000), b = Bytes('b', 1001), c = Bytes('c', 1002);
    struct Case {
        const char* name;
        std::string sourceUrl;
        std::string html;
        std::vector<SClipResource> resources;
        std::vector<std::string> boundHashes; // in page order, then the unbound ones
        size_t resourcesKept;
    };
    // The page writes "&amp;" in an attribute where the resource's address has a plain "&"; both
    // must lead to the same key. In the row with the same address twice, "/a.png" and the absolute
    // form resolve to one key, so both images get the hash of a and the resource with b is
    // dropped. A resource that the page does not show still gets a pl-media element, which is why
    // its hash is listed as well.
    const Case cases[] = {
        {"absolute addresses",
         "https://example.org/news/story.html",
         "<p>One <img src=\"https://example.org/img/a.png\"> two "
         "<img src=\"https://cdn.example.net/b.jpg\"></p>",
         {Res(a, "image/png", "https://example.org/img/a.png"),
          Res(b, "image/jpeg", "https://cdn.example.net/b.jpg")},
         {Md5(a), Md5(b)},
         2},
        {"relative addresses resolve against the page",
         "https://example.org/news/story.html",
         "<p><img src=\"../img/a.png\"><img src=\"b.gif?x=1&amp;y=2\"></p>",
         {Res(a, "image/png", "../img/a.png"), Res(b, "image/gif", "b.gif?x=1&y=2")},
         {Md5(a), Md5(b)},
         2},
        {"spaces and letters outside ASCII in an address",
         "https://example.org/news/",
         "<p><img src=\"https://example.org/img/caf\xC3\xA9 au lait.png\"></p>",
         {Res(a, "image/png", "https://example.org/img/caf\xC3\xA9 au lait.png")},
         {Md5(a)},
         1},
        {"the same address twice keeps the first",
         "https://example.org/",
         "<p><img src=\"/a.png\"><img src=\"https://example.org/a.png\"></p>",
         {Res(a, "image/png", "/a.png"), Res(b, "image/png", "https://example.org/a.png")},
         {Md5(a), Md5(a)},
         1},
        {"a resource the page does not show is still added",
         "https://example.org/",
         "<p>text only</p>",
         {Res(c, "image/png", "https://example.org/c.png", 20, 30)},
         {Md5(c)},
         1},
        {"no source URL: addresses as given",
         "",
         "<p><img src=\"http://h/a.png\"></p>",
         {Res(a, "image/png", "http://h/a.png")},
         {Md5(a)},
         1},
    };
    // The loop variable hides the byte string c from here on; the table above has already copied
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CClipMessageBuilder builder;
        builder.AddNote(Note("Title", c.html, c.sourceUrl, c.resources));
        const SClipBuildResult built = builder.Build();
        ASSERT_TRUE(built.ok) << built.error;
        ExpectValid(built.text);

        Converted converted;
        Convert(built.text, converted);
        ASSERT_TRUE(converted.ok);
        ASSERT_EQ(converted.Status(0), 0);
        const std::string markup = converted.Markup(0);
        EXPECT_EQ(markup.find("<img"), std::string::npos) << markup;
        // The search position moves past each hit, so the hashes must appear in the listed order,
        // and a hash listed twice needs two separate places in the markup.
        size_t at = 0;
        for (const std::string& hash : c.boundHashes) {
            at = markup.find("hash=\"" + hash + "\"", at);
            ASSERT_NE(at, std::string::npos) << hash << " in order in\n" << markup;
            ++at;
        }
        // The loop above proves that the expected elements are there; the equal count proves that
        // there are no others.
        EXPECT_EQ(Count(markup, "<pl-media"), c.boundHashes.size()) << markup;
        size_t resources = 0;
        // The second argument picks the n-th child of that name, and null after the last one ends
        // the count.
        while (converted.result.GetNoteResult(0)->GetNote()->FindChild(u"resource", resources)) {
            ++resources;
        }
        EXPECT_EQ(resources, c.resourcesKept);
    }
}

TEST(ClipMessageBuilder, TextsThatXmlCannotCarryAsTheyStand) {
    SClipNote note;
    note.title = std::string("  Line one\r\nline\ttwo \x01 & <three>  ");
    // "]]>" would end the CDATA section that carries the page, so it appears here in plain text,
    // between further brackets and inside a script. The two control bytes are not allowed in XML
    // 1.0.
    note.html = "<p>a ]]> b &amp; c \x01\x0B d</p><p>]]]]>></p><script>x]]></script>";
    note.sourceUrl = "https://example.org/a?b=1&c=2";
    note.author = "A & B <ab@example.org>";
    CClipMessageBuilder builder;
    // The quotes and the ampersand test the escaping of the application's name and version. The
    // only check on them is that the message is valid.
    builder.SetApplication("Pennloft \"Web\" Clipper", "1.0 & more");
    builder.AddNote(note);
    SClipNote second;
    // The title is longer than the 255 characters that come back, and the character outside the
    // plane lies beyond the cut.
    second.title = std::string(300, 'x') + "\xF0\x9F\x98\x80";
    second.html = "<p>second</p>";
    builder.AddNote(second);
    const SClipBuildResult built = builder.Build();
    ASSERT_TRUE(built.ok) << built.error;
    ExpectValid(built.text);

    Converted converted;
    Convert(built.text, converted);
    ASSERT_TRUE(converted.ok);
    // Stops here when a note is missing, because the lines below use both results without a null
    // check.
    ASSERT_EQ(converted.result.GetNoteCount(), 2u);
    EXPECT_EQ(converted.Status(0), 0);
    const CXMLElement* first = converted.result.GetNoteResult(0)->GetNote();
    // Carriage return, line feed, tab and the control byte each become one blank, and the blanks
    // at both ends go. "one\r\nline" thus has two blanks, and "two \x01 &" has three.
    EXPECT_EQ(Text(first->FindChild(u"title")), "Line one  line two   & <three>");
    const std::string markup = converted.Markup(0);
    EXPECT_NE(markup.find("a ]]&gt; b &amp; c ?? d"), std::string::npos) << markup;
    EXPECT_EQ(Text(first->FindChild(u"note-attributes")->FindChild(u"source-url")),
              "https://example.org/a?b=1&c=2");
    EXPECT_EQ(Text(converted.result.GetNoteResult(1)->GetNote()->FindChild(u"title")),
              std::string(255, 'x'));
}

TEST(ClipMessageBuilder, OptionsReachTheService) {
    struct Case {
        const char* name;
        bool set;
        SClipOptions options;
        uint32_t tag;
        bool askNotebook, askTags, showPreview;
    };
    // The first row shows that the defaults are not all false: tags are asked for when the message
    // says nothing. The last row asks for everything and still gets three times false, because its
    // tag is not 0.
    const Case cases[] = {
        {"no options element: the service's defaults", false, {}, 0, false, true, false},
        {"ask for both", true, {true, true, false}, 0, true, true, false},
        {"ask nothing", true, {false, false, true}, 0, false, false, true},
        {"a tag overrides them", true, {true, true, true}, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CClipMessageBuilder builder;
        // SetOptions is left out altogether for the first row, since setting default values is not
        // the same as having no options element.
        if (c.set) {
            builder.SetOptions(c.options);
        }
        builder.AddNote(Note("t", "<p>x</p>"));
        const SClipBuildResult built = builder.Build();
        ASSERT_TRUE(built.ok);
        ExpectValid(built.text);
        Converted converted;
        Convert(built.text, converted, c.tag);
        ASSERT_TRUE(converted.ok);
        EXPECT_EQ(converted.options.GetAskNotebook(), c.askNotebook);
        EXPECT_EQ(converted.options.GetAskTags(), c.askTags);
        EXPECT_EQ(converted.options.GetShowPreview(), c.showPreview);
    }
}

TEST(ClipMessageBuilder, RefusesWhatCannotBecomeAMessage) {
    const std::string png = "\x89PNG";
    struct Case {
        const char* name;
        std::vector<SClipNote> notes;
        std::string error;
    };
    // Both strings are one above the limit, which is the nearest size that must be refused. The
    // limits themselves appear in the error texts: 5242880 is 5 * 1024 * 1024 and 26214400 is 25 *
    // 1024 * 1024.
    const std::string tooLong(CClipMessageBuilder::kMaxPageChars + 1, 'x');
    const std::string tooLarge(CClipMessageBuilder::kMaxResourceBytes + 1, 'x');
    // Notes and resources are counted from 1 in the errors. The broken UTF-8 differs by row: C3 is
    // followed by "(" instead of a continuation byte, C0 AF is a two-byte form of "/", ED A0 80
    // encodes the surrogate U+D800, and E2 82 lacks its third byte.
    const Case cases[] = {
        {"no note", {}, "no note to clip"},
        {"title not UTF-8", {Note("a\xC3(", "<p/>")}, "note 1: the title is not UTF-8"},
        {"page with an overlong form",
         {Note("t", "<p>\xC0\xAF</p>")},
         "note 1: the page is not UTF-8"},
        {"page with an encoded surrogate",
         {Note("t", "<p>\xED\xA0\x80</p>")},
         "note 1: the page is not UTF-8"},
        {"page cut in a character", {Note("t", "<p>\xE2\x82")}, "note 1: the page is not UTF-8"},
        {"page too long",
         {Note("t", tooLong)},
         "note 1: the page is longer than 5242880 characters"},
        {"resource without address",
         {Note("t", "<p/>", "", {Res(png, "image/png", "")})},
         "note 1, resource 1: no address"},
        {"resource without data",
         {Note("t", "<p/>", "", {Res("", "image/png", "http://h/a")})},
         "note 1, resource 1: no data"},
        {"resource without type",
         {Note("t", "<p/>", "", {Res(png, "", "http://h/a")})},
         "note 1, resource 1: no type"},
        {"second note, second resource too large",
         {Note("t", "<p/>"),
          Note("t", "<p/>", "",
               {Res(png, "image/png", "http://h/a"), Res(tooLarge, "image/png", "http://h/b")})},
         "note 2, resource 2: larger than 26214400 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CClipMessageBuilder builder;
        for (const SClipNote& note : c.notes) {
            builder.AddNote(note);
        }
        const SClipBuildResult built = builder.Build();
        EXPECT_FALSE(built.ok);
        EXPECT_EQ(built.error, c.error);
        // A refusal leaves no partial text, not even in the last row, where the first note and the
        // first resource of the second are fine.
        EXPECT_TRUE(built.text.empty());
    }
}

TEST(ClipMessageBuilder, BindingUrlIsTheServicesKey) {
    struct Case {
        const char* sourceUrl;
        const char* pageUrl;
        const char* key;
    };
    // For "../x/./c d.png" the base directory is /a/: ".." leads to the root, "." drops out and
    // the blank becomes %20, which gives /x/c%20d.png. An address starting with "//" takes just
    // the scheme from the page. Without a source URL the address stays as given.
    const Case cases[] = {
        {"https://example.org/a/b.html", "c.png", "https://example.org/a/c.png"},
        {"https://example.org/a/b.html", "/c.png", "https://example.org/c.png"},
        {"https://example.org/a/b.html", "//cdn.example.net/c.png",
         "https://cdn.example.net/c.png"},
        {"https://example.org/a/b.html", "../x/./c d.png", "https://example.org/x/c%20d.png"},
        {"", "c.png", "c.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CClipMessageBuilder::BindingUrl(c.sourceUrl, c.pageUrl), c.key) << c.pageUrl;
    }
}

} // namespace
