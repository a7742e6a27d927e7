// The clip message's own copy of its bytes, and the option flags read from a clip.
#include "clip/ClipperMessage.h"
#include "clip/PlclipperOptions.h"

#include "xml/XMLDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The bytes are passed in, overwritten at the source with x and read back, so a message that kept
// the sender's pointer would return x characters here.
TEST(ClipperMessageTest, KeepsItsOwnCopyOfTheBytes) {
    char sent[] = "<pl-clipper-export/>";
    CClipperMessage message(0x1234, sent, uint32_t(std::strlen(sent)), 7);
    // The sender's memory is gone once the data-copy call returns.
    std::memset(sent, 'x', sizeof sent - 1);
    CBuffer out;
    // The buffer starts with 12 old bytes, so the comparison below shows that GetData replaces
    // what the buffer held and does not append to it.
    out.Assign("old contents", 12);
    ASSERT_TRUE(message.GetData(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength()),
              "<pl-clipper-export/>");
    EXPECT_EQ(message.GetBuffer().GetLength(), out.GetLength());
    EXPECT_EQ(message.GetSender(), 0x1234u);
    EXPECT_EQ(message.GetTag(), 7u);

    // A null pointer makes the message empty even though the length says 10. Reading it still
    // succeeds and empties out, which held 20 bytes from the message above.
    CClipperMessage empty(1, nullptr, 10, 0);
    ASSERT_TRUE(empty.GetData(out));
    EXPECT_EQ(out.GetLength(), 0u);
    // A length of zero gives an empty message too, even with a valid pointer.
    CClipperMessage none(1, sent, 0, 0);
    EXPECT_EQ(none.GetBuffer().GetLength(), 0u);
}

TEST(PlclipperOptionsTest, DefaultsAndReset) {
    CPlclipperOptions options;
    EXPECT_FALSE(options.GetAskNotebook());
    EXPECT_TRUE(options.GetAskTags());
    EXPECT_FALSE(options.GetShowPreview());
    // Each flag is set to the opposite of its default, so Reset has something to undo in all
    // three.
    options.SetAskNotebook(true);
    options.SetAskTags(false);
    options.SetShowPreview(true);
    options.Reset();
    EXPECT_FALSE(options.GetAskNotebook());
    EXPECT_TRUE(options.GetAskTags());
    EXPECT_FALSE(options.GetShowPreview());
}

TEST(PlclipperOptionsTest, ReadsTheFlagsOfAClip) {
    struct Case {
        const char* name;
        const char* options; // the options element, or empty for none
        uint32_t tag;
        bool askNotebook, askTags, showPreview;
    };
    // A flag is true only if the element's own text spells true, in any case and without spaces
    // around it. A missing element leaves the default, but an empty one counts as false. For
    // example, ask-tags starts as true, yet <ask-tags/> turns it off. A tag other than 0 clears
    // all three flags, whatever the options say.
    const Case cases[] = {
        {"no options", "", 0, false, true, false},
        {"all true in three spellings",
         "<options><ask-notebook>true</ask-notebook><ask-tags>TRUE</ask-tags>"
         "<show-preview>True</show-preview></options>",
         0, true, true, true},
        {"all false",
         "<options><ask-notebook>false</ask-notebook><ask-tags>false</ask-tags>"
         "<show-preview>false</show-preview></options>",
         0, false, false, false},
        {"yes and 1 are not true",
         "<options><ask-notebook>yes</ask-notebook><ask-tags>1</ask-tags>"
         "<show-preview> true</show-preview></options>",
         0, false, false, false},
        {"empty ask-tags is false", "<options><ask-tags/></options>", 0, false, false, false},
        {"missing elements keep their defaults",
         "<options><show-preview>true</show-preview></options>", 0, false, true, true},
        {"only the element's own text counts",
         "<options><ask-notebook><b>true</b></ask-notebook>"
         "<ask-tags><![CDATA[false]]>true</ask-tags></options>",
         0, false, true, false},
        {"a tag means add without asking",
         "<options><ask-notebook>true</ask-notebook><ask-tags>true</ask-tags>"
         "<show-preview>true</show-preview></options>",
         1, false, false, false},
        {"a tag without options", "", 0xFFFFFFFFu, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "<pl-clipper-export><note><title>t</title><content/><created/>"
                           "</note>" +
                           std::string(c.options) + "</pl-clipper-export>";
        CXMLDocument document;
        ASSERT_TRUE(document.LoadUTF8(text));
        CPlclipperOptions options;
        options.Read(document.GetRoot(), c.tag);
        EXPECT_EQ(options.GetAskNotebook(), c.askNotebook);
        EXPECT_EQ(options.GetAskTags(), c.askTags);
        EXPECT_EQ(options.GetShowPreview(), c.showPreview);
    }
}

TEST(PlclipperOptionsTest, NoDocumentLeavesTheFlags) {
    CPlclipperOptions options;
    // Preview is moved off its default first. If Read reset the flags before looking at the null
    // root, the last check would find false.
    options.SetShowPreview(true);
    options.Read(nullptr, 0);
    EXPECT_FALSE(options.GetAskNotebook());
    EXPECT_TRUE(options.GetAskTags());
    EXPECT_TRUE(options.GetShowPreview());
}

} // namespace
