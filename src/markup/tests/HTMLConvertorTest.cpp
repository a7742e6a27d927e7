// Tests of the HTML to note-markup converter: the pipeline, the walk and its handlers, the
// clean-up passes, the error codes, and hostile pages.
#include "markup/HTMLConvertor.h"

#include "base/Utf8.h"
#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLToBuffer.h"
#include "markup/HTMLToString.h"
#include "xml/XML.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// Convert() takes this off byte for byte before the tests compare notes. If the converter's header
// changes and this does not, every expected body meets an empty string.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<!DOCTYPE pl-note SYSTEM \"http://xml.pennloft.com/pub/plml2.dtd\">"
                            "\r\n\r\n";

// A policy whose answers the test sets, recording what the converter asked and reported.
class CScriptedCallback : public CHTMLConvertorCallback {
public:
    // Kept as pairs in order of arrival, so that a test can count one kind of report and also ask
    // which kind came first.
    void OnReport(CHTMLConvertor*, int32_t kind, const std::u16string& message) override {
        reports.emplace_back(kind, Utf16ToUtf8(message));
    }
    // Notes the address as the converter hands it over, which lets a test see that relative
    // addresses were resolved before the question was asked.
    ImageAnswer ResolveImage(const std::u16string& url) override {
        urls.push_back(Utf16ToUtf8(url));
        return {imageAnswer, imageHash, u"image/png"};
    }
    // The answer's strings turn up in the note as the content, the hint and the cipher of a
    // pl-crypt element; the EncryptedBlockImages test spells out that mapping.
    CryptAnswer ResolveCrypt(uint32_t block) override {
        blocks.push_back(block);
        return {cryptAnswer, u"Q0lQSEVS", u"the usual", u"AES", u""};
    }
    int32_t ResolveObject(const std::u16string& url, std::u16string& hash,
                          std::u16string& type) override {
        urls.push_back(Utf16ToUtf8(url));
        // The type works in both directions: it comes in with what the page says and leaves with
        // the answer. It has to be recorded before the assignment below overwrites it.
        objectTypes.push_back(Utf16ToUtf8(type));
        hash = u"0123456789abcdef0123456789abcdef";
        type = u"application/pdf";
        return objectAnswer;
    }

    // With these defaults images and encrypted blocks are answered with kKeep and objects with 0.
    // A test changes a field between conversions to change the answer; the recorded lists go on
    // growing until the test clears them.
    int32_t imageAnswer = kKeep;
    std::u16string imageHash = u"00112233445566778899aabbccddeeff";
    int32_t cryptAnswer = kKeep;
    int32_t objectAnswer = 0;
    std::vector<std::pair<int32_t, std::string>> reports;
    std::vector<std::string> urls;
    std::vector<std::string> objectTypes;
    std::vector<uint32_t> blocks;
};

// Result of one conversion, holding copies, so it stays usable after the stream and the convertor
// are gone.
struct Outcome {
    bool ok = false;
    int32_t error = 0;
    std::string output; // everything the stream got
    // Stays empty when the output does not start with the header, as after a failed conversion
    // that wrote nothing.
    std::string body;   // the output after the header
    std::string title;
};

// Builds a new stream and a new convertor for each call, so neither an error nor a title can carry
// over from an earlier page. Tests about such carrying over use a convertor of their own.
Outcome Convert(const std::string& html, IHTMLConvertorCallback* callback = nullptr,
                uint32_t flags = 0, std::u16string_view url = u"") {
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, callback);
    Outcome outcome;
    // The length is passed explicitly, so a page may hold a NUL byte; the test of the input's end
    // relies on that.
    outcome.ok = convertor.Convert(html.data(), int32_t(html.size()), url, flags);
    outcome.error = convertor.GetError();
    outcome.output = stream.GetString();
    if (outcome.output.starts_with(kHeader)) {
        outcome.body = outcome.output.substr(kHeader.size());
    }
    outcome.title = Utf16ToUtf8(convertor.m_title);
    return outcome;
}

// Wraps a body fragment in a complete page with a title. The fragment goes in as it is, without
// escaping.
std::string Page(const std::string& body) {
    return "<html><head><title>t</title></head><body>" + body + "</body></html>";
}

// Compares the complete output, header included. Most other tests look only at the part after the
// header.
TEST(HTMLConvertor, WritesTheHeaderAndTheNoteWithoutLineBreaks) {
    Outcome outcome = Convert(Page("<p>Hi</p>"));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.output, kHeader + "<pl-note><p>Hi</p></pl-note>");
}

// Whole pages in, note bodies out, for the walk, its handlers and the clean-up passes.
struct BodyCase {
    const char* name;
    std::string html;
    // The expected note without the header, to be compared with Outcome::body.
    std::string note;
};

// The expected notes show the filtering and the unwrapping working together. A div with only a
// class loses it, is then bare and gives way to the div inside it, while a style attribute
// survives and keeps its div. The dropped script, textarea and select leave one line feed between
// "a" and "b".
TEST(HTMLConvertor, WalkKeepsDropsAndUnwrapsElements) {
    const BodyCase cases[] = {
        {"dropped with content",
         Page("<p>a<script>x()</script><textarea>t</textarea><select><option>o</option>"
              "</select>b</p>"),
         "<pl-note><p>a\nb</p></pl-note>"},
        {"unknown unwrapped, content stays",
         Page("<form><label>name</label></form><section><p>s</p></section>"),
         "<pl-note>name<p>s</p></pl-note>"},
        {"style text in body stays", Page("<p>a</p><style>p{}</style>"),
         "<pl-note><p>a</p>\np{}\n</pl-note>"},
        {"head never reaches the note",
         "<html><head><title>T</title><meta name=\"k\" content=\"v\"><link rel=\"stylesheet\" "
         "href=\"s.css\"><style>p{color:red}</style></head><body><p>x</p></body></html>",
         "<pl-note><p>x</p></pl-note>"},
        {"list without items unwrapped", Page("<ul><p>p</p></ul><ol><li>i</li></ol>"),
         "<pl-note><p>p</p><ol><li>i</li></ol></pl-note>"},
        {"table without rows unwrapped", Page("<table><caption>c</caption></table>"),
         "<pl-note><caption>c</caption></pl-note>"},
        {"nested bare divs become one", Page("<div><div><div>text</div></div></div>"),
         "<pl-note><div>text</div></pl-note>"},
        {"div with class unwrapped, with style kept",
         Page("<div class=\"c\"><div>a</div></div><div style=\"color:red\"><div>b</div></div>"),
         "<pl-note><div>a</div><div style=\"color:red\"><div>b</div></div></pl-note>"},
        {"blank div removed, div with br kept",
         Page("<p>x</p><div style=\"color:red\"> </div><div> <br> </div>"),
         "<pl-note><p>x</p><div><br/></div></pl-note>"},
        {"element not allowed in parent unwrapped",
         Page("<p>x<img src=\"pl-resource://database/check1:7\">y</p>"),
         "<pl-note><p>x<pl-todo checked=\"true\"/>y</p></pl-note>"},
        {"attributes filtered", Page("<p id=\"i\" class=\"c\" onclick=\"f()\" width=\"3\">x</p>"),
         "<pl-note><p>x</p></pl-note>"},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Convert(c.html);
        // Not an ASSERT, so one failing page does not hide the results of those after it.
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.body, c.note);
    }
}

TEST(HTMLConvertor, ReadsTitleAndBaseOfTheFirstHead) {
    // No source URL is passed here, so the page's own base is what "x.html" is resolved against.
    Outcome outcome = Convert("<html><head><title>The page</title><base "
                              "href=\"http://example.com/dir/\"></head><body><a "
                              "href=\"x.html\">x</a></body></html>");
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.title, "The page");
    EXPECT_EQ(outcome.body, "<pl-note><a href=\"http://example.com/dir/x.html\">x</a></pl-note>");

    // A source URL wins over the page's own base.
    outcome = Convert("<html><head><base href=\"http://evil.example/\"></head><body><a "
                      "href=\"x.html\">x</a></body></html>",
                      nullptr, 0, u"http://example.com/a/page.html");
    ASSERT_TRUE(outcome.ok);
    // The last segment of the source URL, "page.html", gives way to the relative address, and the
    // directory "/a/" stays.
    EXPECT_EQ(outcome.body, "<pl-note><a href=\"http://example.com/a/x.html\">x</a></pl-note>");
}

TEST(HTMLConvertor, TextKeepsOnlyXmlCharacters) {
    // U+1F600 arrives as a surrogate pair; U+0001 is no XML character (the clean-up writes
    // the reference as the raw character).
    Outcome outcome = Convert(Page("<p>a\xF0\x9F\x98\x80"
                                   "b&#128512;c&#1;d</p>"));
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // Each UTF-16 unit that is left out becomes one space. The emoji is two units, so "a" and "b"
    // end up two spaces apart, whether it came as raw bytes or as a reference; the single unit
    // U+0001 leaves one space between "c" and "d".
    EXPECT_EQ(outcome.body, "<pl-note><p>a  b  c d</p></pl-note>");

    // Attribute values too, which would otherwise be written as references to characters XML
    // does not allow; there a run of spaces holding such characters is one space, and none at
    // either end, as libtidy would make of it when the note is cleaned again.
    outcome = Convert(Page("<p title=\"\xF0\x9F\x98\x80"
                           "a\xF0\x9F\x98\x80"
                           "b&#1;c \xF0\x9F\x98\x80 d\xF0\x9F\x98\x80\">x</p>"));
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // Between "c" and "d" stand a space, two replaced units and another space, four in all, which
    // shrink to one. The emoji at the start and at the end leave nothing.
    EXPECT_EQ(outcome.body, "<pl-note><p title=\"a b c d\">x</p></pl-note>");
}

TEST(HTMLConvertor, LineFeedsBetweenBlocksGoLineEndsInPreStay) {
    Outcome outcome = Convert(Page("<div><p>a</p>\n<p>b</p></div>"
                                   "<pre><b>a</b>\n<i>b</i>\n\n<i>c</i></pre>"));
    ASSERT_TRUE(outcome.ok);
    // The line feed between the two paragraphs is gone, while those in the pre stay, the double
    // one included, although they too stand alone between elements.
    EXPECT_EQ(outcome.body, "<pl-note><div><p>a</p><p>b</p></div>"
                            "<pre><b>a</b>\n<i>b</i>\n\n<i>c</i></pre></pl-note>");
}

TEST(HTMLConvertor, CheckBoxImages) {
    const BodyCase cases[] = {
        {"checked", Page("<div>x<img src=\"pl-resource://database/check1:7\"></div>"),
         "<pl-note><div>x<pl-todo checked=\"true\"/></div></pl-note>"},
        {"unchecked, nothing after the digit",
         Page("<div>x<img src=\"pl-resource://database/check0\" alt=\"a\"></div>"),
         "<pl-note><div>x<pl-todo checked=\"false\"/></div></pl-note>"},
        {"other digit removes it",
         Page("<div>x<img src=\"pl-resource://database/check2:7\"></div>"),
         "<pl-note><div>x</div></pl-note>"},
        {"prefix only removes it", Page("<div>x<img src=\"pl-resource://database/check\"></div>"),
         "<pl-note><div>x</div></pl-note>"},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Convert(c.html);
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(outcome.body, c.note);
    }
}

// One callback serves all the conversions below, so its list of blocks is cleared before a test
// looks at it again.
TEST(HTMLConvertor, EncryptedBlockImages) {
    CScriptedCallback callback;
    callback.cryptAnswer = IHTMLConvertorCallback::kReplace;
    Outcome outcome = Convert(
        Page("<div>x<img src=\"pl-resource://database/pprotect:\" alt=\"a\"></div>"), &callback);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // No number after the colon counts as block 0. The braces build a list with the single element
    // 0, not an empty vector.
    EXPECT_EQ(callback.blocks, std::vector<uint32_t>{0});
    EXPECT_EQ(outcome.body, "<pl-note><div>x<pl-crypt cipher=\"AES\" hint=\"the usual\">Q0lQSEVS"
                            "</pl-crypt></div></pl-note>");

    callback.blocks.clear();
    outcome =
        Convert(Page("<div>x<img src=\"pl-resource://database/pprotect: 12\"></div>"), &callback);
    // A space before the number is skipped.
    EXPECT_EQ(callback.blocks, std::vector<uint32_t>{12});

    // Anything after the number removes the image without asking.
    callback.blocks.clear();
    outcome =
        Convert(Page("<div>x<img src=\"pl-resource://database/pprotect:12a\"></div>"), &callback);
    // The callback would still answer kReplace at this point, so the empty list and the missing
    // pl-crypt together show that it was not asked.
    EXPECT_TRUE(callback.blocks.empty());
    EXPECT_EQ(outcome.body, "<pl-note><div>x</div></pl-note>");

    callback.cryptAnswer = IHTMLConvertorCallback::kRemove;
    outcome =
        Convert(Page("<div>x<img src=\"pl-resource://database/pprotect:3\"></div>"), &callback);
    EXPECT_EQ(outcome.body, "<pl-note><div>x</div></pl-note>");

    // Markup inside an encrypted block is not allowed; its text stays.
    callback.cryptAnswer = IHTMLConvertorCallback::kReplace;
    outcome = Convert(Page("<p><img src=\"pl-resource://database/pprotect:3\"></p>"), &callback);
    // Only success is checked here, for an image that stands in a paragraph instead of a div.
    EXPECT_TRUE(outcome.ok);
}

// Runs the same image through all three answers. Each expected note shows which attributes that
// answer lets through.
TEST(HTMLConvertor, ResolvedImages) {
    CScriptedCallback callback;
    callback.imageAnswer = IHTMLConvertorCallback::kReplace;
    const std::string image =
        Page("<p><img src=\"img/a.png\" width=\"100\" originalwidth=\"640\" name=\"n\" "
             "alt=\"a\"></p>");
    Outcome outcome = Convert(image, &callback, 0, u"http://example.com/doc/page.html");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(callback.urls, std::vector<std::string>{"http://example.com/doc/img/a.png"});
    // The element becomes a pl-media: the src gives way to hash and type, the name goes, the alt
    // stays, and the width is taken from originalwidth (640) and not from width (100).
    EXPECT_EQ(outcome.body, "<pl-note><p><pl-media alt=\"a\" "
                            "hash=\"00112233445566778899aabbccddeeff\" type=\"image/png\" "
                            "width=\"640\"/></p></pl-note>");

    // Hash and type written on the img itself give way to the bound resource's.
    outcome = Convert(Page("<p><img src=\"img/a.png\" hash=\"0123456789abcdef0123456789abcdef\" "
                           "type=\"text/html\"></p>"),
                      &callback, 0, u"http://example.com/doc/page.html");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.body, "<pl-note><p><pl-media hash=\"00112233445566778899aabbccddeeff\" "
                            "type=\"image/png\"/></p></pl-note>");

    callback.imageAnswer = IHTMLConvertorCallback::kRemove;
    outcome = Convert(image, &callback, 0, u"http://example.com/doc/page.html");
    // Removing the image leaves its paragraph in place, now empty.
    EXPECT_EQ(outcome.body, "<pl-note><p/></pl-note>");

    callback.imageAnswer = IHTMLConvertorCallback::kKeep;
    outcome = Convert(image, &callback, 0, u"http://example.com/doc/page.html");
    // A kept image gets its resolved address and keeps its own width of 100; originalwidth is left
    // out.
    EXPECT_EQ(outcome.body, "<pl-note><p><img alt=\"a\" name=\"n\" "
                            "src=\"http://example.com/doc/img/a.png\" width=\"100\"/></p>"
                            "</pl-note>");
}

TEST(HTMLConvertor, Objects) {
    const std::string page =
        Page("<p><object data=\"files/a.pdf\" type=\"application/x-pdf\"><param name=\"p\" "
             "value=\"v\">fallback</object></p>");
    CScriptedCallback callback;
    Outcome outcome = Convert(page, &callback, 0, u"http://example.com/doc/");
    ASSERT_TRUE(outcome.ok);
    // An answer of 0 unwraps the object: its param goes and the fallback text stays in the
    // paragraph.
    EXPECT_EQ(outcome.body, "<pl-note><p>\nfallback</p></pl-note>");
    EXPECT_EQ(callback.urls, std::vector<std::string>{"http://example.com/doc/files/a.pdf"});
    // The type the page itself gives for the object, as it stood before the callback replaced it.
    EXPECT_EQ(callback.objectTypes, std::vector<std::string>{"application/x-pdf"});

    callback.objectAnswer = IHTMLConvertorCallback::kObjectReplace;
    outcome = Convert(page, &callback, 0, u"http://example.com/doc/");
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // Once replaced, the object goes with its whole content, the fallback text included.
    EXPECT_EQ(outcome.body, "<pl-note><p><pl-media hash=\"0123456789abcdef0123456789abcdef\" "
                            "type=\"application/pdf\"/></p></pl-note>");

    // Without a callback an object is simply unwrapped.
    EXPECT_EQ(Convert(page).body, "<pl-note><p>\nfallback</p></pl-note>");
}

TEST(HTMLConvertor, ReportsCleanupAndValidationMessages) {
    CScriptedCallback callback;
    callback.imageAnswer = IHTMLConvertorCallback::kReplace;
    // An empty hash makes the pl-media invalid, so the conversion gets as far as validation and
    // fails there.
    callback.imageHash.clear();
    Outcome outcome = Convert("<p><img src=\"a.png\"></p>", &callback, 0);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, CHTMLConvertor::kErrorInvalid);
    // A note that fails validation is not written even in part, so the stream holds no header
    // either.
    EXPECT_TRUE(outcome.output.empty());
    // Counts the reports of one kind.
    auto kind = [&](int32_t k) {
        return std::count_if(callback.reports.begin(), callback.reports.end(),
                             [&](const auto& r) { return r.first == k; });
    };
    EXPECT_GT(kind(IHTMLConvertorCallback::kReportCleanup), 0); // no DOCTYPE, no title
    EXPECT_GT(kind(IHTMLConvertorCallback::kReportValidation), 0);
    // Clean-up reports come first, in the form line=L column=C text.
    EXPECT_EQ(callback.reports.front().first, IHTMLConvertorCallback::kReportCleanup);
    EXPECT_TRUE(callback.reports.front().second.starts_with("line=")) << callback.reports[0].second;

    // Without validation the same note is accepted as it is.
    outcome = Convert("<p><img src=\"a.png\"></p>", &callback, CHTMLConvertor::kNoValidation);
    EXPECT_TRUE(outcome.ok);
}

TEST(HTMLConvertor, ErrorCodes) {
    // Nesting deeper than the tree loader takes.
    std::string deep;
    // A span does not close the span before it, so each of the 1100 start tags adds a level.
    for (int i = 0; i < 1100; ++i) {
        deep += "<span>";
    }
    Outcome outcome = Convert(Page(deep + "x"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, CHTMLConvertor::kErrorLoad);

    // A frameset page has no body to become the note.
    outcome = Convert("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">"
                      "<html><head><title>f</title></head><frameset><frame src=\"a.html\">"
                      "</frameset></html>");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, CHTMLConvertor::kErrorNoNote);

    // The error stays until another conversion fails.
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, nullptr);
    EXPECT_EQ(convertor.GetError(), 0);
    // A length of -1 means up to the terminating NUL. The string Page() returns is a temporary
    // that lives until the end of this statement, long enough for the call.
    ASSERT_FALSE(convertor.Convert(Page(deep + "x").c_str(), -1, 0));
    EXPECT_TRUE(convertor.Convert("<p>x</p>", -1, 0));
    // A successful conversion does not reset the error, so the return value has to be looked at
    // before GetError() means anything.
    EXPECT_EQ(convertor.GetError(), CHTMLConvertor::kErrorLoad);
}

TEST(HTMLConvertor, InputEndsAtTheGivenLengthOrTheFirstNul) {
    // The literal holds a NUL of its own in the middle, besides the one that ends it.
    const char html[] = "<p>ab</p>\0<p>c</p>";
    // Taking off 1 drops only the final NUL. The length handed over therefore covers the second
    // paragraph too, and it is the NUL inside that ends the page.
    EXPECT_EQ(Convert(std::string(html, sizeof html - 1)).body, "<pl-note><p>ab</p></pl-note>");
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, nullptr);
    // Nine bytes are exactly "<p>ab</p>" (3 + 2 + 4), so the length cuts off the second paragraph.
    ASSERT_TRUE(convertor.Convert("<p>ab</p><p>c</p>", 9, 0));
    EXPECT_EQ(stream.GetString(), kHeader + "<pl-note><p>ab</p></pl-note>");
    // A null pointer is an empty page.
    ASSERT_TRUE(convertor.Convert(nullptr, -1, 0));
}

TEST(HTMLConvertor, Streams) {
    CHTMLToBuffer buffer;
    CHTMLConvertor convertor(&buffer, nullptr);
    ASSERT_TRUE(convertor.Convert("<p>x</p>", -1, 0));
    // The buffer holds bytes and a length, so the string is built from both and no terminating NUL
    // is needed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetBuffer().GetData()),
                          buffer.GetBuffer().GetLength()),
              kHeader + "<pl-note><p>x</p></pl-note>");
    // Writing nothing succeeds, even with a null data pointer.
    EXPECT_TRUE(buffer.Write(&convertor, nullptr, 0));

    // A buffer that cannot grow fails the write with error 1 and keeps what it had.
    const uint32_t before = buffer.GetBuffer().GetLength();
    const uint8_t byte = 'x';
    // Only one byte stands behind the pointer, so the buffer has to refuse on the length alone,
    // before it reads any data.
    EXPECT_FALSE(buffer.Write(&convertor, &byte, UINT32_MAX));
    EXPECT_EQ(convertor.GetError(), CHTMLConvertor::kErrorStream);
    EXPECT_EQ(buffer.GetBuffer().GetLength(), before);

    // A stream that refuses fails the conversion; a null stream is allowed.
    struct CRefusingStream : IHTMLConvertorStream {
        bool Write(CHTMLConvertor* c, const uint8_t*, uint32_t) override {
            // A stream reports its failure in two ways: it sets the convertor's error and returns
            // false.
            c->m_error = CHTMLConvertor::kErrorStream;
            return false;
        }
    } refusing;
    CHTMLConvertor refused(&refusing, nullptr);
    EXPECT_FALSE(refused.Convert("<p>x</p>", -1, 0));
    CHTMLConvertor silent(nullptr, nullptr);
    // The conversion still runs in full and reports success; its output simply goes nowhere.
    EXPECT_TRUE(silent.Convert("<p>x</p>", -1, 0));
}

} // namespace
