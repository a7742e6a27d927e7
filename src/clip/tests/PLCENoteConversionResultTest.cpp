// Edits of a converted note before import: title, tags, styles and attribute cleaning.
#include "clip/PLCENoteConversionResult.h"
#include "base/Utf8.h"
#include "clip/ClipLog.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A result holding the note parsed from xml, with the given status.
std::unique_ptr<CPLCENoteConversionResult> Result(const std::string& xml, int32_t status = 0) {
    // The document lives only in this function. DetachRoot takes the note out of it, so the result
    // can own the note after the document is gone.
    CXMLDocument document;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(document.LoadUTF8(xml, 0)) << xml;
    auto result = std::make_unique<CPLCENoteConversionResult>();
    result->Set(document.DetachRoot(), {}, status, u"http://site/", u"Jane");
    return result;
}

// The names of the note's child elements, space-separated, with tag texts after a colon.
std::string ChildNames(const CPLCENoteConversionResult& result) {
    std::string names;
    // Child nodes that are not elements are skipped. A note with a title and the tag a gives
    // "title tag:a", so one string shows both order and tag text.
    for (CXMLNode* child : result.GetNote()->GetChildren()) {
        if (const CXMLElement* element = child->AsElement()) {
            names += (names.empty() ? "" : " ") + Utf16ToUtf8(element->GetName());
            if (element->IsNamed(u"tag")) {
                std::u16string text;
                element->GetText(text);
                names += ":" + Utf16ToUtf8(text);
            }
        }
    }
    return names;
}

// The replacement title and the edits depend on status 0. With status 1 the title is given as it
// stands, SetTitle and AddTags return false, and the source address passed in is not given out.
TEST(PLCENoteConversionResult, EmptyTitleBecomesUntitledOnlyForConvertedNotes) {
    auto converted = Result("<note><title></title><content/></note>");
    EXPECT_EQ(converted->GetTitle(), u"Untitled note");
    EXPECT_TRUE(converted->SetTitle(u"New"));
    EXPECT_EQ(converted->GetTitle(), u"New");
    EXPECT_EQ(converted->GetSourceUrl(), u"http://site/");
    EXPECT_EQ(converted->GetAuthor(), u"Jane");

    auto failed = Result("<note><title></title><content/></note>", 1);
    EXPECT_EQ(failed->GetTitle(), u"");
    EXPECT_FALSE(failed->SetTitle(u"New"));
    EXPECT_EQ(failed->GetSourceUrl(), u"");
    EXPECT_FALSE(failed->AddTags({u"a"}));

    // SetTitle changes an existing title element and does not create one. Here the author is empty
    // too, although Result passed a name in.
    auto noTitle = Result("<note><content/></note>");
    EXPECT_FALSE(noTitle->SetTitle(u"New"));
    EXPECT_EQ(noTitle->GetAuthor(), u"");
}

TEST(PLCENoteConversionResult, TagsGoWhereTheExportFormatWantsThem) {
    struct Case {
        const char* name;
        std::string note;
        std::string expected;
    };
    // Tags go before note-attributes if there is one, otherwise before the first resource,
    // otherwise at the end. The export format fixes the order of a note's children, so a tag in
    // the wrong place would make the document invalid.
    const Case cases[] = {
        {"before note attributes",
         "<note><title>t</title><content/><created>c</created><note-attributes/>"
         "<resource/></note>",
         "title content created tag:a tag:b note-attributes resource"},
        {"before the first resource",
         "<note><title>t</title><content/><created>c</created><resource/><resource/></note>",
         "title content created tag:a tag:b resource resource"},
        {"at the end", "<note><title>t</title><content/><created>c</created></note>",
         "title content created tag:a tag:b"},
    };
    for (const auto& c : cases) {
        auto result = Result(c.note);
        EXPECT_TRUE(result->AddTags({u"a", u"b"})) << c.name;
        // An empty list counts as success and adds nothing, so the expected names hold only the
        // two tags from the call before.
        EXPECT_TRUE(result->AddTags({})) << c.name;
        EXPECT_EQ(ChildNames(*result), c.expected) << c.name;
    }
}

TEST(PLCENoteConversionResult, StripStylesRemovesEveryStyle) {
    // The text stops before the closing bracket of the document type because the two sides differ
    // there: the input has the bracket and then two line breaks, while the rewritten markup has
    // one line break and then the bracket.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-note SYSTEM \"" +
        std::string(xmlid::kPLMLSystemId) + "\"";
    auto result = Result("<note><title>t</title><content><![CDATA[" + head +
                         ">\r\n\r\n<pl-note style=\"a\"><p style=\"b\" title=\"t\">x<span "
                         "style=\"c\">y</span></p></pl-note>]]></content></note>");
    result->StripStyles();
    const CXMLCData* cdata = result->GetNote()->FindChild(u"content")->GetNthCData(0);
    ASSERT_NE(cdata, nullptr);
    EXPECT_EQ(Utf16ToUtf8(cdata->GetText()),
              head + "\r\n><pl-note><p title=\"t\">x<span>y</span></p></pl-note>");

    std::vector<std::string> lines;
    // The sink writes to the local lines by reference, so the previous sink must be put back
    // before this test ends.
    auto previous = detail::SetClipLogSink(
        [&](const std::u16string& line) { lines.push_back(Utf16ToUtf8(line)); });
    // The pl-note element is not closed, so the content cannot be parsed. StripStyles then leaves
    // the text as it was, style included, and logs a single line.
    auto broken = Result("<note><content><![CDATA[<pl-note style=\"a\">]]></content></note>");
    broken->StripStyles();
    detail::SetClipLogSink(std::move(previous));
    EXPECT_EQ(Utf16ToUtf8(broken->GetNote()->FindChild(u"content")->GetNthCData(0)->GetText()),
              "<pl-note style=\"a\">");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "StripStyles: Error loading note content");
}

TEST(PLCENoteConversionResult, CleanAttributesRemovesControlsAndCutsLongValues) {
    const std::string longUrl(5000, 'u');
    // Control characters are removed without a space in their place, so "Jane\nDoe\t" becomes
    // "JaneDoe". The address of 5000 characters is cut to its first 4096. Attributes of the note
    // and of its resource are both cleaned.
    auto result = Result("<note><title>t</title><note-attributes><author>Jane\nDoe\t</author>"
                         "<source-url>" +
                         longUrl +
                         "</source-url><latitude>1\n</latitude>"
                         "</note-attributes><resource><resource-attributes><file-name>a&#x1;.png"
                         "</file-name><camera-make>Make</camera-make></resource-attributes>"
                         "</resource></note>");
    result->CleanAttributes();
    // Looks for the parent directly under the note, then under the first resource, so one helper
    // serves both attribute groups. The named elements must exist, as the pointers are used
    // unchecked.
    auto text = [&](const char16_t* parent, const char16_t* name) {
        const CXMLElement* p = result->GetNote()->FindChild(parent);
        if (!p) {
            p = result->GetNote()->FindChild(u"resource")->FindChild(parent);
        }
        std::u16string value;
        p->FindChild(name)->GetAllText(value);
        return Utf16ToUtf8(value);
    };
    EXPECT_EQ(text(u"note-attributes", u"author"), "JaneDoe");
    EXPECT_EQ(text(u"note-attributes", u"source-url"), longUrl.substr(0, 4096));
    EXPECT_EQ(text(u"note-attributes", u"latitude"), "1\n"); // not a free-text attribute
    EXPECT_EQ(text(u"resource-attributes", u"file-name"), "a.png");
    EXPECT_EQ(text(u"resource-attributes", u"camera-make"), "Make");
}

// After TakeNote the caller owns the element and must delete it, which the unique_ptr does here.
TEST(PLCENoteConversionResult, TakeNoteHandsOwnershipOver) {
    auto result = Result("<note><title>t</title></note>");
    std::unique_ptr<CXMLElement> note(result->TakeNote());
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(result->OwnsNote());
    result.reset(); // must not delete the note
    EXPECT_TRUE(note->IsNamed(u"note"));
}

} // namespace
