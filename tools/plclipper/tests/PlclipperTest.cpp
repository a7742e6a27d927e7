// The service as a process: start-up checks and exit codes, the autostart entry, the main
// window's messages, a clip from the client to a note with its images, the announcements the
// main application's listener receives, and the end of the session in the middle of a clip.
#include "Announcer.h"
#include "ClipperMain.h"
#include "MainDlg.h"
#include "Shell.h"

#include "bridge/tests/StoreFixture.h"
#include "clip/ClipMessageBuilder.h"
#include "platform/WindowMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::string Bin(const std::string& tool) {
    return std::string(PL_BINARY_DIR) + "/bin/" + tool;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process with its output in a file.
class CChild {
public:
    CChild(const std::vector<std::string>& args, const std::string& output) : m_output(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CChild() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            Wait(30000);
        }
    }
    // The exit code, -1 when it did not end within the time (or ended by a signal).
    int Wait(int milliseconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!m_ended) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_code;
    }
    void Signal(int signal) { kill(m_pid, signal); }
    std::string Output() const { return ReadFile(m_output); }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_code = -1;
    std::string m_output;
};

bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

HWND ClipperWindow() {
    HWND window = nullptr;
    WaitFor([&] { return (window = FindWindow(kClipperWindowClass, nullptr)) != nullptr; });
    return window;
}

void SetFlag(const char* name, const char* subKey, int value) {
    std::string command = "'" + Bin("plreg") + "' add 'HKCU\\Software\\Pennloft\\Pennloft5" +
                          (subKey ? std::string("\\") + subKey : std::string()) + "' /v " + name +
                          " /t REG_DWORD /d " + std::to_string(value) + " /f >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(ClipperShellTest, LanguagesAndModulePaths) {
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
    for (const char16_t* builtIn : {u"", u"english", u"EN-us"}) {
        EXPECT_TRUE(IsBuiltInLanguage(builtIn));
    }
    EXPECT_FALSE(IsBuiltInLanguage(u"de-DE"));
    EXPECT_EQ(LanguageModulePath("/opt/pl/bin/plclipper", u"de-DE"),
              "/opt/pl/bin/Intl/plclipper.de-DE.so");
    EXPECT_EQ(LanguageModulePath("/opt/pl/clipper.bin", u"fr"), "/opt/pl/Intl/clipper.fr.so");
    EXPECT_NE(AutostartEntryText("/home/a b/$x\"y").find("Exec=\"/home/a b/\\\\$x\\\\\"y\"\n"),
              std::string::npos)
        << AutostartEntryText("/home/a b/$x\"y");
}

TEST(AnnouncerTest, PayloadLayouts) {
    const std::u16string db = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
    const std::string guid("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF",
                           16);
    std::string show = ShowNotesPayload(db, {7, 8});
    ASSERT_EQ(show.size(), 28u);
    EXPECT_EQ(show.substr(0, 16), guid);
    EXPECT_EQ(show.substr(16), std::string("\x02\0\0\0\x07\0\0\0\x08\0\0\0", 12));
    std::string changes = BaseChangesPayload(13, db, {1, 2, 3});
    ASSERT_EQ(changes.size(), 36u);
    EXPECT_EQ(changes.substr(0, 4), std::string("\x0D\0\0\0", 4));
    EXPECT_EQ(changes.substr(4, 16), guid);
    for (const char16_t* bad : {u"", u"00112233-4455-6677-8899-AABBCCDDEEFF",
                                u"{00112233-4455-6677-8899-AABBCCDDEEFG}",
                                u"{0011223344556677-8899-AABBCCDDEEFF--}"}) {
        EXPECT_TRUE(ShowNotesPayload(bad, {1}).empty());
        EXPECT_TRUE(BaseChangesPayload(4, bad, {1}).empty());
    }
}

using ClipperProcessTest = CStoreFixture;

TEST_F(ClipperProcessTest, DisabledEndsAtOnceWithZero) {
    SetFlag("Disabled", "PlClipper", 1);
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
    EXPECT_NE(ReadAppLog().find("PennloftClipper is disabled: exiting"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/config/autostart/plclipper.desktop"));
}

TEST_F(ClipperProcessTest, SingleInstancePingAutostartAndClose) {
    std::filesystem::create_directories(Root() + "/config/autostart");
    std::ofstream(Root() + "/config/autostart/Pennloft Clipper.desktop") << "[Desktop Entry]\n";
    CChild first({Bin("plclipper")}, Root() + "/first.txt");
    HWND window = ClipperWindow();
    ASSERT_NE(window, nullptr) << first.Output();

    CChild second({Bin("plclipper")}, Root() + "/second.txt");
    EXPECT_EQ(second.Wait(60000), kExitAlreadyRunning);

    LRESULT answer = 0;
    ASSERT_TRUE(SendMessageTimeout(window, RegisterWindowMessage(u"PLCLIPPER_PING"), 0, 0,
                                   SMTO_ABORTIFHUNG, 3000, &answer));
    EXPECT_EQ(answer, kPingAnswer);

    EXPECT_FALSE(std::filesystem::exists(Root() + "/config/autostart/Pennloft Clipper.desktop"));
    std::string entry = ReadFile(Root() + "/config/autostart/plclipper.desktop");
    EXPECT_NE(entry.find("Exec=\"" + Bin("plclipper") + "\""), std::string::npos) << entry;

    ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(first.Wait(60000), kExitNormal) << first.Output();
    std::string log = ReadAppLog();
    EXPECT_NE(log.find("Another PennloftClipper instance is already running"), std::string::npos);

    // Made once: the next start leaves the entry alone even when it is gone.
    std::filesystem::remove(Root() + "/config/autostart/plclipper.desktop");
    CChild again({Bin("plclipper")}, Root() + "/again.txt");
    ASSERT_NE(ClipperWindow(), nullptr);
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), kExitNormal);
    EXPECT_FALSE(std::filesystem::exists(Root() + "/config/autostart/plclipper.desktop"));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(ClipperProcessTest, ClipFromTheClientBecomesANoteAndIsAnnounced) {
    SetFlag("ShowNotifications", "PlClipper", 0);
    CChild listener({Bin("pennloft"), "serve"}, Root() + "/serve.txt");
    ASSERT_TRUE(WaitFor([] { return FindWindow(u"PLListenerWindow", nullptr) != nullptr; }));
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    ASSERT_NE(ClipperWindow(), nullptr);

    const std::string example = std::string(PL_SOURCE_DIR) + "/examples/article/";
    std::string output;
    ASSERT_EQ(std::system(("'" + Bin("plclip") + "' page '" + example + "index.html' --title " +
                           "'A Year of Rain' --source-url https://fellnotes.example/weather/ " +
                           "--image hillside-at-dawn.png='" + example + "hillside-at-dawn.png' " +
                           "--image rainfall-by-month.png='" + example +
                           "rainfall-by-month.png' > '" + Root() + "/plclip.txt' 2>&1")
                              .c_str()),
              0)
        << ReadFile(Root() + "/plclip.txt");
    std::vector<std::string> notes;
    ASSERT_TRUE(WaitFor([&] {
        Pennloft({"note", "list"}, {}, &output);
        notes = Lines(output);
        return !notes.empty();
    })) << ReadAppLog();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("A Year of Rain"), std::string::npos) << notes[0];
    EXPECT_EQ(notes[0].substr(notes[0].rfind('\t') + 1), "2") << "both images bound: " << notes[0];
    std::string id = notes[0].substr(0, notes[0].find('\t'));
    ASSERT_TRUE(WaitFor([&] { return listener.Output().find(id) != std::string::npos; }))
        << listener.Output();

    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
    listener.Signal(SIGTERM);
    listener.Wait(60000);
}

TEST_F(ClipperProcessTest, MalformedClipChangesNothingAndIsLogged) {
    SetFlag("ShowNotifications", "PlClipper", 0);
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    ASSERT_NE(ClipperWindow(), nullptr);
    std::ofstream(Root() + "/bad.xml") << "<?xml version=\"1.0\"?><clip><broken";
    EXPECT_EQ(std::system(("'" + Bin("plclip") + "' send --tag 1 '" + Root() + "/bad.xml' > '" +
                           Root() + "/send.txt' 2>&1")
                              .c_str()),
              0)
        << ReadFile(Root() + "/send.txt");
    ASSERT_TRUE(WaitFor([] {
        return ReadAppLog().find("conversion failed") != std::string::npos;
    })) << ReadAppLog();
    std::string output;
    Pennloft({"note", "list"}, {}, &output);
    EXPECT_TRUE(Lines(output).empty()) << output;
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
}

TEST_F(ClipperProcessTest, EndOfSessionInTheMiddleOfAClipEndsCleanly) {
    SetFlag("ShowNotifications", "PlClipper", 0);
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    HWND window = ClipperWindow();
    ASSERT_NE(window, nullptr);
    SClipNote note;
    note.title = "Long page";
    for (int i = 0; note.html.size() < 3 * 1024 * 1024; ++i) {
        note.html += "<p>Line " + std::to_string(i) + " of a long page, <b>bold</b> text.</p>";
    }
    CClipMessageBuilder builder;
    builder.AddNote(note);
    SClipBuildResult built = builder.Build();
    ASSERT_TRUE(built.ok);
    COPYDATASTRUCT data{1, uint32_t(built.text.size()), built.text.data()};
    LRESULT answer = 0;
    ASSERT_TRUE(SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                   SMTO_ABORTIFHUNG, 30000, &answer));
    EXPECT_EQ(answer, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal) << clipper.Output();
    std::string output;
    Pennloft({"note", "list"}, {}, &output);
    EXPECT_LE(Lines(output).size(), 1u) << "the clip in hand is finished or not started";
    EXPECT_NE(ReadAppLog().find("End of session"), std::string::npos);
}

TEST_F(ClipperProcessTest, RequestsOverTheRealPipe) {
    CChild clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    ASSERT_NE(ClipperWindow(), nullptr);
    struct Case {
        const char* request;
        const char* expected;
    } cases[] = {
        {R"(<plclipper_request request="get_version"/>)", "version=\"" },
        {R"(<plclipper_request request="get_notebooks"/>)", "<notebook "},
        {R"(<foo/>)", "MissingTag"},
    };
    for (const Case& c : cases) {
        std::ofstream(Root() + "/request.xml") << c.request;
        std::system(("'" + Bin("plclip") + "' request --wait-ready 30000 '" + Root() +
                     "/request.xml' > '" + Root() + "/response.txt' 2>&1")
                        .c_str());
        std::string response = ReadFile(Root() + "/response.txt");
        EXPECT_NE(response.find(c.expected), std::string::npos) << c.request << ": " << response;
    }
    clipper.Signal(SIGTERM);
    EXPECT_EQ(clipper.Wait(60000), kExitNormal);
}

} // namespace
