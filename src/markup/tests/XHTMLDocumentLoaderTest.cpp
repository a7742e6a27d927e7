// Loading cleaned XHTML: unknown references leave no trace, known ones become their characters,
// the document type is skipped and attribute values keep their white space.
#include "markup/XHTMLDocumentLoader.h"

#include "base/Buffer.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The document as written with writer flags 0, or the error code when it does not load.
std::string LoadAndWrite(std::string_view xhtml) {
    CXMLDocument document;
    CXHTMLDocumentLoader loader(document, kXHTMLLoadOptions);
    if (!document.LoadUTF8(xhtml, kXHTMLLoadOptions, &loader))
        return "error " + std::to_string(document.GetErrorCode());
    CBuffer out;
    document.SaveUTF8(out, 0);
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
}

TEST(XHTMLDocumentLoader, References) {
    struct Case {
        std::string_view in, out;
    } const cases[] = {
        {"<p>a &unknown; b</p>", "<p>a  b</p>"},
        {"<p>&unknown;</p>", "<p/>"},
        {"<p>x&#0;y&#xFFFFFF;z</p>", "<p>xyz</p>"},
        {"<p>&amp;&lt;&gt;&quot;&apos;</p>", "<p>&amp;&lt;&gt;&quot;&apos;</p>"},
        {"<p>&nbsp;&#65;&#x42;</p>", "<p>&nbsp;AB</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadAndWrite(c.in), c.out) << c.in;
}

TEST(XHTMLDocumentLoader, DocTypeSkippedAttributesLiteral) {
    EXPECT_EQ(LoadAndWrite("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                           "<html><body/></html>"),
              "\n<html><body/></html>"); // the line break stays in the prolog

    CXMLDocument document;
    CXHTMLDocumentLoader loader(document, kXHTMLLoadOptions);
    ASSERT_TRUE(document.LoadUTF8(
        std::string_view("<a href=\"x?a=1&amp;b=2\" title=\"  two\nlines  \">l</a>"),
        kXHTMLLoadOptions, &loader));
    std::u16string href, title;
    ASSERT_TRUE(document.GetRoot()->GetAttribute(u"href", href));
    EXPECT_EQ(href, u"x?a=1&b=2");
    ASSERT_TRUE(document.GetRoot()->GetAttribute(u"title", title));
    EXPECT_EQ(title, u"  two\nlines  ");
}

} // namespace
