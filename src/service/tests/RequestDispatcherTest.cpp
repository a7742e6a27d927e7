// The request protocol at the handler level: every request and every error response, against
// a real note store filled through its command line.
#include "service/RequestDispatcher.h"

#include "base/Buffer.h"
#include "bridge/AppSession.h"
#include "bridge/ClipPipeline.h"
#include "bridge/tests/StoreFixture.h"
#include "service/ExecutableVersion.h"
#include "service/IRequestProcessorCallback.h"
#include "xml/XMLCodes.h"
#include "xml/XMLDocument.h"
#include "xml/XMLIdentifiers.h"
#include "app/AppGlobal.h"
#include "app/AppStrings.h"
#include "store/tests/PlexFixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Signs in the way the service shell does and records announcements.
class CTestCallback : public IRequestProcessorCallback {
public:
    // Each callback keeps one pipeline for its whole life, so the sign-ins of several requests
    // through the same callback go through the same pipeline.
    IPennloftApplication* GetApplication() override { return m_pipeline.SignIn(nullptr); }
    void NotesAdded(const CImportReport& report) override {
        std::lock_guard hold(m_mutex);
        m_reports.push_back(report);
    }
    // The list is copied under the mutex that NotesAdded takes, so the caller can walk its copy
    // without holding the lock.
    std::vector<CImportReport> Reports() {
        std::lock_guard hold(m_mutex);
        return m_reports;
    }

private:
    CClipPipeline m_pipeline{nullptr, nullptr};
    std::mutex m_mutex;
    std::vector<CImportReport> m_reports;
};

// The buffer carries the request in and the answer out: Process replaces its content. The text is
// taken by length, so no terminator is needed. The dispatcher lives for one request only; what
// must last from one request to the next has to be kept in the session or the callback.
std::string Answer(CAppSession& session, IRequestProcessorCallback* callback,
                   const std::string& request) {
    CBuffer buffer;
    buffer.Append(request.data(), uint32_t(request.size()));
    CRequestDispatcher(session, callback).Process(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

// Each UTF-16 unit is cut down to one char, so the result is faithful for ASCII only: U+20AC would
// come out as the single byte 0xAC. Compare other text as UTF-8 bytes instead, as
// FlatTagListIsWrittenAsTheTreeWritesIt does.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The response parsed, for attribute and child checks.
struct CParsed {
    explicit CParsed(const std::string& text) { ok = document.LoadUTF8(text); }
    std::string Root() const { return ok ? Narrow(document.GetRoot()->GetName()) : ""; }
    // "(none)" stands both for a missing attribute and for a response that did not parse, so a
    // test that expects "(none)" has to check ok as well.
    std::string Attr(const char16_t* name) const {
        std::u16string value;
        return ok && document.GetRoot()->GetAttribute(name, value) ? Narrow(value) : "(none)";
    }
    // The name attributes of the root's children named child, depth first.
    std::vector<std::string> Names(const char16_t* child) const {
        std::vector<std::string> names;
        if (ok) {
            Collect(*document.GetRoot(), child, names);
        }
        return names;
    }
    // Goes down only into elements that match, and lists a parent before its children. A nested
    // beta with beta-child inside therefore gives the same order as a flat list: alpha, beta,
    // beta-child. The result of GetAttribute is ignored, so a matching element without a name
    // still takes a place in the list.
    static void Collect(const CXMLElement& element, const char16_t* child,
                        std::vector<std::string>& names) {
        for (CXMLNode* node = element.GetFirstChild(); node; node = node->GetNext()) {
            if (const CXMLElement* e = node->AsElement(); e && e->IsNamed(child)) {
                std::u16string name;
                e->GetAttribute(u"name", name);
                names.push_back(Narrow(name));
                Collect(*e, child, names);
            }
        }
    }
    CXMLDocument document;
    bool ok = false;
};

using RequestProtocolTest = CTempHome;

// Requests answered without the main application, and the errors found before a sign-in.
TEST_F(RequestProtocolTest, AnswersWithoutSignIn) {
    // The dispatcher runs inside the test process, so the id it reports must be the test's own.
    const std::string pid = std::to_string(getpid());
    // The whole answer is compared byte for byte, so layout counts too. Attributes are expected in
    // alphabetical order, even where the request puts zeta first; a plclipper_response ends with
    // CR LF, while an error element has no line end.
    struct Case {
        const char* name;
        std::string request;
        std::string expected;
    } cases[] = {
        {"process id", R"(<plclipper_request request="get_process_id"/>)",
         "<plclipper_response process_id=\"" + pid + "\" request=\"get_process_id\"/>\r\n"},
        {"version", R"(<plclipper_request request="get_version"/>)",
         "<plclipper_response request=\"get_version\" version=\"" PL_PROJECT_VERSION "\"/>\r\n"},
        {"declaration and own attributes stay",
         R"(<?xml version="1.0"?><plclipper_request zeta="z" request="get_process_id"><keep/></plclipper_request>)",
         "<?xml version=\"1.0\"?>\r\n<plclipper_response process_id=\"" + pid +
             "\" request=\"get_process_id\" zeta=\"z\">\r\n\t<keep/>\r\n</plclipper_response>\r\n"},
        {"not XML", "this is not xml", R"(<error code="XMLLoadFailure"/>)"},
        {"empty", "", R"(<error code="XMLLoadFailure"/>)"},
        {"truncated", R"(<plclipper_request request="get_ta)", R"(<error code="XMLLoadFailure"/>)"},
        {"wrong root", R"(<foo request="get_process_id"/>)",
         R"(<error code="MissingTag" details="Root tag &quot;plclipper_request&quot; is missing"/>)"},
        {"no request", R"(<plclipper_request/>)",
         R"(<error code="MissingAttribute" details="Mandatory &quot;request&quot; attribute is missing"/>)"},
        {"case matters", R"(<plclipper_request request="GET_PROCESS_ID"/>)",
         R"(<error code="LoginFailure" details="Failed to login"/>)"},
        {"needs a user", R"(<plclipper_request request="get_tags"/>)",
         R"(<error code="LoginFailure" details="Failed to login"/>)"},
    };
    // No user can be signed in here, so a request that gets as far as the sign-in ends in
    // LoginFailure. GET_PROCESS_ID shows that a name which is not recognised is refused only after
    // that step; with a user signed in, an unknown name gives InternalError, as the "unknown" case
    // of AnswersEveryRequestAndError shows.
    CTestCallback callback;
    for (const Case& c : cases) {
        // A new session for each case keeps one request from affecting the answer to the next.
        CAppSession session;
        EXPECT_EQ(Answer(session, &callback, c.request), c.expected) << c.name;
    }
}

// A version has one to four decimal parts of 16 bits each. Missing parts count as zero, so "7.1"
// reads as 7, 1, 0, 0, and white space around the text is accepted. An empty part, a fifth part, a
// letter or a value above 65535 makes the parse fail.
TEST(ExecutableVersionTest, ReadsFourParts) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t parts[4];
    } cases[] = {
        {"5.0.0.0", true, {5, 0, 0, 0}},   {" 1.2.3.4\n", true, {1, 2, 3, 4}},
        {"7.1", true, {7, 1, 0, 0}},       {"65535.0.0.1", true, {65535, 0, 0, 1}},
        {"65536.0.0.0", false, {}},        {"1.2.3.4.5", false, {}},
        {"1..2", false, {}},               {"", false, {}},
        {"v1.2", false, {}},
    };
    for (const auto& c : cases) {
        // The array starts with nines so that a part the parser leaves alone shows up: for "7.1"
        // the last two must have been set to 0.
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseVersion(c.text, parts), c.ok) << c.text;
        // After a refusal the content of parts is not checked, so callers should not count on it.
        if (c.ok) {
            EXPECT_EQ(std::vector<uint16_t>(parts, parts + 4),
                      std::vector<uint16_t>(c.parts, c.parts + 4))
                << c.text;
        }
    }
    uint16_t own[4];
    ASSERT_TRUE(GetExecutableVersion(own));
    char text[32];
    // The longest possible text, four times 65535 with three dots, is 23 characters and fits. The
    // comparison is exact, so PL_PROJECT_VERSION has to be written with all four parts and without
    // leading zeros.
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", own[0], own[1], own[2], own[3]);
    EXPECT_STREQ(text, PL_PROJECT_VERSION);
}

class RequestHandlerTest : public CStoreFixture {
protected:
    // The base class comes first because the Add calls need its store, and beta must exist before
    // beta-child names it as parent. The tests below list these names literally: "hidden" must
    // turn up in no answer, and "Shared" is the only linked notebook.
    void SetUp() override {
        CStoreFixture::SetUp();
        AddTag("alpha");
        AddTag("beta");
        AddTag("beta-child", "beta");
        AddTag("hidden", {}, true);
        AddNotebook("Travel", NotebookKind::Personal, {}, 0, "Life");
        AddNotebook("Shared", NotebookKind::Linked, "Ana");
    }
    // All requests of one test share the session and the callback, so lists cached by an earlier
    // request are still there for a later one.
    std::string Ask(const std::string& request) { return Answer(session, &callback, request); }
    // Looks the id up through the protocol itself, among the direct children of the response. It
    // returns 0 when no notebook has that name, which the tests take as "not there".
    uint32_t NotebookId(const std::string& name) {
        CParsed notebooks(Ask(R"(<plclipper_request request="get_notebooks"/>)"));
        for (CXMLNode* node = notebooks.document.GetRoot()->GetFirstChild(); node;
             node = node->GetNext()) {
            std::u16string value;
            // value is used twice, so the order matters: the name must be compared before the
            // second GetAttribute overwrites it with the uid.
            if (node->AsElement() && node->AsElement()->GetAttribute(u"name", value) &&
                Narrow(value) == name && node->AsElement()->GetAttribute(u"uid", value)) {
                return uint32_t(std::stoul(Narrow(value)));
            }
        }
        return 0;
    }
    CAppSession session;
    CTestCallback callback;
};

// The note is a complete document of its own, with declaration and doctype, which can stand inside
// the export only because it is wrapped in CDATA. The script element is there for the sanitising
// test.
const std::string kNote = "<pl-export><note><title>Ready made</title><content><![CDATA["
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE pl-note SYSTEM \"" +
                          std::string(xmlid::kPLMLSystemId) +
                          "\"><pl-note>Hello <b>world</b><script>alert(1)</script></pl-note>]]>"
                          "</content></note></pl-export>";

// The attributes are pasted directly behind the request attribute, so a non-empty string must
// begin with a space. An empty body gives a request without any export.
std::string AddNote(const std::string& attributes, const std::string& body = kNote) {
    return "<plclipper_request request=\"add_note\"" + attributes + ">" + body +
           "</plclipper_request>";
}

// Every request that needs the main application, and every error it can answer with.
TEST_F(RequestHandlerTest, AnswersEveryRequestAndError) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string request;
        std::string root;  // expected root element
        std::string code;  // error code, or "(none)"
        V names;           // listed tag or notebook names
    } cases[] = {
        {"tags", R"(<plclipper_request request="get_tags"/>)", "plclipper_response", "(none)",
         {"alpha", "beta", "beta-child"}},
        {"tag page", R"(<plclipper_request request="get_tags" max="1" offset="1"/>)",
         "plclipper_response", "(none)", {"beta"}},
        {"tag tree", R"(<plclipper_request request="get_tags" hierarchy="1"/>)",
         "plclipper_response", "(none)", {"alpha", "beta", "beta-child"}},
        {"notebooks", R"(<plclipper_request request="get_notebooks"/>)", "plclipper_response",
         "(none)", {}},
        {"linked", R"(<plclipper_request request="get_notebooks" type="linked"/>)",
         "plclipper_response", "(none)", {"Shared"}},
        {"business", R"(<plclipper_request request="get_notebooks" type="business"/>)",
         "plclipper_response", "(none)", {}},
        {"type case", R"(<plclipper_request request="get_notebooks" type="Linked"/>)", "error",
         "GetNotebooksFailure", {}},
        {"linked tags without uid", R"(<plclipper_request request="get_linked_notebook_tags"/>)",
         "error", "MissingAttribute", {}},
        {"linked tags of no notebook",
         R"(<plclipper_request request="get_linked_notebook_tags" uid="999999"/>)", "error",
         "GetTagsFailure", {}},
        {"unknown", R"(<plclipper_request request="get_everything"/>)", "error", "InternalError",
         {}},
        {"no export", AddNote("", ""), "error", "MissingTag", {}},
        {"no notebook of that id", AddNote(R"( notebook_uid="999999")"), "error",
         "InvalidImportTarget", {}},
        {"linked type", AddNote(R"( notebook_name="X" notebook_type="linked")"), "error",
         "InvalidImportTarget", {}},
        {"no business", AddNote(R"( notebook_name="X" notebook_type="business")"), "error",
         "InvalidImportTarget", {}},
        {"malformed export", AddNote("", "<pl-export><note><title>x</title></note></pl-export>"),
         "error", "NoteImportFailure", {}},
        {"into clipping notebook", AddNote(""), "plclipper_response", "(none)", {}},
        {"into a new notebook", AddNote(R"( notebook_name="Inbox")"), "plclipper_response",
         "(none)", {}},
    };
    // The cases run in order against one store and one session. The last one creates the notebook
    // "Inbox", which is looked up after the loop.
    for (const Case& c : cases) {
        CParsed response(Ask(c.request));
        ASSERT_TRUE(response.ok) << c.name;
        EXPECT_EQ(response.Root(), c.root) << c.name;
        EXPECT_EQ(response.Attr(u"code"), c.code) << c.name;
        // Tags are tried first and notebooks only when there are none, so one column of the table
        // serves both kinds of list.
        std::vector<std::string> names = response.Names(u"tag");
        if (names.empty()) {
            names = response.Names(u"notebook");
        }
        // A successful case with an empty list, such as "notebooks" or "into clipping notebook",
        // is checked for root and code only. An error must not carry any tag or notebook.
        if (!c.names.empty() || c.root == "error") {
            EXPECT_EQ(names, c.names) << c.name;
        }
    }
    EXPECT_NE(NotebookId("Inbox"), 0u);
}

TEST_F(RequestHandlerTest, AddNoteSanitisesImportsAndAnnounces) {
    uint32_t travel = NotebookId("Travel");
    ASSERT_NE(travel, 0u);
    std::string request = AddNote(" notebook_uid=\"" + std::to_string(travel) + "\"");
    // The answer keeps the attributes of the request but not the export, so the root is written as
    // an empty element.
    EXPECT_EQ(Ask(request), "<plclipper_response notebook_uid=\"" + std::to_string(travel) +
                                "\" request=\"add_note\"/>\r\n");
    // The note is read back from the store, since the answer does not say what was imported.
    std::vector<NoteRecord> notes = Notes(travel);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Ready made");
    std::string content = Content(notes[0].id);
    // Both searches are needed: "script" must be gone, and "world", from the same body, shows that
    // the rest of the note was kept.
    EXPECT_EQ(content.find("script"), std::string::npos) << content;
    EXPECT_NE(content.find("world"), std::string::npos) << content;
    // One request with one note must give exactly one report, and its id must be the one the store
    // gave that note.
    std::vector<CImportReport> reports = callback.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].noteIds, std::vector<uint32_t>{notes[0].id});
    EXPECT_FALSE(reports[0].databaseId.empty());
}

// A flat tag list is written from the session's rendered elements: the text must be the one
// the tree writes, escaping and surroundings included.
TEST_F(RequestHandlerTest, FlatTagListIsWrittenAsTheTreeWritesIt) {
    // These names hold the characters XML has to escape, and the next one adds letters that take
    // two and three bytes in UTF-8.
    AddTag("a&b \"quoted\" <x>");
    AddTag("caf\xc3\xa9 \xe2\x82\xac");
    const std::string requests[] = {
        R"(<plclipper_request request="get_tags"/>)",
        R"(<?xml version="1.0" encoding="UTF-8"?><plclipper_request request="get_tags" max="2" offset="1"><own a="1"/></plclipper_request>)",
        R"(<plclipper_request request="get_tags" mask="a"/>)",
        R"(<plclipper_request request="get_tags" mask="zzz"/>)",
    };
    for (const std::string& request : requests) {
        // The expected answer is built from the request itself: the root is renamed, while its
        // attributes and children, such as own, stay in place and the tags are added to them.
        CXMLDocument expected;
        ASSERT_TRUE(expected.LoadUTF8(request));
        CXMLElement* root = expected.GetRoot();
        root->SetName(u"plclipper_response");
        // "*", and 0 for max and offset, are the values passed on when the request leaves the
        // attribute out.
        std::u16string mask = u"*";
        std::u16string number;
        root->GetAttribute(u"mask", mask);
        uint32_t max = root->GetAttribute(u"max", number) ? uint32_t(std::stoul(Narrow(number))) : 0;
        uint32_t offset =
            root->GetAttribute(u"offset", number) ? uint32_t(std::stoul(Narrow(number))) : 0;
        // The tree is written from a separate session, so the expected text does not come from the
        // lists that Ask has cached in the fixture's session.
        CAppSession tree;
        tree.Attach(SignedIn().Detach());
        ASSERT_TRUE(tree.WriteTags(*root, false, mask, max, offset));
        CBuffer text;
        expected.SaveUTF8(text, XML_WRITE_PRETTY);
        EXPECT_EQ(Ask(request),
                  std::string(reinterpret_cast<const char*>(text.GetData()), text.GetLength()))
            << request;
    }
}

// The store's own refusals reach the client as NoteImportFailure with the reason as a problem.
TEST(RequestImportLimitsTest, QuotaAndLimitBecomeProblems) {
    // Each case sets one limit and exceeds just that one: two images where one resource is
    // allowed, or an image of 1200 * 1024 = 1,228,800 bytes against an allowance of 1 MB.
    struct Case {
        const char16_t* setting;
        uint32_t value;
        std::vector<plex_fixtures::Resource> resources;
        uint32_t stringId;
    } cases[] = {
        {u"MaxResourcesPerNote", 1, {{plex_fixtures::Image(1), "image/png", "a.png"}, {plex_fixtures::Image(2), "image/png", "b.png"}},
         168},
        {u"UploadAllowanceMB", 1, {{plex_fixtures::Image(3, 1200 * 1024), "image/png", "big.png"}}, 151},
    };
    for (const Case& c : cases) {
        CStoreHome home;
        // The limit has to be set before Answer runs, because the import happens inside that call.
        ASSERT_TRUE(g_AppGlobal.Key().SetDWORD(c.value, c.setting, u"Store"));
        plex_fixtures::Note note;
        note.resources = c.resources;
        std::string document = plex_fixtures::Document({note});
        // Whatever stands before the export element is cut off, since a declaration or doctype may
        // not appear inside another element.
        std::string body = document.substr(document.find("<pl-export>"));
        CAppSession session;
        CTestCallback callback;
        CParsed response(Answer(session, &callback, AddNote("", body)));
        EXPECT_EQ(response.Root(), "error");
        EXPECT_EQ(response.Attr(u"code"), "NoteImportFailure");
        EXPECT_EQ(response.Attr(u"details"), "Failed to import note");
        std::vector<std::string> problems;
        for (CXMLNode* node = response.document.GetRoot()->GetFirstChild(); node;
             node = node->GetNext()) {
            if (const CXMLElement* problem = node->AsElement()) {
                std::u16string text;
                problem->GetText(text);
                problems.push_back(Narrow(text));
            }
        }
        // Exactly one problem is expected. Its text is loaded by id and narrowed like the answer,
        // so both sides lose the same characters, if any.
        EXPECT_EQ(problems, std::vector<std::string>{Narrow(LoadAppString(c.stringId))});
    }
}

// A thread already in the other apartment model cannot enter the one requests need.
TEST_F(RequestHandlerTest, ApartmentFailureIsCOMError) {
    std::string answer;
    // An apartment belongs to a thread, so the wrong model is entered on a thread of its own and
    // the test's thread stays as it was. The join must come before answer is read, because the
    // lambda writes it by reference.
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        answer = Ask(R"(<plclipper_request request="get_tags"/>)");
        CoUninitialize();
    }).join();
    EXPECT_EQ(answer, R"(<error code="COMError" details="COM library initialization error"/>)");
}

TEST_F(RequestHandlerTest, ListsAreCachedUntilTheUserChanges) {
    const std::string request = R"(<plclipper_request request="get_tags"/>)";
    std::vector<std::string> first = CParsed(Ask(request)).Names(u"tag");
    // The tag goes straight into the store without the session being told, so the second request
    // must still give the first list.
    AddTag("added-later");
    EXPECT_EQ(CParsed(Ask(request)).Names(u"tag"), first) << "the cached list";
    // The new user has no tags, so an empty list shows that the cached one of the first user was
    // dropped.
    AddAndSignIn(m_store, "second", "second secret");
    EXPECT_EQ(CParsed(Ask(request)).Names(u"tag"), std::vector<std::string>{})
        << "signed in again as the new user, with lists of its own";
}

} // namespace
