// Note markup rendered back as HTML: the page frame, the note-specific elements, generic
// elements and text, policies, and failures.
#include "markup/PLML2HTML.h"
#include "markup/IPLMLConvertorStream.h"
#include "markup/PLMLConvertor.h"
#include "markup/PLMLConvertorCallback.h"
#include "markup/PLMLToBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds small notes through the convertor and compares the exact bytes, the success flag or the
// callback events that come back. The rendering tests share one path: Render joins a memory
// buffer, a CPLML2HTML and a convertor, and Body and Page build the input and the expected output
// around the part under test. The convertor tests build that chain themselves so they can swap one
// link: no callback, a stream that refuses data, a limited length, or a callback that records its
// events. Comparisons are mostly by whole string, so a changed space, newline or attribute order
// in the output fails them.
const std::string kPageStart =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><html>\n"
    "<head>\n<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; "
    "charset=utf-8\"/>\n<meta name=\"generator\" content=\"Pennloft\"/>\n</head>\n";
// The start constant stops after the head and this one begins at the closing body tag. The opening
// body tag is left to each expectation because the note's own attributes are written on it.
const std::string kPageEnd = "</body>\n</html>\n";

// Keeps the output beside the result, since a failed conversion still leaves output that the tests
// look at.
struct Rendered {
    bool ok;
    std::string html;
};

// A null policy leaves the renderer to its default output. The buffer and renderer are declared
// before the convertor that holds pointers to them, so they are destroyed after it.
Rendered Render(const std::string& plml, IPLML2HTMLCallback* policy = nullptr) {
    CPLMLToBuffer out;
    CPLML2HTML renderer(policy);
    CPLMLConvertor convertor(&out, &renderer);
    // A length of -1 takes the input up to its terminating NUL; the last argument is the flags
    // value handed on to the callback.
    bool ok = convertor.Convert(plml.c_str(), -1, 0);
    const CBuffer& bytes = out.GetBuffer();
    // Built from pointer and length, so a NUL byte in the output would show up as a difference
    // instead of cutting the string short. The copy is made before the buffer goes out of scope.
    return {ok, std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength())};
}

std::string Body(const std::string& inner) {
    return "<pl-note>" + inner + "</pl-note>";
}
// Only for notes without attributes, as the body tag here is bare.
std::string Page(const std::string& body) {
    return kPageStart + "<body>" + body + kPageEnd;
}

TEST(PLML2HTML, RendersNotesAsPages) {
    struct Case {
        const char* name;
        std::string plml;
        std::string html;
    };
    // Expected attributes come out in name order, not source order: style then bgcolor turns into
    // bgcolor then style, and an image has src and type first, then align before width. A to-do
    // without a checked attribute counts as unchecked. An encrypted block with no text gives no
    // image but still uses up a number, so the three blocks in that case yield images 1 and 3.
    const Case cases[] = {
        {"paragraph", Body("<p>Hi</p>"), Page("<p>Hi</p>")},
        {"note attributes on body",
         "<?xml version=\"1.0\"?><pl-note style=\"color:red\" bgcolor=\"#fff\"><p>x</p></pl-note>",
         kPageStart + "<body bgcolor=\"#fff\" style=\"color:red\"><p>x</p>" + kPageEnd},
        {"media with hash and type",
         Body("<pl-media width=\"10\" type=\"image/png\" hash=\"abc\" align=\"left\"/>"),
         Page("<img src=\"abc\" type=\"image/png\" align=\"left\" width=\"10\"/>")},
        {"media without type", Body("<pl-media hash=\"abc\"/>"),
         Page("<img src=\"abc\" type=\"application/octet-stream\"/>")},
        {"media without hash", Body("<pl-media type=\"image/png\"/>"), Page("")},
        {"to-dos are numbered",
         Body("<pl-todo/><pl-todo checked=\"false\"/><pl-todo checked=\"true\"/>"),
         Page("<img src=\"pl-resource://database/check0:1\"/>"
              "<img src=\"pl-resource://database/check0:2\"/>"
              "<img src=\"pl-resource://database/check1:3\"/>")},
        {"encrypted blocks",
         Body("<pl-crypt hint=\"h\">QUJD</pl-crypt><pl-crypt></pl-crypt>"
              "<pl-crypt>a&amp;b</pl-crypt>"),
         Page("<img src=\"pl-resource://database/pprotect:1\"/>"
              "<img src=\"pl-resource://database/pprotect:3\"/>")},
        {"empty elements", Body("<p/><br/><hr/><br></br>"), Page("<p></p><br><hr><br>")},
        {"attribute escaping", Body("<p title=\"a&quot;b&lt;'\">x</p>"),
         Page("<p title=\"a&quot;b&lt;'\">x</p>")},
        {"text escaping", Body("a &lt; b &amp; \"c\" 'd' &gt;"),
         Page("a &lt; b &amp; &quot;c&quot; 'd' &gt;")},
        {"CDATA is text", Body("<![CDATA[<b>x</b> & y]]>"), Page("&lt;b&gt;x&lt;/b&gt; &amp; y")},
        {"comments and processing instructions leave no trace",
         "<?xml version=\"1.0\"?><!--c--><!DOCTYPE pl-note SYSTEM \"x\">" +
             Body("<!--c--><?pi d?><p>a</p>"),
         Page("<p>a</p>")},
        {"unknown named reference stays as written", Body("&copy; &#0;"), Page("&copy; &0;")},
        {"anchor", Body("<a href=\"http://x/?a=1&amp;b=2\">l</a>"),
         Page("<a href=\"http://x/?a=1&amp;b=2\">l</a>")},
        {"first of two equal attributes", Body("<p title=\"1\" title=\"2\">x</p>"),
         Page("<p title=\"1\">x</p>")},
        {"non-ASCII text", Body("<p>\xC3\xA9\xE2\x82\xAC</p>"),
         Page("<p>\xC3\xA9\xE2\x82\xAC</p>")},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
    // which one failed.
    for (const auto& c : cases) {
        Rendered r = Render(c.plml);
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.html, c.html) << c.name;
    }
}

// Output is streamed while parsing, so the page start is already written when the error is met.
// Callers must go by the returned flag, not by whether there is output.
TEST(PLML2HTML, MalformedMarkupFailsWithWhatWasWritten) {
    const char* cases[] = {
        "<pl-note><p>x</pl-note>", // mismatched end is left to nobody: the parse must not succeed
        "<pl-note><p>x",           // ends with elements open
        "<pl-note><p x=\"1>",      // ends inside a tag
        "<pl-note>\xFF</pl-note>", // invalid UTF-8
        // An end tag must close the innermost open element, whatever follows.
        "<pl-note><li>></e></pl-note>",
        "<pl-note><p>x</b></p></pl-note>",
        "<pl-note></p></pl-note>",
        "<pl-note/></pl-note>",
    };
    for (const char* plml : cases) {
        Rendered r = Render(plml);
        EXPECT_FALSE(r.ok) << plml;
        // Searching backwards from position 0 can match only at position 0, which makes this a
        // prefix test.
        EXPECT_EQ(r.html.rfind(kPageStart, 0), 0u) << plml;
    }
}

// Returning true makes the renderer use the html set here in place of its own. Each override
// writes a short marker that is easy to find in the page.
struct OverridingPolicy : IPLML2HTMLCallback {
    bool OverrideHead(const CPLMLAttributeMap&, std::u16string& html) override {
        html = u"<head/>";
        return true;
    }
    bool OverrideMedia(const CPLMLAttributeMap& media, std::u16string& html) override {
        // The lookup with at needs the hash to be present, as it is in the one media element this
        // policy is given.
        html = u"[media " + media.at(u"hash") + u"]";
        return true;
    }
    bool OverrideTodo(const CPLMLAttributeMap&, std::u16string& html, uint32_t& number,
                      bool checked) override {
        html = checked ? u"[x]" : u"[ ]";
        number += 10;
        return true;
    }
    bool OverrideCrypt(const CPLMLAttributeMap& crypt, std::u16string& html, uint32_t&,
                       const std::u16string& cipherText) override {
        // The test's block has no attributes, yet cipher and length are read here: the renderer
        // fills in RC2 and 64 before asking the policy. The block's text arrives separately from
        // the attributes.
        html = u"[" + crypt.at(u"cipher") + u" " + crypt.at(u"length") + u" " + cipherText + u"]";
        return true;
    }
    bool OverrideAnchor(const CPLMLAttributeMap&, std::u16string& html) override {
        // Replaces the start tag only; the link text and the closing tag still follow, giving
        // <a>l</a>.
        html = u"<a>";
        return true;
    }
};

TEST(PLML2HTML, PolicyRendersWhatItOverrides) {
    OverridingPolicy policy;
    Rendered r = Render(Body("<pl-media hash=\"h\"/><pl-todo checked=\"true\"/><pl-todo/>"
                             "<pl-crypt>QUJD</pl-crypt><a href=\"http://x/\">l</a>"),
                        &policy);
    EXPECT_TRUE(r.ok);
    // The override takes the place of the whole head, including the newline after it, so the body
    // tag follows directly.
    EXPECT_NE(r.html.find("<html>\n<head/><body>"), std::string::npos) << r.html;
    EXPECT_NE(r.html.find("[media h][x][ ][RC2 64 QUJD]<a>l</a></body>"), std::string::npos)
        << r.html;
}

// With no callback the tags of the note, media, to-do and encrypted elements vanish, but text
// inside them is kept: the c from the encrypted block lands right after the a.
TEST(PLMLConvertor, WithoutCallbackWritesOnlyGenericMarkup) {
    CPLMLToBuffer out;
    CPLMLConvertor convertor(&out, nullptr);
    EXPECT_TRUE(convertor.Convert(
        Body("<p>a<pl-media hash=\"h\"/><pl-todo/><pl-crypt>c</pl-crypt><br/></p>&copy;").c_str(),
        -1, 0));
    const CBuffer& bytes = out.GetBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength()),
              "<p>ac<br></p>copy;");
}

// Refuses any write that carries bytes and counts all calls; an empty write succeeds. The
// convertor pointer may be null, so it is tested before the error is stored.
struct FailingStream : IPLMLConvertorStream {
    bool Write(CPLMLConvertor* convertor, const uint8_t*, uint32_t count) override {
        ++writes;
        if (count && convertor) {
            convertor->m_error = CPLMLConvertor::kErrorStream;
        }
        return count == 0;
    }
    int writes = 0;
};

TEST(PLMLConvertor, FailingStreamFailsTheConversionButWritingGoesOn) {
    FailingStream stream;
    CPLML2HTML renderer(nullptr);
    CPLMLConvertor convertor(&stream, &renderer);
    EXPECT_FALSE(convertor.Convert(Body("<p>a</p><p>b</p>").c_str(), -1, 0));
    EXPECT_EQ(convertor.m_error, CPLMLConvertor::kErrorStream);
    // A convertor that stopped at the first refused write would leave the count at 1.
    EXPECT_GT(stream.writes, 5);
}

// The limit is 9 + 8 + 10 = 27 bytes, the note alone. The text behind it ends in an open tag and
// must not be reached.
TEST(PLMLConvertor, LengthLimitsTheInput) {
    const std::string plml = Body("<p>a</p>") + "garbage<";
    CPLMLToBuffer out;
    CPLML2HTML renderer(nullptr);
    CPLMLConvertor convertor(&out, &renderer);
    EXPECT_TRUE(convertor.Convert(plml.c_str(), int32_t(Body("<p>a</p>").size()), 0));
}

// Records every event it is routed, as "name:flags" or "text:..." entries.
struct RecordingCallback : CPLMLConvertorCallback {
    explicit RecordingCallback(uint32_t routing) : routing(routing) {}
    // The bits decide which kinds of event come to this callback and which the convertor writes
    // out as generic markup.
    uint32_t GetRouting(CPLMLConvertor*) override { return routing; }
    void Record(const std::string& name, const CPLMLAttributeMap& attributes, uint32_t flags) {
        std::string entry = name + ":" + std::to_string(flags);
        for (const auto& [key, value] : attributes) {
            // Copies each UTF-16 unit into one char, which is good for ASCII only; the test input
            // stays within that.
            entry += " " + std::string(key.begin(), key.end()) + "=" +
                     std::string(value.begin(), value.end());
        }
        events.push_back(entry);
    }
    void OnNote(CPLMLConvertor*, const CPLMLAttributeMap& a, uint32_t f) override {
        Record("note", a, f);
    }
    void OnMedia(CPLMLConvertor*, const CPLMLAttributeMap& a, uint32_t f) override {
        Record("media", a, f);
    }
    void OnAnchor(CPLMLConvertor*, const CPLMLAttributeMap& a, uint32_t f) override {
        Record("anchor", a, f);
    }
    void OnBreak(CPLMLConvertor*, const CPLMLAttributeMap& a, uint32_t f) override {
        Record("break", a, f);
    }
    void OnRule(CPLMLConvertor*, const CPLMLAttributeMap& a, uint32_t f) override {
        Record("rule", a, f);
    }
    void OnTable(CPLMLConvertor*, const CPLMLAttributeMap& a, uint32_t f) override {
        Record("table", a, f);
    }
    void OnElement(CPLMLConvertor*, const std::u16string& name, const CPLMLAttributeMap& a,
                   uint32_t f) override {
        Record("element " + std::string(name.begin(), name.end()), a, f);
    }
    void OnText(CPLMLConvertor*, const std::u16string& text, uint32_t f) override {
        events.push_back("text:" + std::string(text.begin(), text.end()) + ":" + std::to_string(f));
    }
    void OnCDataText(CPLMLConvertor*, const std::u16string& text, uint32_t f) override {
        events.push_back("cdata:" + std::string(text.begin(), text.end()) + ":" +
                         std::to_string(f));
    }
    uint32_t routing;
    std::vector<std::string> events;
};

// The 7 given to Convert comes back as the flags of start and text events. End events carry 256
// instead, plus 512 when the element closed itself: <br/> ends with 768, <hr></hr> with 256. End
// events have no attributes.
TEST(PLMLParserCallback, RoutesByNameAndRoutingBits) {
    const std::string plml = "<pl-note><a href=\"h\">x</a><br/><hr></hr><table/><p/>"
                             "<pl-media hash=\"m\"/><![CDATA[c]]></pl-note>";
    struct Case {
        const char* name;
        uint32_t routing;
        std::vector<std::string> events;
        std::string html;
    };
    // Note and media events arrive even with routing 0. The recorder writes nothing, so whatever
    // is routed to it is missing from the html: all of it in the first case, just the note and
    // media tags in the second. There <table/> and <p/> get a separate end tag, while br and hr do
    // not.
    const Case cases[] = {
        {"everything routed",
         0x31F,
         {"note:7", "anchor:7 href=h", "text:x:7", "anchor:256", "break:7", "break:768", "rule:7",
          "rule:256", "table:7", "table:768", "element p:7", "element p:768", "media:7 hash=m",
          "media:768", "cdata:c:7", "note:256"},
         ""},
        {"nothing routed",
         0,
         {"note:7", "media:7 hash=m", "media:768", "note:256"},
         "<a href=\"h\">x</a><br><hr><table></table><p></p>c"},
    };
    for (const auto& c : cases) {
        CPLMLToBuffer out;
        RecordingCallback callback(c.routing);
        CPLMLConvertor convertor(&out, &callback);
        EXPECT_TRUE(convertor.Convert(plml.c_str(), -1, 7)) << c.name;
        EXPECT_EQ(callback.events, c.events) << c.name;
        const CBuffer& bytes = out.GetBuffer();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength()),
                  c.html)
            << c.name;
    }
}

} // namespace
