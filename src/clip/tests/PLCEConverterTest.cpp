// Whole clip messages through the clip converter: resources bound, unbound, duplicated and
// broken; failed notes among converted ones; the options with and without a tag; the export
// document made from the result.
#include "ClipFixtures.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/ClipLog.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"
#include "xml/XMLCData.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cliptest;

// Collects the log lines written while it lives.
class LogCapture {
public:
    // The sink captures this, so the object must stay in place until its destructor runs. The sink
    // it replaces is kept in m_previous.
    LogCapture() {
        m_previous = detail::SetClipLogSink(
            [this](const std::u16string& line) { m_lines.push_back(Utf16ToUtf8(line)); });
    }
    // Putting the earlier sink back ends the use of this object's address and lets captures nest,
    // as long as they end in reverse order.
    ~LogCapture() { detail::SetClipLogSink(std::move(m_previous)); }
    bool Has(const std::string& part) const {
        for (const auto& line : m_lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::string All() const {
        std::string all;
        for (const auto& line : m_lines) {
            all += line + "\n";
        }
        return all;
    }

private:
    std::vector<std::string> m_lines;
    detail::ClipLogSink m_previous;
};

// The defaults describe a conversion that has not succeeded, so ok becomes true only through the
// converter's return value.
struct Conversion {
    bool ok = false;
    CPLCEConversionResult result;
    CPlclipperOptions options;
};

// The message and the converter are locals that end with this call, so the tests read the result
// and the options without them. A tag of 0, the default, leaves the clip's own options in force.
std::unique_ptr<Conversion> Convert(const std::string& xml, uint32_t tag = 0) {
    auto conversion = std::make_unique<Conversion>();
    CClipperMessage message(0, xml.data(), uint32_t(xml.size()), tag);
    CPLCEConverter converter;
    conversion->ok = converter.Convert(&message, conversion->result, conversion->options);
    return conversion;
}

// Gives the first CDATA section of the note's content as UTF-8. A missing note, content element or
// CDATA section gives an empty string. A failed note can return its original page here, so check
// the status before treating the text as converted markup.
std::string Markup(const CPLCENoteConversionResult& note) {
    const CXMLElement* content = note.GetNote() ? note.GetNote()->FindChild(u"content") : nullptr;
    const CXMLCData* cdata = content ? content->GetNthCData(0) : nullptr;
    return cdata ? Utf16ToUtf8(cdata->GetText()) : std::string();
}

// Asks for resource 0, 1, 2 and so on until none is found, so the index that fails is the count.
// The note pointer must not be null.
uint32_t CountResources(const CPLCENoteConversionResult& note) {
    uint32_t count = 0;
    while (note.GetNote()->FindChild(u"resource", count)) {
        ++count;
    }
    return count;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The tag is left open so that a caller can add further attributes and the end. The expected text
// is compared literally, so attribute order matters: hash, then rest, then type. A height
// therefore goes into rest, while a width is added after the call.
std::string Media(const std::string& hash, const std::string& type, const std::string& rest = "") {
    return "<pl-media hash=\"" + hash + "\"" + rest + " type=\"" + type + "\"";
}

TEST(PLCEConverter, BindsImagesToTheirResources) {
    // The strings in present and absent are searched for in the converted markup. resourcesLeft
    // counts the resource elements still on the note, including those that could not be decoded.
    // An empty logged means that the log is not checked.
    struct Case {
        const char* name;
        Note note;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        uint32_t resourcesLeft;
        std::string logged;
    };
    const std::string a = "http://site/a.png";
    // The base64 text YWJj stands for abc and ZGVmZw== for defg. Line breaks inside it are
    // accepted, but the space in "YW Jj" makes it undecodable. Such a resource stays on the note,
    // while its image disappears from the markup. A resource without attributes, or a second one
    // with the same address, is dropped from the note, which is why the counts differ.
    const Case cases[] = {
        {"bound image",
         {"<p><img src=\"http://site/a.png\" width=\"10\"/></p>", "t", "", {{a}}},
         {Media(kAbcMd5, "image/png") + " width=\"10\"/>"},
         {"<img", "\r\n>"}, // a used resource is not appended again
         1,
         ""},
        {"relative image against the page address",
         {"<p><img src=\"a.png\"/></p>",
          "t",
          "<source-url>http://site/page.html</source-url>",
          {{a}}},
         {Media(kAbcMd5, "image/png") + "/>"},
         {"<img"},
         1,
         ""},
        {"unbound resource is appended with its size",
         {"<p>x</p>",
          "t",
          "",
          {{"http://site/b.gif", kDefg64, "image/gif", "<width>20</width><height>30</height>"}}},
         {Media(kDefgMd5, "image/gif", " height=\"30\"") + " width=\"20\"/></pl-note>",
          "\r\n><pl-note"},
         {},
         1,
         ""},
        {"second resource with the same address is dropped",
         {"<p><img src=\"http://site/a.png\"/></p>", "t", "", {{a}, {a, kDefg64}}},
         {Media(kAbcMd5, "image/png")},
         {kDefgMd5},
         1,
         ""},
        {"undecodable data stays without binding",
         {"<p><img src=\"http://site/a.png\"/>x</p>", "t", "", {{a, "YW Jj"}}},
         {"<p>x</p>"},
         {"<img", "pl-media"},
         1,
         "Unable to decode resource data"},
        {"image without a resource is removed",
         {"<p><img src=\"http://else/x.png\"/>x</p>", "t", "", {}},
         {"<p>x</p>"},
         {"<img"},
         0,
         "Could not find note resource: \"http://else/x.png\""},
        {"resource without attributes is dropped",
         {"<p>x</p>", "t", "", {{""}}},
         {"<p>x</p>"},
         {"pl-media"},
         0,
         "Unable to locate resource attributes"},
        {"data in a CDATA section is not read",
         {"<p>x</p>", "t", "", {{a, "<![CDATA[YWJj]]>"}}},
         {"<p>x</p>"},
         {"pl-media"},
         1,
         "Unable to obtain data element content."},
        {"line-broken data decodes",
         {"<p>x</p>", "t", "", {{a, "YW\nJj"}, {"http://site/c", "ZG\r\nVmZw==\n"}}},
         {Media(kAbcMd5, "image/png"), Media(kDefgMd5, "image/png")},
         {},
         2,
         ""},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps a line logged by one case from satisfying the check of
        // another.
        LogCapture log;
        auto conversion = Convert(MessageXml({c.note}));
        ASSERT_TRUE(conversion->ok) << c.name << "\n" << log.All();
        ASSERT_EQ(conversion->result.GetNoteCount(), 1u) << c.name;
        // The reference points into the conversion, which must live until the last check of this
        // pass.
        const CPLCENoteConversionResult& note = *conversion->result.GetNoteResult(0);
        // A resource that is dropped or cannot be decoded does not fail its note. The status is 0
        // in all of these cases, and the problem shows only in the log.
        ASSERT_EQ(note.GetStatus(), 0) << c.name << "\n" << log.All();
        std::string markup = Markup(note);
        for (const auto& part : c.present) {
            EXPECT_TRUE(Contains(markup, part)) << c.name << ": " << part << " in " << markup;
        }
        for (const auto& part : c.absent) {
            EXPECT_FALSE(Contains(markup, part)) << c.name << ": " << part << " in " << markup;
        }
        EXPECT_EQ(CountResources(note), c.resourcesLeft) << c.name;
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.Has(c.logged)) << c.name << "\n" << log.All();
        }
        // Removing images and adding media elements must still leave markup that fits the note
        // format, so each case is validated and not just searched for substrings.
        CXMLValidator validator;
        EXPECT_TRUE(validator.ValidatePLML(markup)) << c.name << ": " << markup;
    }
}

// One failing note must not stop the others. The message converts as a whole, the failed note
// keeps its place at index 1 with status 1, and the notes around it have status 0.
TEST(PLCEConverter, FailedNotesStandAmongConvertedOnes) {
    LogCapture log;
    Note bad;
    bad.html = "<pre xml:space=\"default\">x</pre>";
    auto conversion = Convert(MessageXml({Note{}, bad, Note{}}, "", " version=\"2\""));
    ASSERT_TRUE(conversion->ok) << log.All();
    ASSERT_EQ(conversion->result.GetNoteCount(), 3u);
    EXPECT_EQ(conversion->result.GetNoteResult(0)->GetStatus(), 0);
    EXPECT_EQ(conversion->result.GetNoteResult(2)->GetStatus(), 0);
    const CPLCENoteConversionResult& failed = *conversion->result.GetNoteResult(1);
    EXPECT_EQ(failed.GetStatus(), 1);
    std::vector<std::u16string> errors;
    EXPECT_TRUE(failed.GetErrors(errors));

    // The export leaves out the failed note, so three results give two note elements. Index 1 in
    // the export is therefore the result at index 2, and the two must not be matched by position.
    CBuffer plex;
    ASSERT_TRUE(conversion->result.GetPLEX(plex));
    CXMLDocument document;
    ASSERT_TRUE(document.LoadUTF8(plex, 0));
    EXPECT_NE(document.FindRootChild(u"note", 1), nullptr);
    EXPECT_EQ(document.FindRootChild(u"note", 2), nullptr);
    // The version given on the root of the clip message is carried over to the root of the export.
    std::u16string version;
    EXPECT_TRUE(document.GetRootAttribute(u"version", version));
    EXPECT_EQ(version, u"2");
}

// The resource data is held as bytes beside the note, converted or not, and the export carries
// the same bytes; a note that fails keeps its page as its content.
TEST(PLCEConverter, NotesKeepTheirPageAndResourceData) {
    LogCapture log;
    Note good("<p><img src=\"http://site/a.png\"/></p>", "t", "",
              {{"http://site/a.png", "YW\nJj"}, {"http://site/d.gif", kDefg64, "image/gif"}});
    // The copy takes the resources along, so the same two can be checked on a converted note and
    // on a failed one.
    Note bad = good;
    bad.html = "<pre xml:space=\"default\">x</pre>";
    // A page this large waits packed while it is converted; failing, it comes back whole.
    Note large = bad;
    // Paragraphs are added until the page reaches 300 * 1024 = 307200 bytes. The running number
    // makes them differ. The accented letter takes two bytes in UTF-8 and the last character four,
    // which is two units in UTF-16, so a length mixed up between the encodings would show.
    for (int i = 0; large.html.size() < 300 * 1024; ++i) {
        large.html += "<p>caf\xC3\xA9 " + std::to_string(i) + " \xF0\x9F\x98\x80</p>";
    }
    auto conversion = Convert(MessageXml({good, bad, large}));
    ASSERT_TRUE(conversion->ok) << log.All();
    ASSERT_EQ(conversion->result.GetNoteResult(0)->GetStatus(), 0) << log.All();
    ASSERT_EQ(conversion->result.GetNoteResult(1)->GetStatus(), 1);
    ASSERT_EQ(conversion->result.GetNoteResult(2)->GetStatus(), 1);

    // Line feeds are dropped before comparing because the export writes base64 in lines: the bytes
    // abc come out as YWJj followed by a line feed.
    auto data = [](const CXMLElement* note, uint32_t i) {
        std::u16string text;
        note->FindChild(u"resource", i)->FindChild(u"data")->GetAllText(text);
        std::erase(text, u'\n');
        return Utf16ToUtf8(text);
    };
    // Entry i of GetResources must belong to the i-th resource element of the note, so the element
    // pointer is compared as well as the bytes.
    auto held = [](const CPLCENoteConversionResult& note, uint32_t i) {
        const CClipResource& resource = note.GetResources().at(i);
        EXPECT_TRUE(resource.held);
        EXPECT_EQ(note.GetNote()->FindChild(u"resource", i), resource.element);
        return std::string(reinterpret_cast<const char*>(resource.bytes.GetData()),
                           resource.bytes.GetLength());
    };
    const CXMLElement* failed = conversion->result.GetNoteResult(1)->GetNote();
    std::u16string page;
    failed->FindChild(u"content")->GetAllText(page);
    EXPECT_EQ(Utf16ToUtf8(page), bad.html);
    // The page text alone could also come back as plain character data. This checks that it is in
    // a CDATA section again.
    EXPECT_NE(failed->FindChild(u"content")->GetNthCData(0), nullptr);
    // The string is emptied so that nothing of the first page can take part in the second
    // comparison.
    page.clear();
    conversion->result.GetNoteResult(2)->GetNote()->FindChild(u"content")->GetAllText(page);
    EXPECT_EQ(Utf16ToUtf8(page), large.html);
    // Note 0 was converted and note 1 failed, and both must still hold the decoded bytes.
    for (uint32_t i : {0u, 1u}) {
        EXPECT_EQ(held(*conversion->result.GetNoteResult(i), 0), "abc");
        EXPECT_EQ(held(*conversion->result.GetNoteResult(i), 1), "defg");
    }
    // The markup is taken before the export and compared again after it, to show that GetPLEX
    // leaves the note's content as it was.
    const std::string markup = Markup(*conversion->result.GetNoteResult(0));

    CBuffer plex;
    ASSERT_TRUE(conversion->result.GetPLEX(plex)) << log.All();
    CXMLDocument exported;
    ASSERT_TRUE(exported.LoadUTF8(plex, 0));
    ASSERT_NE(exported.FindRootChild(u"note"), nullptr);
    EXPECT_EQ(data(exported.FindRootChild(u"note"), 0), "YWJj");
    EXPECT_EQ(data(exported.FindRootChild(u"note"), 1), kDefg64);
    EXPECT_EQ(Markup(*conversion->result.GetNoteResult(0)), markup);
}

// In the export, data that decoded comes back as base64 lines of the same bytes; any other data
// (not base64, CDATA, mixed with a comment) comes back as it was written.
TEST(PLCEConverter, ExportWritesDataAsItWasOrFromItsBytes) {
    LogCapture log;
    // Only the first resource decodes. The others are stopped by a space, a CDATA section and a
    // comment inside the data.
    const Note note("<p>x</p>", "t", "",
                    {{"http://site/1", "YW\r\nJj"},
                     {"http://site/2", "YW Jj"},
                     {"http://site/3", "<![CDATA[YWJj]]>"},
                     {"http://site/4", "YW<!--c-->Jj"}});
    auto conversion = Convert(MessageXml({note}));
    ASSERT_TRUE(conversion->ok) << log.All();
    CBuffer plex;
    ASSERT_TRUE(conversion->result.GetPLEX(plex)) << log.All();
    const std::string text(reinterpret_cast<const char*>(plex.GetData()), plex.GetLength());
    // The first entry is written anew from its three bytes, so its inner line break is gone and
    // one line feed follows the text. The other three must match the clip character for character.
    for (const char* data : {"<data>YWJj\n</data>", "<data>YW Jj</data>",
                             "<data><![CDATA[YWJj]]></data>", "<data>YW<!--c-->Jj</data>"}) {
        EXPECT_TRUE(Contains(text, data)) << data << " in " << text;
    }
}

// The three flags in the message decide when the tag is 0, and a nonzero tag turns all of them
// off.
TEST(PLCEConverter, OptionsFollowTheMessageAndItsTag) {
    struct Case {
        const char* name;
        std::string message;
        uint32_t tag;
        bool notebook, tags, preview;
    };
    const std::string options = OptionsXml("true", "false", "false");
    // The last case tells two rules apart. Tag 5 would turn ask-tags off if the options were read,
    // but the message is invalid, so the default of true remains.
    const Case cases[] = {
        {"as the message says", MessageXml({Note{}}, options), 0, true, false, false},
        {"a tag asks nothing", MessageXml({Note{}}, options), 5, false, false, false},
        {"no options element", MessageXml({Note{}}), 0, false, true, false},
        {"any case of true", MessageXml({Note{}}, OptionsXml("TRUE", "True", "tRuE")), 0, true,
         true, true},
        {"only true is true", MessageXml({Note{}}, OptionsXml("yes", "", "1")), 0, false, false,
         false},
        {"invalid message keeps the defaults", "<pl-clipper-export/>", 5, false, true, false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // The return value is not checked because the last case is meant to fail. Only the options
        // matter here.
        auto conversion = Convert(c.message, c.tag);
        EXPECT_EQ(conversion->options.GetAskNotebook(), c.notebook) << c.name;
        EXPECT_EQ(conversion->options.GetAskTags(), c.tags) << c.name;
        EXPECT_EQ(conversion->options.GetShowPreview(), c.preview) << c.name;
    }
}

// A rejected message leaves no partial result: Convert returns false, the result is marked as
// failed and holds no notes, and the reason is in the log.
TEST(PLCEConverter, RejectsWhatIsNotAClipMessage) {
    struct Case {
        const char* name;
        std::string message;
        std::string logged;
    };
    std::string noDoctype = MessageXml({Note{}});
    // Cuts from the start of the document type up to the root element, leaving the rest of the
    // message intact. Both strings must be present, since erase throws when its start position is
    // npos.
    noDoctype.erase(noDoctype.find("<!DOCTYPE"),
                    noDoctype.find("<pl-clipper-export") - noDoctype.find("<!DOCTYPE"));
    const Case cases[] = {
        {"no document type", noDoctype, "Encountered errors while validating PLCE file."},
        {"options without notes", MessageXml({}, OptionsXml("true", "true", "true")),
         "Encountered errors while validating PLCE file."},
        {"not XML", "plain text", "Encountered errors while validating PLCE file."},
        {"empty", "", "Encountered errors while validating PLCE file."},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto conversion = Convert(c.message);
        EXPECT_FALSE(conversion->ok) << c.name;
        EXPECT_TRUE(conversion->result.IsFailed()) << c.name;
        EXPECT_EQ(conversion->result.GetNoteCount(), 0u) << c.name;
        EXPECT_TRUE(log.Has(c.logged)) << c.name << "\n" << log.All();
    }

    LogCapture log;
    CPLCEConversionResult result;
    CPlclipperOptions options;
    CPLCEConverter converter;
    // A null message is refused with a log line of its own. The result stays without an export
    // document, so GetPLEX returns false as well.
    EXPECT_FALSE(converter.Convert(nullptr, result, options));
    EXPECT_TRUE(log.Has("Received NULL message."));
    CBuffer plex;
    EXPECT_FALSE(result.GetPLEX(plex));
}

TEST(PLCEConverter, CleansControlBytesAndNbspBeforeParsing) {
    LogCapture log;
    Note note;
    // The title holds an entity that plain XML does not define and the control byte 7, which XML
    // 1.0 does not allow. Both must be dealt with before parsing, or the whole message would be
    // rejected.
    note.title = "A&nbsp;B\x07";
    note.html = "<p>x&nbsp;y</p>";
    auto conversion = Convert(MessageXml({note}));
    ASSERT_TRUE(conversion->ok) << log.All();
    const CPLCENoteConversionResult& result = *conversion->result.GetNoteResult(0);
    ASSERT_EQ(result.GetStatus(), 0) << log.All();
    // The entity becomes the character U+00A0, and the control byte is replaced by a question
    // mark, not removed.
    EXPECT_EQ(result.GetTitle(), u"A\u00a0B?");

    CBuffer plex;
    ASSERT_TRUE(conversion->result.GetPLEX(plex));
    std::string text(reinterpret_cast<const char*>(plex.GetData()), plex.GetLength());
    EXPECT_FALSE(Contains(text, "&nbsp;")) << text;
    // The literal is split after \xA0 because a hex escape takes in every hex digit that follows,
    // and B is one. The bytes C2 A0 are U+00A0 in UTF-8.
    EXPECT_TRUE(Contains(text, "<title>A\xC2\xA0"
                               "B?</title>"))
        << text;
}

// Every export document GetPLEX hands out validates, whatever the clip held.
TEST(PLCEConversionResult, EveryExportDocumentHandedOutValidates) {
    // One note gathers what has to be changed or removed on the way: a head with styles, nested
    // blocks, an event handler, a bound image, a table, a script and a form.
    Note rich;
    rich.html = "<html><head><title>T</title><style>p{}</style></head><body>"
                "<div><div><p style=\"color:red\" onclick=\"x()\">a &amp; b</p></div></div>"
                "<img src=\"http://site/a.png\"/><table><tr><td>1</td></tr></table>"
                "<script>x()</script><form><input/>text</form></body></html>";
    rich.attributes = "<author>Jane\nDoe</author><source-url>http://site/</source-url>";
    rich.resources = {{"http://site/a.png"},
                      {"http://site/b.gif", kDefg64, "image/gif", "<width>2</width>"}};
    Note untitled;
    untitled.title = "";
    Note bad;
    bad.html = "<pre xml:space=\"default\">x</pre>";
    // Each message has at least one note that converts. The failing note stands first and in the
    // middle, and the untitled one comes before another note.
    const std::vector<std::vector<Note>> messages = {
        {Note{}}, {rich}, {untitled, rich}, {bad, Note{}}, {rich, bad, rich}};
    for (const auto& notes : messages) {
        LogCapture log;
        auto conversion = Convert(MessageXml(notes, "", " application=\"test\""));
        ASSERT_TRUE(conversion->ok) << log.All();
        CBuffer plex;
        ASSERT_TRUE(conversion->result.GetPLEX(plex)) << log.All();
        // The check is made anew on the bytes handed out, against the export format, and does not
        // rely on GetPLEX returning true.
        CXMLValidator validator;
        EXPECT_TRUE(validator.Validate({xmlid::kPLEXSystemId},
                                       reinterpret_cast<const char*>(plex.GetData()),
                                       int32_t(plex.GetLength())));
        std::string text(reinterpret_cast<const char*>(plex.GetData()), plex.GetLength());
        EXPECT_FALSE(Contains(text, "onclick")) << text;
        // Free-text attributes are cleaned on the way into the export document.
        EXPECT_FALSE(Contains(text, "Jane\nDoe")) << text;
    }
}

TEST(PLCEConversionResult, ExportDocumentThatFailsValidationIsNotHandedOut) {
    LogCapture log;
    auto conversion = Convert(MessageXml({Note{}}));
    ASSERT_TRUE(conversion->ok);
    // A second root attribute the export DTD does not know makes the document invalid.
    conversion->result.GetDocument()->SetRootAttribute(u"unknown", u"x");
    // A failed export returns false, leaves the caller's buffer empty and makes the reasons
    // available through GetErrors of the whole result.
    CBuffer plex;
    EXPECT_FALSE(conversion->result.GetPLEX(plex));
    EXPECT_EQ(plex.GetLength(), 0u);
    std::vector<std::u16string> errors;
    EXPECT_TRUE(conversion->result.GetErrors(errors));
    // The notes lose nothing to the failed attempt.
    const CPLCENoteConversionResult& note = *conversion->result.GetNoteResult(0);
    EXPECT_NE(Markup(note).find("<pl-note"), std::string::npos);
}

} // namespace
