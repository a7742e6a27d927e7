// Signalling the main application: payload layouts, the announcements a listener receives,
// finding, launching and checking the listener, and what the user is told when that fails.
#include "app/MainAppLink.h"

#include "AppTestFolders.h"
#include "app/AppGlobal.h"
#include "app/MainAppMessages.h"
#include "app/PennloftAppFinder.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/MessageLoop.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Plays both ends of the link to the main application. A Listener opens the real listener window
// on its own thread and stores what arrives, while the test calls the announcing functions and
// compares the stored bytes. Private session and settings folders keep other windows and registry
// entries out, and a window system that only records takes the place of message boxes. For
// launching, this test program starts itself again and runs the disabled test at the end as the
// other process.
const std::u16string kDatabase = u"{01234567-89ab-cdef-0123-456789ABCDEF}";

// A private session folder for the test, so listener windows of parallel tests never meet.
class SessionFolder {
public:
    explicit SessionFolder(const std::filesystem::path& root) {
        std::filesystem::path run = root / "run";
        std::filesystem::create_directories(run);
        // The XDG rules want the runtime folder to be accessible to its owner alone.
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        const char* old = getenv("XDG_RUNTIME_DIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        m_old = old ? old : "";
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    ~SessionFolder() { setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// Records the message boxes the user would see.
class MessageBoxes : public CWindowSystem {
public:
    // Takes over the program's message boxes for its lifetime. The destructor sets null and not an
    // earlier window system, so only one instance can be in use at a time.
    MessageBoxes() { g_AppGlobal.SetWindowSystem(this); }
    ~MessageBoxes() override { g_AppGlobal.SetWindowSystem(nullptr); }
    int MessageBox(HWND, const std::u16string& text, const std::u16string&, uint32_t) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_texts.push_back(text);
        // Answers at once as if OK had been pressed, so no test waits for a user.
        return IDOK;
    }
    std::vector<std::u16string> Texts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::u16string> m_texts;
};

// One message as it arrived. For anything but WM_COPYDATA, dwData stays 0 and data empty. lParam
// is not kept, because what it points to is valid only while the message is being handled.
struct Received {
    uint32_t msg;
    WPARAM wParam;
    uintptr_t dwData;
    std::vector<uint8_t> data;
};

// A listener window on a thread of its own that records what it receives.
class Listener : public IWindowProcedure {
public:
    explicit Listener(LRESULT checkAnswer = 1) : m_checkAnswer(checkAnswer) {
        std::atomic<bool> ready{false};
        // The loop and the window are made on the thread that will serve them. The constructor
        // waits for ready, which is set after m_loop and m_window, so both can be read once it
        // returns. The flag is a local of the constructor, so the thread must not touch it after
        // setting it.
        m_thread = std::thread([&] {
            CMessageLoop loop;
            m_loop = &loop;
            m_window = CreateMessageWindow(kListenerWindowClass, this, &loop);
            ready = true;
            // If the window could not be made, the thread ends here and Window() stays null, which
            // tests check first.
            if (m_window) {
                loop.Run();
                DestroyWindow(m_window);
            }
        });
        while (!ready)
            usleep(1000);
    }
    ~Listener() {
        // Without a window the thread has already left, and the loop on its stack is gone with it,
        // so only a join remains.
        if (m_window)
            m_loop->Quit(0);
        m_thread.join();
    }
    // Runs on the listener's thread while the test reads from its own, hence the lock. Only the
    // readiness question gets the configurable answer; other messages get 1.
    LRESULT WindowProc(HWND, uint32_t msg, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard<std::mutex> guard(m_lock);
        Received r{msg, wParam, 0, {}};
        if (msg == WM_COPYDATA) {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            r.dwData = cds->dwData;
            const auto* p = static_cast<const uint8_t*>(cds->lpData);
            // The bytes belong to the sender and must be copied before this call returns.
            r.data.assign(p, p + cds->cbData);
        }
        m_received.push_back(std::move(r));
        return msg == g_msgCheckListener ? m_checkAnswer : 1;
    }
    // Leaves out other messages, such as readiness questions, so that tests count announcements
    // alone. The result is a copy and needs no lock afterwards.
    std::vector<Received> Copies() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Received> out;
        for (const Received& r : m_received)
            if (r.msg == WM_COPYDATA)
                out.push_back(r);
        return out;
    }
    HWND Window() const { return m_window; }

private:
    LRESULT m_checkAnswer;
    std::mutex m_lock;
    std::vector<Received> m_received;
    CMessageLoop* m_loop = nullptr;
    HWND m_window = nullptr;
    std::thread m_thread;
};

// Creates the key if needed; a null name writes its default value. The function returns void
// because the ASSERT macros leave with a plain return. A failure here ends this helper, not the
// calling test.
void SetString(HKEY root, const std::u16string& key, const char16_t* name,
               const std::u16string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    auto bytes = RegStringBytes(value);
    ASSERT_EQ(RegSetValueEx(h, name, REG_SZ, bytes.data(), uint32_t(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(h);
}

// Makes one UTF-16 unit of each byte, which is right for ASCII text only.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The member order matters: the session folder is made inside the root of m_folders, and
// destruction in reverse order restores its variable before that root is deleted.
class MainAppLinkTest : public ::testing::Test {
protected:
    CTestFolders m_folders;
    SessionFolder m_session{m_folders.Root()};
    MessageBoxes m_boxes;
};

} // namespace

TEST(MainAppPayload, Layouts) {
    std::vector<uint8_t> payload;
    ASSERT_TRUE(BuildShowNotesPayload(kDatabase, {7, 0x01020304}, payload));
    // The first three groups of the GUID are stored low byte first, so 01234567 becomes 67 45 23
    // 01, and the last eight bytes stay in written order. Then come the count 2 and the ids, each
    // 32 bits, low byte first: 16 + 4 + 8 = 28 bytes.
    const std::vector<uint8_t> expected = {
        0x67, 0x45, 0x23, 0x01, 0xab, 0x89, 0xef, 0xcd, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
        0xcd, 0xef, 2, 0, 0, 0, 7, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(payload, expected);
    MainAppPayload parsed;
    ASSERT_TRUE(ParseShowNotesPayload(payload.data(), uint32_t(payload.size()), parsed));
    EXPECT_EQ(parsed.ids, (std::vector<uint32_t>{7, 0x01020304}));
    EXPECT_FALSE(ParseShowNotesPayload(payload.data(), uint32_t(payload.size() - 1), parsed));

    ASSERT_TRUE(BuildBaseChangesPayload(kBaseChangeNotes, kDatabase, {1, 2, 3}, payload));
    // The kind comes first here: 4 + 16 + 4 + 3 * 4 = 36.
    EXPECT_EQ(payload.size(), 36u);
    ASSERT_TRUE(ParseBaseChangesPayload(payload.data(), uint32_t(payload.size()), parsed));
    EXPECT_EQ(parsed.kind, 13u);
    EXPECT_EQ(parsed.ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(parsed.database, parsed.database + 16),
              std::vector<uint8_t>(expected.begin(), expected.begin() + 16));
    // The size must match the count exactly, so one byte too many is refused like one too few. 10
    // bytes do not even hold the 24 before the ids.
    payload.push_back(0);
    EXPECT_FALSE(ParseBaseChangesPayload(payload.data(), uint32_t(payload.size()), parsed));
    EXPECT_FALSE(ParseBaseChangesPayload(payload.data(), 10, parsed));

    // Empty, without braces, with a digit that is not hexadecimal, and with the right length but
    // misplaced dashes. A failed build also empties the payload left from the calls above.
    for (const char16_t* bad : {u"", u"01234567-89ab-cdef-0123-456789abcdef",
                                u"{01234567-89ab-cdef-0123-456789abcdeg}",
                                u"{0123456789ab-cdef-0123-456789abcdef-}"}) {
        EXPECT_FALSE(BuildShowNotesPayload(bad, {1}, payload));
        EXPECT_TRUE(payload.empty());
    }
}

TEST_F(MainAppLinkTest, ListenerReceivesTheAnnouncements) {
    Listener listener;
    ASSERT_NE(listener.Window(), nullptr);
    HWND from = NumberToHandle(0x1234);
    ShowNotes(from, kDatabase, {5, 6});
    // An empty list sends no message, so this gives one announcement, and the next call gives two,
    // notes before tags.
    ReportBaseChanges(from, kDatabase, {1, 2, 3}, {});
    ReportBaseChanges(from, kDatabase, {4}, {9, 10});
    // Text that is no GUID sends nothing and shows no message box.
    ShowNotes(from, u"not a guid", {5});
    ReportBaseChanges(from, u"not a guid", {1}, {2});
    ShowNotesOnClick(from, kDatabase, {});
    ShowNotesOnClick(from, kDatabase, {8});

    struct Expect {
        uint32_t format;
        size_t size;
        uint32_t kind; // first four bytes of a base-changes payload
    };
    const Expect expected[] = {{g_cfShowNotes, 28, 0},
                               {g_cfReportBaseChanges, 36, kBaseChangeNotes},
                               {g_cfReportBaseChanges, 28, kBaseChangeNotes},
                               {g_cfReportBaseChanges, 32, kBaseChangeTags},
                               {g_cfShowNotes, 24, 0}};
    // Read without waiting, so the test needs the calls above to return only after the listener
    // has handled their messages.
    auto copies = listener.Copies();
    ASSERT_EQ(copies.size(), std::size(expected));
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(copies[i].dwData, expected[i].format);
        EXPECT_EQ(copies[i].data.size(), expected[i].size);
        EXPECT_EQ(copies[i].wParam, 0x1234u);
        if (expected[i].kind) {
            // The lowest byte of the kind comes first, which is enough for kinds below 256.
            EXPECT_EQ(copies[i].data[0], expected[i].kind);
        }
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(MainAppLinkTest, WithoutListenerOrProgram) {
    // Base changes launch nothing; showing notes tells the user the program is missing.
    ReportBaseChanges(nullptr, kDatabase, {1}, {2});
    EXPECT_EQ(FindOrLaunchMainApp(), nullptr);
    ShowNotes(nullptr, kDatabase, {1});
    auto texts = m_boxes.Texts();
    // One box comes from the direct search and one from ShowNotes.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"Could not locate Pennloft application.");
}

TEST_F(MainAppLinkTest, ListenerThatIsNotReady) {
    // Answers 0 to the readiness question, which counts as not ready.
    Listener listener(0);
    // Asked four times a second apart, then the user is told, and the window still returned.
    EXPECT_EQ(FindOrLaunchMainApp(), listener.Window());
    auto texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"Pennloft is not ready. Please try again later.");
}

TEST_F(MainAppLinkTest, FindExeCandidates) {
    const std::u16string name = u"pennloft-test-program";
    std::filesystem::path dir = m_folders.Root() / "install";
    std::filesystem::create_directories(dir);
    std::filesystem::path program = dir / "pennloft-test-program";
    std::ofstream(program) << "#!/bin/sh\n";
    std::u16string path;
    // The program file exists, but with nothing registered about it the search must fail.
    EXPECT_FALSE(CPennloftAppFinder::FindExe(kPennloftUninstallKey, path, name.c_str()));

    SetString(HKEY_CURRENT_USER, kPennloftUninstallKey, u"InstallLocation", Widen(dir.string()));
    ASSERT_TRUE(CPennloftAppFinder::FindExe(kPennloftUninstallKey, path, name.c_str()));
    EXPECT_EQ(path, Widen(program.string()));

    // An App Paths entry naming an existing file comes first; one naming a folder does not count.
    const std::u16string appPaths =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name;
    // The entry names a folder, so the search goes on to the install location set before.
    SetString(HKEY_CURRENT_USER, appPaths, nullptr, Widen(m_folders.Root().string()));
    ASSERT_TRUE(CPennloftAppFinder::FindExe(kPennloftUninstallKey, path, name.c_str()));
    EXPECT_EQ(path, Widen(program.string()));
    std::filesystem::path other = m_folders.Root() / "elsewhere";
    std::ofstream(other) << "x";
    // The path registered here is returned as it stands, although its file name differs from the
    // one asked for.
    SetString(HKEY_CURRENT_USER, appPaths, nullptr, Widen(other.string()));
    ASSERT_TRUE(CPennloftAppFinder::FindExe(kPennloftUninstallKey, path, name.c_str()));
    EXPECT_EQ(path, Widen(other.string()));
}

TEST_F(MainAppLinkTest, ExecExeLaunchesAndWaitsForTheWindow) {
    // This test program, started again, runs the listener below in a process of its own.
    std::u16string self = Widen(GetModulePath());
    // Both switches are needed: the filter picks the one test, and without the first it would be
    // skipped as disabled.
    HWND window = CPennloftAppFinder::ExecExe(
        self, u"--gtest_also_run_disabled_tests --gtest_filter=MainAppLinkProcess.DISABLED_Listener",
        SW_SHOWNORMAL, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CheckListener(window));
    // Closing the window ends the other process, so it does not stay behind after this test.
    EXPECT_TRUE(SendMessageTimeout(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 20000, nullptr));

    struct Case {
        const char* name;
        std::u16string path;
        uint32_t error;
    };
    // The first program starts but ends without opening a window; the second cannot be started at
    // all. The error code tells the two apart.
    const Case cases[] = {{"no window comes", u"/bin/true", ERROR_NOT_READY},
                          {"no such program", u"/nonexistent/pennloft", ERROR_FILE_NOT_FOUND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CPennloftAppFinder::ExecExe(c.path, u"", SW_SHOWNORMAL, 100), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Run only as the launched program of the test above.
TEST(MainAppLinkProcess, DISABLED_Listener) {
    struct Procedure : IWindowProcedure {
        CMessageLoop* loop;
        // The answer 1 also serves the readiness question, so CheckListener succeeds in the
        // launching test. WM_CLOSE destroys the window and then stops the loop, which lets this
        // process end.
        LRESULT WindowProc(HWND w, uint32_t msg, WPARAM, LPARAM) override {
            if (msg == WM_CLOSE) {
                DestroyWindow(w);
                loop->Quit(0);
            }
            return 1;
        }
    } procedure;
    CMessageLoop loop;
    procedure.loop = &loop;
    ASSERT_NE(CreateMessageWindow(kListenerWindowClass, &procedure, &loop), nullptr);
    // Never outlives a test that failed to close it.
    loop.SetTimer(1, 60000, [&] { loop.Quit(1); });
    loop.Run();
}
