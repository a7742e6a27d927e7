// DTD validation against the built-in DTDs: what is valid, what is not, what the messages look
// like, and that a document cannot make the validator read anything but the built-in texts.
#include "xml/XMLValidator.h"

#include "platform/Folders.h"
#include "xml/XMLIdentifiers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The tail lands between the system identifier and the closing bracket, so it must bring its own
// leading space. A tail of " []" gives a DOCTYPE with an empty internal subset.
std::string PLMLHeader(const std::string& doctypeTail = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-note SYSTEM \"" +
           std::string(xmlid::kPLMLSystemId) + "\"" + doctypeTail + ">\r\n";
}

std::string PLML(const std::string& body) {
    return PLMLHeader() + body;
}

// This DOCTYPE carries a public identifier as well as the system one, while the other two headers
// have only a system identifier. The tests list the system identifier when they call Validate.
std::string PLCE(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE pl-clipper-export PUBLIC \"pl-clipper-export\" \"" +
           std::string(xmlid::kPLCESystemId) + "\">\n" + body;
}

std::string PLEX(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-export SYSTEM \"" +
           std::string(xmlid::kPLEXSystemId) + "\">\r\n" + body;
}

// The smallest note the clip tests accept: title, content and created, in that order. The markup
// inside content is CDATA, so the parser sees it as text and not as elements.
const char kNote[] = "<note><title>T</title><content><![CDATA[<p>x</p>]]></content>"
                     "<created>20240101T000000Z</created></note>";

// Every message is followed by a line feed and no messages give an empty string. The result serves
// as failure output and is also compared whole, so the expected strings in the tables need that
// final line feed.
std::string Joined(const CXMLValidator& validator) {
    std::string all;
    for (const std::string& error : validator.GetErrorsUtf8()) {
        all += error + "\n";
    }
    return all;
}

// The text in pieces of the given size.
CXMLValidator::Pieces Pieces(const std::string& text, std::size_t size) {
    // The lambda keeps a reference to the text and returns views into it, so the string must
    // outlive the whole validation. The position is the lambda's own state, which is why it is
    // mutable and why one reader can go through the text once.
    return [&text, size, at = std::size_t(0)]() mutable {
        // substr throws when its start lies past the end, hence the min. "abcde" in pieces of 2
        // gives "ab", "cd", "e" and then an empty piece on every further call.
        std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
        at += size;
        return piece;
    };
}

struct Case {
    const char* name;
    std::string document;
    bool valid;
};

TEST(XMLValidatorTest, NoteMarkup) {
    // The invalid cases each break one rule in an otherwise small document, so a wrong verdict
    // points to that rule. They cover an absent DOCTYPE, the wrong root, content models, attribute
    // values, undeclared entities and text that is not well-formed.
    const Case cases[] = {
        {"minimal", PLML("<pl-note/>"), true},
        {"entities of all three sets",
         PLML("<pl-note><p>a&nbsp;b &euro; &alpha; &copy; &apos;</p></pl-note>"), true},
        {"every kind of content",
         PLML("<pl-note xmlns=\"http://xml.pennloft.com/pub/plml2.dtd\" style=\"x\">"
              "<div><pl-todo checked=\"true\"/><pl-todo/>"
              "<pl-media type=\"image/png\" hash=\"0123456789abcdef0123456789abcdef\"/>"
              "<pl-crypt hint=\"h\">AAAA</pl-crypt><img src=\"x.png\"/><br clear=\"all\"/>"
              "<pre xml:space=\"preserve\">x</pre><map name=\"m\"><area href=\"#\"/></map>"
              "<table><tbody><tr><td colspan=\"2\">x</td></tr></tbody></table></div>"
              "</pl-note>"),
         true},
        {"no DOCTYPE", "<pl-note/>", false},
        {"empty text", "", false},
        {"other root", PLMLHeader() + "<p/>", false},
        {"element outside the markup", PLML("<pl-note><script>x</script></pl-note>"), false},
        {"pl-note inside an element", PLML("<pl-note><p><pl-note/></p></pl-note>"), false},
        {"element inside pl-crypt", PLML("<pl-note><pl-crypt><b>x</b></pl-crypt></pl-note>"),
         false},
        {"text inside pl-todo", PLML("<pl-note><pl-todo>x</pl-todo></pl-note>"), false},
        {"checked outside its values", PLML("<pl-note><pl-todo checked=\"yes\"/></pl-note>"),
         false},
        {"pl-media without hash", PLML("<pl-note><pl-media type=\"image/png\"/></pl-note>"), false},
        {"other namespace", PLML("<pl-note xmlns=\"http://www.w3.org/1999/xhtml\"/>"), false},
        {"xml:space other than preserve",
         PLML("<pl-note><pre xml:space=\"default\">x</pre></pl-note>"), false},
        {"style on map", PLML("<pl-note><map style=\"x\"/></pl-note>"), false},
        {"event attribute", PLML("<pl-note><p onclick=\"x()\">x</p></pl-note>"), false},
        {"undeclared entity", PLML("<pl-note>&bogus;</pl-note>"), false},
        {"not well-formed", PLML("<pl-note><p></pl-note>"), false},
        {"truncated", PLML("<pl-note><p>abc"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        EXPECT_EQ(validator.ValidatePLML(c.document), c.valid) << Joined(validator);
        if (c.valid) {
            EXPECT_EQ(validator.GetStatus(), CXMLValidator::kStatusValid);
            EXPECT_TRUE(validator.GetErrorsUtf8().empty()) << Joined(validator);
        } else {
            // Both statuses count as failure here. A document can break the DTD while being
            // readable, or the parser can give up on it, as with text that ends inside an element;
            // either way at least one message must explain it.
            EXPECT_TRUE(validator.GetStatus() == CXMLValidator::kStatusInvalid ||
                        validator.GetStatus() == CXMLValidator::kStatusReadError)
                << validator.GetStatus();
            EXPECT_FALSE(validator.GetErrorsUtf8().empty());
        }
    }
}

TEST(XMLValidatorTest, VerdictsDoNotDependOnEarlierDocuments) {
    // The DTD is parsed once and shared, and libxml2 records entity expansions and content
    // models in it; each round runs the table in another order, on fresh and on reused
    // validators, through both forms, so state left by one document shows up in another.
    const Case cases[] = {
        {"entities in text", PLML("<pl-note><p>&nbsp;&euro;&alpha;&lt;&amp;</p></pl-note>"), true},
        {"entities in an attribute", PLML("<pl-note><p title=\"&nbsp;&euro;&lt;\">x</p></pl-note>"),
         true},
        {"undeclared entity after declared ones", PLML("<pl-note>&nbsp;&bogus;</pl-note>"), false},
        {"undeclared entity in an attribute", PLML("<pl-note><p title=\"&bogus;\">x</p></pl-note>"),
         false},
        {"enumerated value with spaces around it",
         PLML("<pl-note><pl-todo checked=\" true \"/><pl-todo/></pl-note>"), true},
        {"value outside the enumeration", PLML("<pl-note><pl-todo checked=\"maybe\"/></pl-note>"),
         false},
        {"fixed namespace given",
         PLML("<pl-note xmlns=\"" + std::string(xmlid::kPLMLSystemId) + "\"><p>x</p></pl-note>"),
         true},
        {"same ID twice", PLML("<pl-note><p id=\"a\">x</p><p id=\"a\">y</p></pl-note>"), false},
        {"content model", PLML("<pl-note><pl-crypt><b>x</b></pl-crypt></pl-note>"), false},
    };
    // The markup DTD with its three entity sets. Listing them for the general Validate must give
    // the same verdicts as ValidatePLML, which takes no list.
    const std::vector<std::string_view> all = {xmlid::kPLMLSystemId, xmlid::kXhtmlLat1SystemId,
                                               xmlid::kXhtmlSymbolSystemId,
                                               xmlid::kXhtmlSpecialSystemId};
    const std::size_t count = std::size(cases);
    // This validator lives through all rounds, so anything it keeps from one document would reach
    // the next. The fresh one inside the loop can only be affected by state shared between
    // validators.
    CXMLValidator reused;
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            // The table has 9 entries. Round 0 visits 0, 2, 4, 6, 8, 1, 3, 5, 7, round 1 goes from
            // 8 down to 0, and round 2 is round 0 shifted by one step, starting at 2 and ending at
            // 0. Stepping by two reaches every entry only while the count is odd: with 10 entries
            // it would visit the even ones twice and skip the rest.
            const Case& c = cases[round == 1 ? count - 1 - i : (i * 2 + round) % count];
            SCOPED_TRACE(c.name);
            CXMLValidator fresh;
            EXPECT_EQ(fresh.ValidatePLML(c.document), c.valid) << Joined(fresh);
            // The reused validator gets the same document twice in a row. An ID or an entity
            // remembered from the first pass would turn the second verdict, for instance by
            // reporting id "a" as a duplicate of itself.
            EXPECT_EQ(reused.Validate(all, c.document), c.valid) << Joined(reused);
            EXPECT_EQ(reused.ValidatePLML(c.document), c.valid) << Joined(reused);
        }
    }
}

TEST(XMLValidatorTest, DTDsThatCannotBeReadWholeKeepTheirVerdicts) {
    // Without its entity sets the markup DTD gives messages when it is parsed; documents
    // that need the missing entities stay invalid however often they are validated.
    const std::string entity = PLML("<pl-note>&nbsp;</pl-note>");
    // The second pass repeats the same three calls after the DTD has already been used with
    // different entity sets. The calls differ only in the identifiers listed and the entity used,
    // so a result kept under the markup DTD alone would give a wrong verdict.
    for (int i = 0; i < 2; ++i) {
        CXMLValidator validator;
        EXPECT_FALSE(validator.Validate({xmlid::kPLMLSystemId}, entity));
        EXPECT_TRUE(validator.Validate({xmlid::kPLMLSystemId, xmlid::kXhtmlLat1SystemId}, entity))
            << Joined(validator);
        // The Latin 1 set declares nbsp but not euro, so a set that was read does not cover for
        // one that was not listed.
        EXPECT_FALSE(validator.Validate({xmlid::kPLMLSystemId, xmlid::kXhtmlLat1SystemId},
                                        PLML("<pl-note>&euro;</pl-note>")));
    }
}

TEST(XMLValidatorTest, ClipMessagesAndExportDocuments) {
    const std::string plce = std::string(xmlid::kPLCESystemId);
    const std::string plex = std::string(xmlid::kPLEXSystemId);
    // The identifiers are views, so the strings plce and plex above must stay alive as long as the
    // table does.
    struct ListCase {
        const char* name;
        std::vector<std::string_view> ids;
        std::string document;
        bool valid;
    };
    // Uses the optional parts of a note: attributes, and a resource with its size and its own
    // attributes. Its content is escaped text, while kNote uses CDATA, so "clip with everything"
    // covers both ways of carrying markup.
    const std::string fullNote =
        "<note><title>T</title><content>&lt;p&gt;x&lt;/p&gt;</content><created>c</created>"
        "<note-attributes><author>a</author><source-url>http://e/</source-url>"
        "</note-attributes><resource><data encoding=\"base64\">AAAA\n</data><mime>image/png"
        "</mime><width>1</width><height>1</height><resource-attributes><source-url>x"
        "</source-url><file-name>f</file-name></resource-attributes></resource></note>";
    const std::string options = "<options><ask-notebook>true</ask-notebook><ask-tags>false"
                                "</ask-tags><show-preview>false</show-preview></options>";
    // The verdict depends on the identifiers as much as on the document. The same valid clip fails
    // when only the export DTD or nothing is listed, and passes when an identifier without a DTD
    // stands before the right one. In the "export" case the CDATA holds a whole note document with
    // its own XML declaration and DOCTYPE, which is only text to the outer parse.
    const ListCase cases[] = {
        {"clip",
         {plce},
         PLCE("<pl-clipper-export>" + std::string(kNote) + "</pl-clipper-export>"),
         true},
        {"clip with everything",
         {plce},
         PLCE("<pl-clipper-export export-date=\"d\" application=\"a\" version=\"v\">" + fullNote +
              kNote + options + "</pl-clipper-export>"),
         true},
        {"clip without DOCTYPE",
         {plce},
         "<pl-clipper-export>" + std::string(kNote) + "</pl-clipper-export>",
         false},
        {"options without notes",
         {plce},
         PLCE("<pl-clipper-export>" + options + "</pl-clipper-export>"),
         false},
        {"options before the notes",
         {plce},
         PLCE("<pl-clipper-export>" + options + kNote + "</pl-clipper-export>"),
         false},
        {"note without created",
         {plce},
         PLCE("<pl-clipper-export><note><title/><content/></note></pl-clipper-export>"),
         false},
        {"clip against the export DTD only",
         {plex},
         PLCE("<pl-clipper-export>" + std::string(kNote) + "</pl-clipper-export>"),
         false},
        {"clip with no identifier listed",
         {},
         PLCE("<pl-clipper-export>" + std::string(kNote) + "</pl-clipper-export>"),
         false},
        {"clip with an identifier that has no DTD",
         {"http://xml.pennloft.com/pub/missing.dtd", plce},
         PLCE("<pl-clipper-export>" + std::string(kNote) + "</pl-clipper-export>"),
         true},
        {"export",
         {plex},
         PLEX("<pl-export application=\"a\"><note><title>T</title><content><![CDATA[" +
              PLML("<pl-note/>") +
              "]]></content><created>c</created><tag>a</tag><tag>b</tag>"
              "<note-attributes/><resource><data>AAAA</data><mime>image/png</mime>"
              "</resource></note></pl-export>"),
         true},
        {"export with tags after the attributes",
         {plex},
         PLEX("<pl-export><note><title>T</title><content/><note-attributes/><tag>a</tag>"
              "</note></pl-export>"),
         false},
        {"markup against the export DTD", {plex}, PLML("<pl-note/>"), false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        EXPECT_EQ(validator.Validate(c.ids, c.document), c.valid) << Joined(validator);
        EXPECT_EQ(validator.GetStatus() == CXMLValidator::kStatusValid, c.valid);
    }
}

TEST(XMLValidatorTest, LargeDocumentsAreCheckedThroughout) {
    // Documents many times the size of the pieces the parser is fed, whose verdict depends on
    // something far from the start: an element's content is freed once it has been checked, so
    // an order or content error found after that, or a tag cut between two pieces, must still
    // count.
    std::string paragraphs;
    // The run of x grows from 0 to 52 characters and starts over, so the paragraphs differ in
    // length and the borders between pieces fall at changing places in the tags. The loop stops at
    // the first size of 300 KiB or more.
    for (int i = 0; paragraphs.size() < 300 * 1024; ++i) {
        paragraphs += "<div><p title=\"t" + std::to_string(i) + "\">text &amp; <b>more</b> " +
                      std::string(std::size_t(i % 53), 'x') + "</p></div>\n";
    }
    std::string base64;
    // Each line is 76 characters and a line feed, 77 bytes, so 2,660 lines are needed to reach 200
    // KiB.
    while (base64.size() < 200 * 1024) {
        base64 += std::string(76, 'A') + "\n";
    }
    const std::string plce = std::string(xmlid::kPLCESystemId);
    // The same paragraphs serve in two ways: as thousands of elements directly in a note, and here
    // as one long CDATA section in which their tags are mere text.
    const std::string big = "<content><![CDATA[" + paragraphs + "]]></content>";
    const std::string resource = "<resource><data encoding=\"base64\">" + base64 +
                                 "</data><mime>image/png</mime></resource>";
    struct BigCase {
        const char* name;
        std::vector<std::string_view> ids;
        std::string document;
        bool valid;
    };
    // In the invalid cases the part that breaks the rule comes after hundreds of kilobytes of
    // correct input, so a validator that only looked at the beginning would accept them. "title
    // after the large content" also needs the order of siblings to be remembered after the content
    // itself is gone.
    const BigCase cases[] = {
        {"large note", {xmlid::kPLMLSystemId}, PLML("<pl-note>" + paragraphs + "</pl-note>"), true},
        {"bad element at the end",
         {xmlid::kPLMLSystemId},
         PLML("<pl-note>" + paragraphs + "<script>x</script></pl-note>"),
         false},
        {"bad attribute at the end",
         {xmlid::kPLMLSystemId},
         PLML("<pl-note>" + paragraphs + "<p onclick=\"x()\">x</p></pl-note>"),
         false},
        {"text in an empty element at the end",
         {xmlid::kPLMLSystemId},
         PLML("<pl-note><div>" + paragraphs + "<pl-todo>x</pl-todo></div></pl-note>"),
         false},
        {"large clip",
         {plce},
         PLCE("<pl-clipper-export><note><title>T</title>" + big + "<created>c</created>" +
              resource + resource + "</note></pl-clipper-export>"),
         true},
        {"title after the large content",
         {plce},
         PLCE("<pl-clipper-export><note>" + big + "<title>T</title><created>c</created>" +
              "</note></pl-clipper-export>"),
         false},
        {"resource without mime after large data",
         {plce},
         PLCE("<pl-clipper-export><note><title>T</title>" + big + "<created>c</created>" +
              resource + "<resource><data>" + base64 + "</data></resource>" +
              "</note></pl-clipper-export>"),
         false},
        {"truncated large clip",
         {plce},
         PLCE("<pl-clipper-export><note><title>T</title>" + big + "<created>c</created>" +
              resource),
         false},
    };
    for (const BigCase& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        EXPECT_EQ(validator.Validate(c.ids, c.document), c.valid) << Joined(validator);
        EXPECT_EQ(validator.GetStatus() == CXMLValidator::kStatusValid, c.valid);
    }
}

TEST(XMLValidatorTest, LongTextKeepsItsVerdictAndMessages) {
    // Text far longer than the pieces the parser is fed counts for validity only by its kind and
    // by whether it is all white space; what is left of it once checked, and how long CDATA is
    // fed, must not change a verdict or a message.
    const std::string spaces(200 * 1024, ' ');
    // One byte more than 10,000,000, the smallest size that goes past the limit named in the table
    // below.
    const std::string huge(10'000'001, 'a');
    std::string words;
    while (words.size() < 200 * 1024) {
        // The phrase is full of near misses for the end of a CDATA section: two brackets alone, a
        // bracket and a separate ">", and brackets before an escaped ">". The two-byte character
        // can be cut in half by the border of a piece. The escape lets the same words serve as
        // ordinary text, where a literal "]]>" is not allowed.
        words += "word \xC3\xA9 ]] ] > ]]&gt; \n";
    }
    const std::string plce = std::string(xmlid::kPLCESystemId);
    const std::string head = "<pl-clipper-export><note><title>T</title>";
    const std::string tail = "<created>c</created></note></pl-clipper-export>";
    // The fixed start of libxml2's message about the children of note. Each case adds the list of
    // children found, in which a run of text or CDATA appears as the single word CDATA.
    const std::string kOrder = "Element note content does not follow the DTD, expecting (title , "
                               "content , created , note-attributes? , resource*), got ";
    // Status and messages are both compared exactly, so a changed wording, an additional message
    // or another order of messages fails the test.
    struct TextCase {
        const char* name;
        std::string document;
        int32_t status;
        std::string messages;
    };
    // White space between elements is ignored only as plain text: the long blank text passes,
    // while the same blanks in a CDATA section count as content and break the order. One letter
    // among the blanks has the same effect. In the two cases with bad bytes the message quotes
    // four bytes starting at the offending one: 0x01 is followed by "wor", the start of the next
    // phrase, and 0xE9 by "t", 0xE9 and "w".
    const TextCase cases[] = {
        {"long CDATA content", PLCE(head + "<content><![CDATA[" + words + "]]></content>" + tail),
         CXMLValidator::kStatusValid, ""},
        {"long text content", PLCE(head + "<content>" + words + "</content>" + tail),
         CXMLValidator::kStatusValid, ""},
        {"long blank text between elements", PLCE(head + spaces + "<content/>" + spaces + tail),
         CXMLValidator::kStatusValid, ""},
        {"long blank text, then a letter, between elements",
         PLCE(head + spaces + "x" + spaces + "<content/>" + tail), CXMLValidator::kStatusInvalid,
         kOrder + "(title CDATA content created)\n"},
        {"long blank CDATA between elements",
         PLCE(head + "<![CDATA[" + spaces + "]]><content/>" + tail), CXMLValidator::kStatusInvalid,
         kOrder + "(title CDATA content created)\n"},
        {"long text, CDATA and text between elements",
         PLCE(head + "<content/>" + spaces + "<![CDATA[" + words + "]]>" + spaces + tail),
         CXMLValidator::kStatusInvalid, kOrder + "(title content CDATA created)\n"},
        {"long CDATA in an empty element",
         PLML("<pl-note><pl-todo><![CDATA[" + words + "]]></pl-todo></pl-note>"),
         CXMLValidator::kStatusInvalid,
         "Element pl-todo was declared EMPTY this one has content\n"},
        // Text in mixed content gets no node: the checks of what else is there still hold.
        {"element in a text-only element, among text",
         PLCE("<pl-clipper-export><note><title>T<x/>" + words + "</title><content>" + words +
              "</content>" + tail),
         CXMLValidator::kStatusInvalid,
         "No declaration for element x\nElement title was declared #PCDATA but contains non text "
         "nodes\n"},
        {"element not allowed in mixed content, among text",
         PLML("<pl-note>" + words + "<p>" + words + "<pl-note/>" + words + "</p></pl-note>"),
         CXMLValidator::kStatusInvalid,
         "Element pl-note is not declared in p list of possible children\n"},
        {"control character far into CDATA",
         PLCE(head + "<content><![CDATA[" + words + "\x01" + words + "]]></content>" + tail),
         CXMLValidator::kStatusReadError,
         "Input is not proper UTF-8, indicate encoding !Bytes: 0x01 0x77 0x6F 0x72\n"},
        {"Latin-1 byte far into CDATA",
         PLCE(head + "<content><![CDATA[" + words + "\xE9t\xE9" + words + "]]></content>" + tail),
         CXMLValidator::kStatusReadError,
         "Input is not proper UTF-8, indicate encoding !Bytes: 0xE9 0x74 0xE9 0x77\n"},
        {"unended long CDATA", PLCE(head + "<content><![CDATA[" + words + words),
         CXMLValidator::kStatusReadError, "Extra content at the end of the document\n"},
        // libxml2 stops reading at a text node of over 10,000,000 bytes: what follows must still
        // be checked.
        {"text longer than libxml2's limit for one node",
         PLCE(head + "<content>" + huge + "</content>" + tail), CXMLValidator::kStatusValid, ""},
        {"an error after text longer than libxml2's limit for one node",
         PLCE(head + "<content>" + huge +
              "</content><created>c</created><x/></note>"
              "</pl-clipper-export>"),
         CXMLValidator::kStatusInvalid,
         "No declaration for element x\n" + kOrder + "(title content created x)\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        // Picks the entry point from the document. The search string includes both angle brackets,
        // so the DOCTYPE line, which has the name without them, does not match.
        const bool markup = c.document.find("<pl-note>") != std::string::npos;
        EXPECT_EQ(markup ? validator.ValidatePLML(c.document)
                         : validator.Validate({plce}, c.document),
                  c.status == CXMLValidator::kStatusValid);
        EXPECT_EQ(validator.GetStatus(), c.status);
        EXPECT_EQ(Joined(validator), c.messages);
        // The same text handed over in pieces of an odd size.
        const std::vector<std::string_view> ids =
            markup ? std::vector<std::string_view>(xmlid::kPLMLIdentifiers.begin(),
                                                   xmlid::kPLMLIdentifiers.end())
                   : std::vector<std::string_view>{plce};
        CXMLValidator inPieces;
        // The phrase in the long text is 23 bytes and 40,009 leaves a remainder of 12 when divided
        // by 23, so within that text each border falls at another place in the phrase than the one
        // before.
        inPieces.Validate(ids, Pieces(c.document, 40'009));
        EXPECT_EQ(inPieces.GetStatus(), c.status);
        EXPECT_EQ(Joined(inPieces), c.messages);
    }
}

TEST(XMLValidatorTest, TextInPiecesHasTheVerdictOfTheWholeText) {
    // Pieces that cut a character, a CDATA section's end, a tag or a reference in two. (Where a
    // byte that is not UTF-8 falls at the end of a piece, libxml2 words its message otherwise.)
    const std::string plce = std::string(xmlid::kPLCESystemId);
    // Brings together what a border can split: bracket pairs, an escaped ">", characters of two
    // and four bytes and an entity reference. Inside CDATA the references are plain characters, in
    // element content they are resolved.
    const std::string text = "a ]] ]]&gt; \xC3\xA9 \xF0\x9F\x98\x80 &amp; ";
    // Three different outcomes are compared: a valid clip whose CDATA ends in an additional
    // bracket just before the end marker, a clip with an undeclared element after the text, and
    // one that stops inside a CDATA section.
    const std::string documents[] = {
        PLCE("<pl-clipper-export><note><title>T &amp; \xC3\xA9</title><content><![CDATA[" + text +
             "]]]></content><created>c</created></note></pl-clipper-export>"),
        PLCE("<pl-clipper-export><note><title>T</title><content>" + text +
             "</content><created>c</created><x/></note></pl-clipper-export>"),
        PLCE("<pl-clipper-export><note><title>T</title><content><![CDATA[" + text),
    };
    for (const std::string& document : documents) {
        // The result for the whole text is the reference, so this test needs no expected messages
        // of its own.
        CXMLValidator whole;
        whole.Validate({plce}, document);
        // Pieces of 1 byte put a border at every position, so each multi-byte character, tag and
        // end marker is cut everywhere it can be. The sizes 2, 3 and 5 leave parts of various
        // lengths on either side, and 64 lets most short tokens arrive whole.
        for (std::size_t size : {1, 2, 3, 5, 64}) {
            SCOPED_TRACE(document + " in pieces of " + std::to_string(size));
            CXMLValidator inPieces;
            inPieces.Validate({plce}, Pieces(document, size));
            EXPECT_EQ(inPieces.GetStatus(), whole.GetStatus());
            EXPECT_EQ(Joined(inPieces), Joined(whole));
        }
    }
}

TEST(XMLValidatorTest, TextIsReadAsUtf8WhateverItDeclares) {
    // In the two cases with a foreign encoding declaration the bytes are still UTF-8. Obeying the
    // declaration would read C3 A9 as two Latin-1 characters or as half of a UTF-16 text. The last
    // case is the reverse: a lone E9 is Latin-1, and the "<" after it cannot continue a UTF-8
    // character.
    const Case cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + PLML("<pl-note><p>\xC3\xA9</p></pl-note>"), true},
        {"declared Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE pl-note SYSTEM \"" +
             std::string(xmlid::kPLMLSystemId) + "\"><pl-note><p>\xC3\xA9</p></pl-note>",
         true},
        {"declared UTF-16",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE pl-note SYSTEM \"" +
             std::string(xmlid::kPLMLSystemId) + "\"><pl-note><p>\xC3\xA9</p></pl-note>",
         true},
        {"Latin-1 bytes", PLML("<pl-note><p>\xE9</p></pl-note>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        EXPECT_EQ(validator.ValidatePLML(c.document), c.valid) << Joined(validator);
    }
}

TEST(XMLValidatorTest, StatusAndMessages) {
    CXMLValidator validator;
    // Without text there is nothing to parse, so the status differs from that of a bad document
    // and no message is recorded. A null pointer with a length of 10 is treated the same way and
    // must not be read.
    EXPECT_FALSE(validator.ValidatePLML(nullptr));
    EXPECT_EQ(validator.GetStatus(), CXMLValidator::kStatusNoReader);
    EXPECT_FALSE(validator.Validate({xmlid::kPLCESystemId}, nullptr, 10));
    EXPECT_EQ(validator.GetStatus(), CXMLValidator::kStatusNoReader);
    std::vector<std::u16string> errors;
    // Returns false when there are no messages, and leaves the vector empty.
    EXPECT_FALSE(validator.GetErrors(errors));
    EXPECT_TRUE(errors.empty());

    // Content-model messages span several lines in libxml2; each arrives as one line.
    std::string document = PLML("<pl-note><pl-crypt><b>x</b></pl-crypt><q onclick=\"\"/>"
                                "</pl-note>");
    EXPECT_FALSE(validator.ValidatePLML(document.c_str(), int32_t(document.size())));
    EXPECT_EQ(validator.GetStatus(), CXMLValidator::kStatusInvalid);
    // GetErrors appends to the vector and does not clear it, so the entry put there first must
    // survive and the size must be one more than the number of messages.
    errors = {u"kept"};
    ASSERT_TRUE(validator.GetErrors(errors));
    ASSERT_EQ(errors.size(), validator.GetErrorsUtf8().size() + 1);
    EXPECT_EQ(errors.front(), u"kept");
    // Checks every entry for a line break of either kind, because code that prints one message per
    // line relies on there being none.
    for (const std::u16string& error : errors) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find_first_of(u"\r\n"), std::u16string::npos);
    }
    // The document has two independent faults, an element inside pl-crypt and an unknown attribute
    // on q. Both must be reported, so the check cannot stop at the first.
    std::string all = Joined(validator);
    EXPECT_NE(all.find("pl-crypt"), std::string::npos) << all;
    EXPECT_NE(all.find("onclick"), std::string::npos) << all;

    // NUL-terminated text with length -1; the next validation starts with no messages.
    EXPECT_TRUE(validator.ValidatePLML(PLML("<pl-note/>").c_str(), -1)) << Joined(validator);
    EXPECT_TRUE(validator.GetErrorsUtf8().empty());
    // A length shorter than the text cuts it.
    std::string full = PLML("<pl-note/>");
    // Dropping 3 characters leaves "<pl-not" at the end, a start tag that is never closed. The
    // document would be valid if the length were ignored, so a failure proves that it is obeyed.
    EXPECT_FALSE(validator.ValidatePLML(full.c_str(), int32_t(full.size() - 3)));
}

// A temporary folder whose files report every open through inotify, so a test can prove that
// nothing in it was read.
class CWatchedFolder {
public:
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array and not
    // a literal. If it fails the path stays empty, which Ready reports. The inotify descriptor is
    // non-blocking so that WasTouched can return at once when there is nothing to read.
    CWatchedFolder() {
        char pattern[] = "/tmp/xmlvalidator-XXXXXX";
        m_path = ::mkdtemp(pattern) ? pattern : "";
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    // The files go first because rmdir removes only an empty folder. A file created here without
    // Add would therefore keep the folder in place.
    ~CWatchedFolder() {
        for (const std::string& file : m_files) {
            std::remove(file.c_str());
        }
        ::rmdir(m_path.c_str());
        if (m_inotify >= 0) {
            ::close(m_inotify);
        }
    }
    bool Ready() const { return !m_path.empty() && m_inotify >= 0; }
    // Creates a file and returns its path.
    std::string Add(const std::string& name, const std::string& content) {
        std::string path = m_path + "/" + name;
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        m_files.push_back(path);
        return path;
    }
    // Starts watching, once every file is in place.
    bool Watch() {
        // A watch on a folder also reports events of the files in it. Adding a file opens it too,
        // so an Add after this call would look like a read by the validator.
        return ::inotify_add_watch(m_inotify, m_path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
    }
    // True when any file of the folder was opened or read since the watch started.
    bool WasTouched() const {
        // The kernel fills the buffer with inotify_event records, hence the alignment. Reading
        // takes the events out of the queue, so a later call reports only newer ones; with nothing
        // queued the read fails and the result is false.
        alignas(inotify_event) char events[4096];
        return ::read(m_inotify, events, sizeof events) > 0;
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
    int m_inotify = -1;
};

// A listening socket on the loopback interface that nobody should connect to.
class CListener {
public:
    CListener() {
        // Non-blocking, so that accept in WasContacted returns immediately when nobody has
        // connected.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address has port 0, which lets the system choose a free one, and getsockname then
        // reads the choice back. The steps stop at the first failure and leave the port at 0, so
        // the test can recognise a listener that is not working.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_socket, 4) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~CListener() {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }
    int Port() const { return m_port; }
    bool WasContacted() const {
        // The system completes connections to a listening socket by itself and queues them, so one
        // made during a validation is still found here afterwards. Each call takes one connection
        // from the queue.
        int client = ::accept(m_socket, nullptr, nullptr);
        if (client >= 0) {
            ::close(client);
            return true;
        }
        return false;
    }

private:
    // -1 marks a socket that was never opened, which the destructor must not close.
    int m_socket = -1;
    int m_port = 0;
};

TEST(XMLValidatorTest, DocumentsCannotMakeTheValidatorReadFilesOrTheNetwork) {
    CWatchedFolder folder;
    CListener listener;
    // Both watchers must work before the test means anything: without events or a listening port,
    // the later checks for no contact would pass whatever the validator did.
    ASSERT_TRUE(folder.Ready());
    ASSERT_NE(listener.Port(), 0);

    // What each document asks for would make it valid, or show its content, if it were read.
    const std::string dtd = folder.Add("note.dtd", "<!ELEMENT pl-note (#PCDATA)>");
    const std::string secret = folder.Add("secret.txt", "SECRET-CONTENT");
    // Declares the very entity x that the parameter entity case uses, so reading this file would
    // resolve the reference and bring the marker text into the document.
    const std::string declarations = folder.Add("decl.ent", "<!ENTITY x \"SECRET-CONTENT\">");
    const std::string catalog =
        folder.Add("catalog.xml", "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">"
                                  "<system systemId=\"http://example.com/n.dtd\" uri=\"note.dtd\"/>"
                                  "</catalog>");
    ASSERT_TRUE(folder.Watch());
    // Uses the listener's real port, so an attempt to fetch one of these addresses would reach it
    // and be noticed.
    const std::string http = "http://127.0.0.1:" + std::to_string(listener.Port());
    const std::string xi = "http://www.w3.org/2001/XInclude";
    // The cases go through the different ways a document can name something outside itself: the
    // DOCTYPE by path, file URL, relative path or http address, a known public identifier with a
    // foreign system identifier, general and parameter entities, XInclude and a catalog
    // instruction. Each must fail without any access.
    const Case cases[] = {
        {"DOCTYPE naming a local file",
         "<!DOCTYPE pl-note SYSTEM \"" + dtd + "\"><pl-note>x</pl-note>", false},
        {"DOCTYPE naming a file URL",
         "<!DOCTYPE pl-note SYSTEM \"file://" + dtd + "\"><pl-note>x</pl-note>", false},
        {"DOCTYPE naming a relative path",
         "<!DOCTYPE pl-note SYSTEM \"plml2.dtd\"><pl-note>x</pl-note>", false},
        {"DOCTYPE naming an http address",
         "<!DOCTYPE pl-note SYSTEM \"" + http + "/pub/plml2.dtd\"><pl-note>x</pl-note>", false},
        {"public identifier of a built-in set with a local file",
         "<!DOCTYPE pl-note PUBLIC \"-//W3C//ENTITIES Latin 1 for XHTML//EN\" \"" + dtd +
             "\"><pl-note>x</pl-note>",
         false},
        {"external general entity in the internal subset",
         PLMLHeader(" [<!ENTITY x SYSTEM \"" + secret + "\">]") + "<pl-note>&x;</pl-note>", false},
        {"external entity from the network",
         PLMLHeader(" [<!ENTITY x SYSTEM \"" + http + "/x\">]") + "<pl-note>&x;</pl-note>", false},
        {"external parameter entity in the internal subset",
         PLMLHeader(" [<!ENTITY % p SYSTEM \"" + declarations + "\"> %p;]") +
             "<pl-note>&x;</pl-note>",
         false},
        {"parameter entity from the network",
         PLMLHeader(" [<!ENTITY % p SYSTEM \"" + http + "/p.ent\"> %p;]") + "<pl-note/>", false},
        {"XInclude of a file",
         PLML("<pl-note><xi:include xmlns:xi=\"" + xi + "\" href=\"" + secret +
              "\" parse=\"text\"/></pl-note>"),
         false},
        {"XInclude from the network",
         PLML("<pl-note><xi:include xmlns:xi=\"" + xi + "\" href=\"" + http +
              "/x\" parse=\"text\"/></pl-note>"),
         false},
        {"catalog processing instruction",
         "<?oasis-xml-catalog catalog=\"file://" + catalog +
             "\"?><!DOCTYPE pl-note SYSTEM \"http://example.com/n.dtd\"><pl-note>x</pl-note>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator markup;
        EXPECT_FALSE(markup.ValidatePLML(c.document)) << Joined(markup);
        // The general form with every built-in identifier listed behaves the same.
        CXMLValidator general;
        EXPECT_FALSE(general.Validate({xmlid::kPLMLSystemId, xmlid::kXhtmlLat1SystemId,
                                       xmlid::kXhtmlSymbolSystemId, xmlid::kXhtmlSpecialSystemId,
                                       xmlid::kPLCESystemId, xmlid::kPLEXSystemId},
                                      c.document))
            << Joined(general);
        // Checked after both validations and inside the loop, so a file access is reported under
        // the name of the case that caused it.
        EXPECT_FALSE(folder.WasTouched());
        EXPECT_FALSE(listener.WasContacted());
        // An invalid verdict alone would not show whether the file was read, so the messages are
        // also searched for the marker text that both the secret file and the entity file contain.
        EXPECT_EQ(Joined(markup).find("SECRET-CONTENT"), std::string::npos) << Joined(markup);
    }
}

TEST(XMLValidatorTest, RefusalsAreReported) {
    CXMLValidator validator;
    // The file does not exist, but the message wanted is the refusal with the full identifier and
    // not a failed attempt to open it. That tells a user which reference in the document was
    // turned down.
    EXPECT_FALSE(
        validator.ValidatePLML("<!DOCTYPE pl-note SYSTEM \"/tmp/no-such-note.dtd\"><pl-note/>"));
    EXPECT_NE(Joined(validator).find("Refused to load external entity \"/tmp/no-such-note.dtd\""),
              std::string::npos)
        << Joined(validator);
}

TEST(XMLValidatorTest, InternalSubsetsCannotChangeTheRules) {
    // The first two documents would be valid if the declarations in their internal subset were
    // added to the built-in DTD. The third shows that even a harmless entity declaration is not
    // accepted, and the fourth that the brackets alone are no fault.
    const Case cases[] = {
        {"extra attribute",
         PLMLHeader(" [<!ATTLIST p onclick CDATA #IMPLIED>]") +
             "<pl-note><p onclick=\"x()\">x</p></pl-note>",
         false},
        {"other root",
         "<!DOCTYPE x SYSTEM \"" + std::string(xmlid::kPLMLSystemId) + "\" [<!ELEMENT x ANY>]><x/>",
         false},
        {"harmless entity", PLMLHeader(" [<!ENTITY me \"x\">]") + "<pl-note>&me;</pl-note>", false},
        {"empty internal subset", PLMLHeader(" []") + "<pl-note/>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        EXPECT_EQ(validator.ValidatePLML(c.document), c.valid) << Joined(validator);
    }
}

TEST(XMLValidatorTest, EntityExpansionBombsFail) {
    std::string laughs = " [<!ENTITY l0 \"lol\">";
    // Each level refers ten times to the one before: l1 holds ten times "&l0;", l2 ten times
    // "&l1;". Starting from the 3 characters of l0, l9 would expand to 3 * 10^9 characters from a
    // subset of well under a kilobyte.
    for (int i = 1; i <= 9; ++i) {
        std::string previous = "&l" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            laughs += previous;
        }
        laughs += "\">";
    }
    laughs += "]";
    // No nesting here: 100,000 characters referred to 20,000 times would make 2 * 10^9, from a
    // document of about 200,000 bytes. A limit on nesting depth alone would not catch it.
    std::string quadratic = " [<!ENTITY big \"" + std::string(100000, 'x') + "\">]";
    std::string references;
    for (int i = 0; i < 20000; ++i) {
        references += "&big;";
    }
    const Case cases[] = {
        {"nested expansion", PLMLHeader(laughs) + "<pl-note>&l9;</pl-note>", false},
        {"nested expansion in an attribute", PLMLHeader(laughs) + "<pl-note title=\"&l9;\"/>",
         false},
        {"one large entity many times",
         PLMLHeader(quadratic) + "<pl-note>" + references + "</pl-note>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLValidator validator;
        // Only the verdict is checked, because the place where the parser gives up decides the
        // message. The test would also run very long or out of memory if the entities were
        // expanded in full.
        EXPECT_FALSE(validator.ValidatePLML(c.document));
    }
}

TEST(XMLValidatorTest, FileBesideTheProgramServesItsIdentifier) {
    // A name no built-in resource has, so other tests running at the same time are unaffected.
    const std::string name = "validator-test-only.dtd";
    // The identifier ends in the same name as the file written below, which is how the two are
    // matched.
    const std::string id = std::string(xmlid::kHost) + "/pub/" + name;
    const std::string document = "<!DOCTYPE t SYSTEM \"" + id + "\"><t>x</t>";
    CXMLValidator validator;
    // This first attempt must fail because no DTD exists yet. The same validator succeeds later
    // with the same identifier, so the failed lookup must not be remembered.
    EXPECT_FALSE(validator.Validate({id}, document));

    const std::string path = GetModuleFolder() + "/" + name;
    std::ofstream(path, std::ios::binary) << "<!ELEMENT t (#PCDATA)>";
    // The verdict and messages are stored so that the file can be removed before anything is
    // reported, and a failing check leaves nothing beside the program.
    bool valid = validator.Validate({id}, document);
    std::string errors = Joined(validator);
    std::remove(path.c_str());
    EXPECT_TRUE(valid) << errors;
    // Only listed identifiers are served, even when the file exists.
    EXPECT_FALSE(validator.Validate({xmlid::kPLCESystemId}, document));
}

TEST(XMLValidatorTest, ConcurrentValidationsKeepTheirOwnTables) {
    // The first validations of the process start together, so setting up libxml2 and the
    // markup table races too.
    const std::string plce =
        PLCE("<pl-clipper-export>" + std::string(kNote) + "</pl-clipper-export>");
    const std::string note = PLML("<pl-note><p>a&nbsp;b</p></pl-note>");
    const std::string badNote = PLML("<pl-note><script/></pl-note>");
    std::vector<std::thread> threads;
    // One counter per thread, sized before the first thread starts, so the threads write to
    // separate elements and need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                CXMLValidator validator;
                bool ok = true;
                // The sum shifts the order for each thread: at i = 0 threads 0 to 3 run cases 0 to
                // 3, at i = 1 they run 1, 2, 3 and 0. Different DTDs are thus in use side by side,
                // and in 40 rounds each thread runs every case 10 times.
                switch ((t + i) % 4) {
                case 0:
                    ok = validator.ValidatePLML(note);
                    break;
                case 1:
                    ok = !validator.ValidatePLML(badNote);
                    break;
                case 2:
                    ok = validator.Validate({xmlid::kPLCESystemId}, plce);
                    break;
                case 3:
                    // Another thread serves this DTD at the same moment; this one must not.
                    ok = !validator.Validate({xmlid::kPLEXSystemId}, plce) &&
                         !validator.Validate({xmlid::kPLCESystemId}, note);
                    break;
                }
                // Failures are only counted here and checked in the main thread, one count for
                // each thread.
                failures[std::size_t(t)] += ok ? 0 : 1;
            }
        });
    }
    // All threads must have ended before the counters are read, and a std::thread destroyed while
    // still joinable would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int count : failures) {
        EXPECT_EQ(count, 0);
    }
}

} // namespace
