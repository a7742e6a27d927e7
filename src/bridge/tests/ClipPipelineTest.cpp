// The clip road against a real note store: intake, sign-in, conversion, import and the
// announcements, stage by stage and through the processing loop.
#include "bridge/ClipPipeline.h"

#include "app/AppGlobal.h"
#include "base/Thread.h"
#include "bridge/tests/StoreFixture.h"
#include "clip/ClipMessageBuilder.h"
#include "clip/ClipperMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// Records what the listener window would have been told.
class CRecordingAnnouncer : public IMainAppAnnouncer {
public:
    // The fields of CImportReport come in another order than these parameters, hence the
    // rearranged initialiser. The lock is needed because the loop test has announcements arriving
    // from a second thread.
    void ReportBaseChanges(const std::u16string& databaseId, const std::vector<uint32_t>& noteIds,
                           const std::vector<uint32_t>& tagIds) override {
        std::lock_guard hold(m_mutex);
        changes.push_back({noteIds, tagIds, databaseId});
    }
    void ShowNotes(const std::u16string& databaseId, const std::vector<uint32_t>& noteIds) override {
        std::lock_guard hold(m_mutex);
        shown.push_back({noteIds, {}, databaseId});
    }
    std::mutex m_mutex;
    std::vector<CImportReport> changes;
    std::vector<CImportReport> shown;
};

// The shade fills the 64 bytes after the 8-byte signature, so different shades give different data
// and therefore different MD5 sums.
std::string Png(uint8_t shade) {
    // Any bytes do for the store; a real PNG header keeps the data honest.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(64, char(shade));
    return bytes;
}

SClipNote ArticleNote(const std::string& title) {
    SClipNote note;
    note.title = title;
    note.sourceUrl = "https://fellnotes.example/weather/";
    // The two src values match the names given to the resources below, which lets the test look
    // for each image in the stored note.
    note.html = "<html><body><h1>" + title +
                "</h1><p>Rain all week.</p><img src=\"a.png\"><p>More.</p><img src=\"b.png\">"
                "</body></html>";
    note.resources.push_back({Png(1), "image/png", "a.png", 4, 4, "a.png"});
    note.resources.push_back({Png(2), "image/png", "b.png", 4, 4, "b.png"});
    return note;
}

std::string Message(const std::vector<SClipNote>& notes, bool askTags = false) {
    CClipMessageBuilder builder;
    SClipOptions options;
    options.askTags = askTags;
    builder.SetOptions(options);
    for (const SClipNote& note : notes) {
        builder.AddNote(note);
    }
    SClipBuildResult built = builder.Build();
    EXPECT_TRUE(built.ok) << built.error;
    return built.text;
}

class ClipPipelineTest : public CStoreFixture {
protected:
    // The result is false for a good clip as well as for a bad message in these tests, so success
    // has to be judged by the store, the announcer and the log.
    bool Process(const std::string& text, uint32_t tag = 1) {
        CClipperMessage message(0, text.data(), uint32_t(text.size()), tag);
        return pipeline.ProcessMessage(message);
    }
    CRecordingAnnouncer announcer;
    // Declared after announcer because it is given that object's address: members are destroyed in
    // reverse order, so the pipeline goes first.
    CClipPipeline pipeline{nullptr, &announcer};
};

TEST_F(ClipPipelineTest, IntakeQueuesOnlyRealData) {
    const char bytes[] = "<x/>";
    struct Case {
        const char* name;
        const void* data;
        uint32_t count;
        bool errorState;
        int expected;
    } cases[] = {
        {"data", bytes, 4, false, 1},
        {"no bytes", bytes, 0, false, 0},
        {"no pointer", nullptr, 4, false, 0},
        {"error state", bytes, 4, true, 0},
    };
    for (const Case& c : cases) {
        // A new pipeline for each case keeps the queue length starting at zero and the error flag
        // from carrying over.
        CClipPipeline intake(nullptr, nullptr);
        if (c.errorState) {
            intake.SetErrorFlag();
        }
        // One expected number serves twice, as Enqueue's result and as the queue length. No loop
        // is running, so nothing takes the message off again.
        EXPECT_EQ(intake.Enqueue(7, c.data, c.count, 0), c.expected) << c.name;
        EXPECT_EQ(intake.GetQueueLength(), size_t(c.expected)) << c.name;
    }
    std::string log = ReadAppLog();
    EXPECT_NE(log.find("Received clipping request with no data"), std::string::npos);
    EXPECT_NE(log.find("Unable to process data due to error state"), std::string::npos);
}

TEST_F(ClipPipelineTest, ClipBecomesNoteWithImagesBoundAndIsAnnounced) {
    EXPECT_FALSE(Process(Message({ArticleNote("Rain on the fell")})));
    std::vector<NoteRecord> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Rain on the fell");
    EXPECT_EQ(notes[0].resourceCount, 2u);
    std::string content = Content(notes[0].id);
    std::vector<NoteResourceRecord> resources;
    ASSERT_EQ(m_store.GetNoteResources(m_user.id, notes[0].id, resources), S_OK);
    ASSERT_EQ(resources.size(), 2u);
    for (const NoteResourceRecord& resource : resources) {
        // The content must name each stored resource by its own hash; as the two images differ,
        // one reference cannot satisfy both checks.
        EXPECT_NE(content.find("hash=\"" + resource.md5 + "\""), std::string::npos)
            << "bound by MD5: " << content;
    }

    ASSERT_EQ(announcer.changes.size(), 1u);
    EXPECT_EQ(announcer.changes[0].noteIds, std::vector<uint32_t>{notes[0].id});
    EXPECT_EQ(announcer.changes[0].databaseId.size(), 38u);
    ASSERT_EQ(announcer.shown.size(), 1u) << "OpenInNewWindow is on by default";
}

TEST_F(ClipPipelineTest, BadMessagesChangeNothingAndAreLogged) {
    std::string good = Message({ArticleNote("Good")});
    struct Case {
        const char* name;
        // A std::string with an explicit length of 5 for the binary case, because its first byte
        // is NUL and a plain C string would end there.
        std::string text;
    } cases[] = {
        {"not XML", "this is no clip"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"wrong root", "<?xml version=\"1.0\"?><notes/>"},
        {"binary", std::string("\0\x01\x02\xff\xfe", 5)},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><x>&b;&b;&b;</x>"},
    };
    // The truncated case is half of a message that is otherwise valid, so only the cut makes it
    // bad. In the entity case "&a;" stands for 10 characters and "&b;" for 100, so the body would
    // expand to 300.
    for (const Case& c : cases) {
        EXPECT_FALSE(Process(c.text)) << c.name;
    }
    // Checked after all the cases, so a note left behind by any one of them fails the test.
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(announcer.changes.empty());
    EXPECT_NE(ReadAppLog().find("conversion failed"), std::string::npos);
}

TEST_F(ClipPipelineTest, LoopTakesMessagesInOrderUntilStopped) {
    pipeline.SetPollInterval(10);
    for (const char* title : {"First clip", "Second clip"}) {
        std::string text = Message({ArticleNote(title)});
        // Both clips are queued before the loop starts, which fixes their order. The text is
        // destroyed at the end of each pass, so the queue must hold its own copy of the bytes.
        ASSERT_EQ(pipeline.Enqueue(0, text.data(), uint32_t(text.size()), 1), 1);
    }
    CThread loop;
    ASSERT_TRUE(loop.Start(
        [](void* param) -> uint32_t {
            static_cast<CClipPipeline*>(param)->RunLoop();
            return 0;
        },
        &pipeline));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // An empty queue is not enough, since a message may have been taken off and still be in work;
    // the note count shows that both imports reached the store.
    while (pipeline.GetQueueLength() != 0 || Notes().size() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pipeline.RequestStop();
    // Waiting for the thread to end before looking at the announcer matters: the second note can
    // be in the store before its announcement has been made.
    ASSERT_TRUE(loop.Wait(30000));
    ASSERT_EQ(Notes().size(), 2u);
    std::lock_guard hold(announcer.m_mutex);
    ASSERT_EQ(announcer.changes.size(), 2u);
    // The first clip queued must have the lower note id, which shows the order of import.
    EXPECT_LT(announcer.changes[0].noteIds[0], announcer.changes[1].noteIds[0]);
}

TEST_F(ClipPipelineTest, AskingForTagsWithoutADialogImportsIntoTheClippingNotebook) {
    // The message asks for tags, but there is no dialog to answer; the clip must still end up as a
    // note.
    EXPECT_FALSE(Process(Message({ArticleNote("Asked")}, true), 0));
    ASSERT_EQ(Notes().size(), 1u);
}

using SignInTest = CTempHome;

TEST_F(SignInTest, WithoutAnyUserNothingSignsIn) {
    CClipPipeline pipeline(nullptr, nullptr);
    // The fixture makes only empty folders and no user, so there is nobody to sign in.
    EXPECT_EQ(pipeline.SignIn(nullptr), nullptr);
    EXPECT_NE(ReadAppLog().find("Could not locate any databases."), std::string::npos);
}

TEST_F(SignInTest, WithoutCachedCredentialsTheDialogIsAskedAndTheNameKept) {
    CNoteStore store;
    ASSERT_EQ(store.Open(GetStoreFolder(), ReadStoreOptions()), S_OK);
    // Unlike AddAndSignIn, this neither remembers the user nor sets "LastLogin", so a user exists
    // without cached credentials.
    ASSERT_EQ(store.AddUser("walker", "secret words", 0), S_OK);
    CClipPipeline pipeline(nullptr, nullptr);
    EXPECT_EQ(pipeline.SignIn(nullptr), nullptr);
    // The text sets this failure apart from the one where no database is found, as both return
    // null.
    EXPECT_NE(ReadAppLog().find("no sign-in dialog can be shown"), std::string::npos);
}

TEST_F(ClipPipelineTest, CachedCredentialsSignInSilently) {
    CClipPipeline quiet(nullptr, nullptr);
    CComPtr<IPennloftApplication> app;
    // Attach takes over the reference that SignIn returns without adding another, so the smart
    // pointer's release balances it.
    app.Attach(quiet.SignIn(nullptr));
    ASSERT_TRUE(app);
    CComBSTR id;
    // Asking for the id shows that the returned object is usable, beyond being non-null.
    EXPECT_EQ(app->get_DatabaseId(&id), S_OK);
}

} // namespace
