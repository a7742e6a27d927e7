// The service as a process: start-up checks and exit codes, the autostart entry, the main
// window's messages, a clip from the client to a note with its images, the announcements the
// main application's listener receives, and the end of the session in the middle of a clip.
#include "ClipperMain.h"
#include "MainDlg.h"
#include "TestProcess.h"
#include "Shell.h"

#include "bridge/tests/StoreFixture.h"
#include "clip/ClipMessageBuilder.h"
#include "app/AppGlobal.h"
#include "platform/LastError.h"
#include "platform/NamedPipe.h"
#include "platform/WindowMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <thread>

// Starts the service as a child process in the test's own folders and judges it from outside: by
// exit codes, log, autostart files, stored notes and answers to messages and pipe requests. A
// typical test writes its settings first, starts the child, waits until its window can be found,
// acts on it, and ends it with SIGTERM or WM_CLOSE. The answer to a clip says only that it was
// queued, so the tests poll the store or the log for the outcome. The language and path functions
// are called directly, without a process.
extern char** environ;

namespace {

using testproc::Bin;
using testproc::CChild;
using testproc::ReadWhole;
using testproc::WaitFor;

// Polls because the child needs time to create its window. The result is null when the wait runs
// out, so callers check it before they go on.
HWND ClipperWindow() {
    HWND window = nullptr;
    WaitFor([&] { return (window = FindWindow(kClipperWindowClass, nullptr)) != nullptr; });
    return window;
}

// A failed assertion leaves only this function, not the test that called it. Call it before the
// child starts, so that the setting is there from the beginning.
void SetFlag(const char16_t* name, const char16_t* subKey, uint32_t value) {
    ASSERT_TRUE(g_AppGlobal.Key().SetDWORD(value, name, subKey));
}

// The log the service process wrote into the test's folders (every file of it, today's last).
std::string ServiceLog() {
    std::string text;
    // While the log folder does not exist yet, the error code makes the loop run zero times
    // instead of throwing. That lets WaitFor call this function before the service has logged
    // anything.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             CTempHome::Root() + "/data/Pennloft/Pennloft4/Logs", ignored)) {
        text += ReadWhole(entry.path().string());
    }
    return text;
}

// Lets a test take another route, or skip a check, when a companion program is not in the build
// folder.
bool HasTool(const std::string& tool) {
    return access(Bin(tool).c_str(), X_OK) == 0;
}

// Sends the clip the way a client does and waits up to 30 seconds for the answer. -1 means that no
// answer came; the tests expect 1 for a clip taken into the queue, which says nothing about its
// conversion.
LRESULT SendClip(HWND window, const std::string& text, uint32_t tag = 1) {
    // The structure only points at the text, which has to stay alive until the send returns. The
    // size leaves out the terminating zero.
    COPYDATASTRUCT data{tag, uint32_t(text.size()), text.data()};
    LRESULT answer = -1;
    if (!SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG, 30000, &answer)) {
        return -1;
    }
    return answer;
}

// The example article with its two pictures, as a client would send it.
std::string ExampleClip() {
    const std::string folder = std::string(PL_SOURCE_DIR) + "/examples/article/";
    SClipNote note;
    note.title = "A Year of Rain";
    note.sourceUrl = "https://fellnotes.example/weather/harrow-fell/";
    note.html = ReadWhole(folder + "index.html");
    for (const char* image : {"hillside-at-dawn.png", "rainfall-by-month.png"}) {
        note.resources.push_back({ReadWhole(folder + image), "image/png", image, 480, 270, image});
    }
    CClipMessageBuilder builder;
    builder.AddNote(note);
    SClipBuildResult built = builder.Build();
    // An EXPECT, because the fatal ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(built.ok) << built.error;
    return built.text;
}

TEST(ClipperShellTest, LanguagesAndModulePaths) {
    // "../x" comes out empty because the cut at the first dot leaves nothing, so this row does not
    // reach the check of single characters.
    struct Case {
        const char* locale;
        std::u16string language;
    } cases[] = {
        {"de_DE.UTF-8", u"de-DE"}, {"fr_CA@euro", u"fr-CA"}, {"pt", u"pt"},
        {"C", u""},                {"POSIX", u""},           {"", u""},
        {"../x", u""},             {"en_US.UTF-8", u"en-US"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocaleToLanguage(c.locale), c.language) << c.locale;
    }
    // Mixed case shows that the comparison ignores it; the empty string stands for no language
    // chosen.
    for (const char16_t* builtIn : {u"", u"english", u"EN-us"}) {
        EXPECT_TRUE(IsBuiltInLanguage(builtIn));
    }
    EXPECT_FALSE(IsBuiltInLanguage(u"de-DE"));
    EXPECT_EQ(LanguageModulePath("/opt/pl/bin/plclipper", u"de-DE"),
              "/opt/pl/bin/Intl/plclipper.de-DE.so");
    // The executable's own extension is dropped before the language is added, so "clipper.bin"
    // looks for "clipper.fr.so".
    EXPECT_EQ(LanguageModulePath("/opt/pl/clipper.bin", u"fr"), "/opt/pl/Intl/clipper.fr.so");
    // In the file this reads \\$x\\" for $x": one backslash from the quoting, doubled by the
    // string level. The space needs no escape inside the quotes.
    EXPECT_NE(AutostartEntryText("/home/a b/$x\"y").find("Exec=\"/home/a b/\\\\$x\\\\\"y\"\n"),
              std::string::npos)
        << AutostartEntryText("/home/a b/$x\"y");
}

// The service starts the main application when an announcement finds none; that process lives
// on in the test's folders after the test, so it is ended with the test.
class ClipperProcessTest : public CStoreFixture {
protected:
    // The process that owns the listener window is looked up and ended before the fixture's own
    // teardown. An id of 0 means that none was found, and the test's own id is left out so that it
    // cannot signal itself.
    void TearDown() override {
        if (HWND listener = FindWindow(u"PLListenerWindow", nullptr)) {
            uint32_t processId = 0;
            GetWindowThreadProcessId(listener, &processId);
            if (processId != 0 && processId != uint32_t(getpid())) {
                kill(pid_t(processId), SIGTERM);
            }
        }
        CStoreFixture::TearDown();
    }
};

TEST_F(ClipperProcessTest, DisabledEndsAtOnceWithZero) {
    SetFlag(u"Disabled", u"PlClipper", 1);
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
    EXPECT_NE(ServiceLog().find("PennloftClipper is disabled: exiting"), std::string::npos);
    // The missing entry shows that the disabled check ends the start-up before PutAutostartEntry
    // has written anything.
    EXPECT_FALSE(std::filesystem::exists(Root() + "/config/autostart/plclipper.desktop"));
}

TEST_F(ClipperProcessTest, SingleInstancePingAutostartAndClose) {
    std::filesystem::create_directories(Root() + "/config/autostart");
    // Has to be a regular file, since PutAutostartEntry leaves anything else of this name alone.
    std::ofstream(Root() + "/config/autostart/Pennloft Clipper.desktop") << "[Desktop Entry]\n";
    CChild first({Bin("plclipper")}, Root() + "/first.txt");
    // Waiting for the first window makes sure that the second process meets a running instance,
    // not one still starting.
    HWND window = ClipperWindow();
    ASSERT_NE(window, nullptr) << first.Output();

    CChild second({Bin("plclipper")}, Root() + "/second.txt");
    EXPECT_EQ(second.Wait(60000), kExitAlreadyRunning);

    LRESULT answer = 0;
    // A synchronous call, so an answer within three seconds also proves that the message loop is
    // being served.
    ASSERT_TRUE(SendMessageTimeout(window, RegisterWindowMessage(u"PLCLIPPER_PING"), 0, 0,
                                   SMTO_ABORTIFHUNG, 3000, &answer));
    EXPECT_EQ(answer, kPingAnswer);

    // Checked without polling: the test relies on the entry having been dealt with by the time the
    // ping is answered.
    EXPECT_FALSE(std::filesystem::exists(Root() + "/config/autostart/Pennloft Clipper.desktop"));
    std::string entry = ReadWhole(Root() + "/config/autostart/plclipper.desktop");
    // Compares with the plain path, which holds as long as the build folder has none of the
    // characters that AutostartEntryText escapes.
    EXPECT_NE(entry.find("Exec=\"" + Bin("plclipper") + "\""), std::string::npos) << entry;

    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(first.Wait(60000), kExitNormal) << first.Output();
    std::string log = ServiceLog();
    EXPECT_NE(log.find("Another PennloftClipper instance is already running"), std::string::npos);

    // Made once: the next start leaves the entry alone even when it is gone.
    std::filesystem::remove(Root() + "/config/autostart/plclipper.desktop");
    // The flag recorded by the first run makes PutAutostartEntry return at once. This run ends by
    // SIGTERM, where the first was closed by a window message; both have to give the normal exit
    // code.
    CChild again({Bin("plclipper")}, Root() + "/again.txt");
    ASSERT_NE(ClipperWindow(), nullptr);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), kExitNormal);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/config/autostart/plclipper.desktop"));
}

TEST_F(ClipperProcessTest, ClipFromTheClientBecomesANoteAndIsAnnounced) {
    SetFlag(u"ShowNotifications", u"PlClipper", 0);
    SetFlag(u"OpenInNewWindow", u"PlClipper", 0);
    std::unique_ptr<CChild> listener;
    if (HasTool("pennloft")) {
        listener = std::make_unique<CChild>(std::vector<std::string>{Bin("pennloft"), "serve"},
                                            Root() + "/serve.txt");
        // The listener has to be up before the clip is announced; otherwise the service would
        // start a main application of its own, whose output this test does not capture.
        ASSERT_TRUE(WaitFor([] { return FindWindow(u"PLListenerWindow", nullptr) != nullptr; }));
    }
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    HWND window = ClipperWindow();
    ASSERT_NE(window, nullptr);

    const std::string example = std::string(PL_SOURCE_DIR) + "/examples/article/";
    // With the client built, the clip takes the whole way through the command line; without it,
    // the same article and pictures are sent straight to the window.
    if (HasTool("plclip")) {
        EXPECT_EQ(std::system(("'" + Bin("plclip") + "' page '" + example + "index.html' " +
                               "--title 'A Year of Rain' --source-url " +
                               "https://fellnotes.example/weather/harrow-fell/ " +
                               "--image hillside-at-dawn.png='" + example +
                               "hillside-at-dawn.png' --image rainfall-by-month.png='" + example +
                               "rainfall-by-month.png' --tag 1 > '" + Root() +
                               "/plclip.txt' 2>&1")
                                  .c_str()),
                  0)
            << ReadWhole(Root() + "/plclip.txt");
    } else {
        EXPECT_EQ(SendClip(window, ExampleClip()), 1);
    }
    std::vector<NoteRecord> notes;
    // The note is stored some time after the send has returned, so the store is polled; the last
    // list read stays in notes for the checks below.
    ASSERT_TRUE(WaitFor([&] { return !(notes = Notes()).empty(); })) << ServiceLog();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "A Year of Rain");
    EXPECT_EQ(notes[0].resourceCount, 2u) << "both images bound";
    std::string content = Content(notes[0].id);
    // A rough check that the page's markup survived the conversion and was not reduced to plain
    // text.
    EXPECT_EQ(std::count(content.begin(), content.end(), '<') > 10, true);
    EXPECT_EQ(content.find("<script"), std::string::npos) << content;
    EXPECT_NE(content.find("pl-media"), std::string::npos) << content;
    if (listener) {
        // The note's id in the listener's output is the sign that the announcement arrived. It
        // comes from another process, hence the polling.
        std::string id = std::to_string(notes[0].id);
        EXPECT_TRUE(WaitFor([&] { return listener->Output().find(id) != std::string::npos; }))
            << listener->Output();
    }
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
    if (listener) {
        listener->Signal(SIGTERM);
        listener->Wait(60000);
    }
}

TEST_F(ClipperProcessTest, MalformedClipChangesNothingAndIsLogged) {
    SetFlag(u"ShowNotifications", u"PlClipper", 0);
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    ASSERT_NE(ClipperWindow(), nullptr);
    std::string good = ExampleClip();
    // Three kinds of damage: markup that breaks off, the first third of a good clip, and 4096
    // bytes of a value that never occurs in UTF-8.
    for (const std::string& bad : {std::string("<?xml version=\"1.0\"?><clip><broken"),
                                   good.substr(0, good.size() / 3), std::string(4096, '\xff')}) {
        EXPECT_EQ(SendClip(ClipperWindow(), bad), 1) << "queued, then refused by the converter";
    }
    ASSERT_TRUE(WaitFor([] {
        return ServiceLog().find("conversion failed") != std::string::npos;
    })) << ServiceLog();
    // The wait above ends with the first logged failure. The pause gives the other two clips time,
    // since there is no event to wait for when the point is that no note appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Notes().empty());
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
}

TEST_F(ClipperProcessTest, EndOfSessionInTheMiddleOfAClipEndsCleanly) {
    SetFlag(u"ShowNotifications", u"PlClipper", 0);
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    HWND window = ClipperWindow();
    ASSERT_NE(window, nullptr);
    SClipNote note;
    note.title = "Long page";
    // Grows the page to at least 300 KB, a little over six thousand paragraphs, so that its
    // conversion takes a while.
    for (int i = 0; note.html.size() < 300 * 1024; ++i) {
        note.html += "<p>Line " + std::to_string(i) + " of a long page, <b>bold</b> text.</p>";
    }
    CClipMessageBuilder builder;
    builder.AddNote(note);
    SClipBuildResult built = builder.Build();
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(SendClip(window, built.text), 1);
    // Long enough for the service to take up the clip, and meant to be too short for it to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal) << clipper.Output();
    // Timing decides whether the note was completed, so both none and one are right; more than one
    // would mean that the clip was stored twice.
    EXPECT_LE(Notes().size(), 1u) << "the clip in hand is finished or not started";
    EXPECT_NE(ServiceLog().find("End of session"), std::string::npos);
}

TEST_F(ClipperProcessTest, RequestsOverTheRealPipe) {
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    ASSERT_NE(ClipperWindow(), nullptr);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The window can exist before the pipe does, so the opening is tried again until it succeeds
    // or the wait runs out.
    ASSERT_TRUE(WaitFor([&] {
        return (pipe = OpenNamedPipe(u"\\\\.\\pipe\\plclipper_pipe0", 5000)) !=
               INVALID_HANDLE_VALUE;
    }));
    struct Case {
        const char* request;
        const char* expected;
    } cases[] = {
        {R"(<plclipper_request request="get_version"/>)", "version=\""},
        {R"(<plclipper_request request="get_notebooks"/>)", "<notebook name=\"Clippings\""},
        {R"(<foo/>)", "MissingTag"},
        {R"(<plclipper_request request="get_tags" mask="nothing-like-this"/>)",
         "<plclipper_response mask="},
    };
    // All requests share one connection, so the error answer to the wrong root element must not
    // end it: the request after it still expects a reply.
    for (const Case& c : cases) {
        uint32_t written = 0;
        ASSERT_TRUE(WriteFile(pipe, c.request, uint32_t(strlen(c.request)), &written));
        std::string response;
        char chunk[4096];
        uint32_t read = 0;
        // A message longer than the buffer makes ReadFile fail with ERROR_MORE_DATA after filling
        // it. An answer of 10,000 bytes takes two such reads of 4096, and the successful one that
        // ends the loop brings the last 1808, appended below.
        while (!ReadFile(pipe, chunk, sizeof(chunk), &read) && GetLastError() == ERROR_MORE_DATA) {
            response.append(chunk, read);
        }
        response.append(chunk, read);
        EXPECT_NE(response.find(c.expected), std::string::npos) << c.request << ": " << response;
    }
    CloseHandle(pipe);
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
}

} // namespace
