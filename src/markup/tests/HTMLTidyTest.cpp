// Cleaning HTML with libtidy: the input ends at its first NUL, diagnostics arrive as lines,
// warnings still give a complete document, and the output loads as XHTML.
#include "markup/HTMLTidy.h"

#include "markup/TidySink.h"
#include "markup/XHTMLDocumentLoader.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 ? char(ch) : '?';
    return out;
}

TEST(HTMLTidy, CleansMessyHtmlIntoLoadableXhtml) {
    CHTMLTidy tidy;
    std::vector<uint8_t> out;
    const char html[] = "<TITLE>T</TITLE><P CLASS=x>Hi <b>bold<i>both</b> &amp; <br><img src=a.png>"
                        "<a href=\"x?a=1&b=2\">l</a>";
    ASSERT_TRUE(tidy.TidyUp(out, html));
    EXPECT_FALSE(tidy.m_messages.empty()); // it had plenty to complain about
    const std::string xhtml = Text(out);
    EXPECT_NE(xhtml.find("<br />"), std::string::npos) << xhtml;
    EXPECT_NE(xhtml.find("</html>"), std::string::npos) << xhtml;
    EXPECT_EQ(xhtml.find("generator"), std::string::npos) << xhtml;
    EXPECT_EQ(xhtml.find('\0'), std::string::npos);

    CXMLDocument document;
    CXHTMLDocumentLoader loader(document, kXHTMLLoadOptions);
    ASSERT_TRUE(document.LoadUTF8(out.data(), uint32_t(out.size()), kXHTMLLoadOptions, &loader))
        << xhtml;
    ASSERT_TRUE(document.RootIs(u"html"));
    const CXMLElement* body = document.FindRootChild(u"body");
    ASSERT_NE(body, nullptr);
    const CXMLElement* p = body->FindChild(u"p");
    ASSERT_NE(p, nullptr);
    std::u16string cls;
    EXPECT_TRUE(p->GetAttribute(u"class", cls));
    const CXMLElement* i = p->FindChild(u"i"); // the unclosed i wraps the rest
    ASSERT_NE(i, nullptr) << xhtml;
    const CXMLElement* a = i->FindChild(u"a");
    ASSERT_NE(a, nullptr) << xhtml;
    std::u16string href;
    ASSERT_TRUE(a->GetAttribute(u"href", href));
    EXPECT_EQ(href, u"x?a=1&b=2"); // not escaped by the clean-up
}

TEST(HTMLTidy, InputEndsAtFirstNul) {
    CHTMLTidy tidy;
    std::vector<uint8_t> out;
    const char html[] = "<p>before</p>\0<p>after</p>";
    ASSERT_TRUE(tidy.TidyUp(out, html));
    const std::string xhtml = Text(out);
    EXPECT_NE(xhtml.find("before"), std::string::npos);
    EXPECT_EQ(xhtml.find("after"), std::string::npos);
}

// With a length the page is read where it lies: up to the length or the first NUL before it,
// and never a byte beyond (the page below is not terminated).
TEST(HTMLTidy, InputWithLengthEndsAtLengthOrNul) {
    const char page[] = {'<', 'p', '>', 'a', 'b', '<',  '/', 'p', '>',
                         '<', 'p', '>', 'z', 'z', '\0', 'y', 'y'};
    struct Case {
        size_t length;
        const char* present;
        const char* absent;
    };
    const Case cases[] = {{9, "ab", "zz"}, {14, "zz", "yy"}, {sizeof page, "zz", "yy"}};
    for (const Case& c : cases) {
        CHTMLTidy tidy;
        std::vector<uint8_t> out;
        auto copy = std::make_unique<char[]>(c.length); // ASan sees a read past its end
        std::memcpy(copy.get(), page, c.length);
        ASSERT_TRUE(tidy.TidyUp(out, copy.get(), c.length)) << c.length;
        const std::string xhtml = Text(out);
        EXPECT_NE(xhtml.find(c.present), std::string::npos) << c.length << xhtml;
        EXPECT_EQ(xhtml.find(c.absent), std::string::npos) << c.length << xhtml;
    }
}

TEST(HTMLTidy, DiagnosticsAreLinesWithPosition) {
    CHTMLTidy tidy;
    std::vector<uint8_t> out;
    ASSERT_TRUE(tidy.TidyUp(out, "<p>one</p>\n<p>two</p>\n<p>xx <bogus>y</bogus></p>"));
    bool found = false;
    for (const std::u16string& message : tidy.m_messages) {
        EXPECT_TRUE(message.starts_with(u"line=")) << Narrow(message);
        EXPECT_TRUE(message.ends_with(u"\n")) << Narrow(message);
        found = found || (message.starts_with(u"line=3 column=7 ") &&
                          message.find(u"bogus") != std::u16string::npos);
    }
    EXPECT_TRUE(found);

    // Each call reports only its own diagnostics.
    ASSERT_TRUE(tidy.TidyUp(out, "<!DOCTYPE html><html><head><title>t</title></head>"
                                 "<body><p>fine</p></body></html>"));
    for (const std::u16string& message : tidy.m_messages)
        EXPECT_EQ(message.find(u"bogus"), std::u16string::npos);
}

TEST(HTMLTidy, MessagesSurviveBytesThatAreNotUtf8) {
    CHTMLTidy tidy;
    std::vector<uint8_t> out;
    ASSERT_TRUE(tidy.TidyUp(out, "<p>x <bo\xff\xfeus>y</p>"));
    for (const std::u16string& message : tidy.m_messages)
        EXPECT_TRUE(message.ends_with(u"\n")) << Narrow(message);
}

TEST(HTMLTidy, NullInputFails) {
    CHTMLTidy tidy;
    std::vector<uint8_t> out;
    EXPECT_FALSE(tidy.TidyUp(out, nullptr));
}

TEST(TidySink, SkipsZeroBytesAndJoinsItsBlocks) {
    CTidySink sink;
    TidyOutputSink* raw = sink.Get();
    std::vector<uint8_t> expected;
    // Past several blocks, so the joins between them show.
    for (size_t i = 0; i < 300 * 1024; ++i) {
        uint8_t byte = uint8_t(i * 7);
        raw->putByte(raw->sinkData, byte);
        if (byte != 0)
            expected.push_back(byte);
    }
    std::vector<uint8_t> out{'s', 't', 'a', 'l', 'e'};
    sink.MoveTo(out);
    EXPECT_EQ(out, expected);
}

TEST(HTMLTidy, ThePageCanGoOnceReadAndTheOutputIsWhole) {
    // A page far longer than one output block, freed as soon as libtidy has read it: ASan
    // catches any later read, and the output must still carry the last paragraph.
    std::string html = "<html><body>";
    for (int i = 0; html.size() < 400 * 1024; ++i)
        html += "<p>paragraph " + std::to_string(i) + " &amp; text</p>\n";
    html += "<p>the end</p></body></html>";
    auto page = std::make_unique<char[]>(html.size());
    std::memcpy(page.get(), html.data(), html.size());
    CHTMLTidy tidy;
    bool called = false;
    tidy.m_pageRead = [&] {
        called = true;
        page.reset();
    };
    std::vector<uint8_t> out;
    ASSERT_TRUE(tidy.TidyUp(out, page.get(), html.size()));
    EXPECT_TRUE(called);
    const std::string xhtml = Text(out);
    EXPECT_NE(xhtml.find("<p>paragraph 0 &amp; text</p>"), std::string::npos);
    EXPECT_NE(xhtml.find("<p>the end</p>"), std::string::npos);
    EXPECT_NE(xhtml.rfind("</html>"), std::string::npos);
}

} // namespace
