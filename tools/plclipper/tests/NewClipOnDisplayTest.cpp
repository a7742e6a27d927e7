// The New Clip dialog end to end on a real X display: a clip that asks for tags opens the
// dialog in the running service, the keyboard fills it in the way a user would, and the note
// lands in the store with the title, the tag and the notebook chosen.
#include "TestProcess.h"
#include "bridge/tests/StoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using testproc::Bin;
using testproc::WaitFor;
using CProcess = testproc::CChild;

std::string ReadFile(const std::string& path) {
    return testproc::ReadWhole(path);
}

std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Runs a command line; its output and whether it exited with 0.
bool Shell(const std::string& command, std::string* output = nullptr) {
    std::string file = CTempHome::Root() + "/shell.txt";
    int status = std::system((command + " >'" + file + "' 2>&1").c_str());
    if (output) {
        *output = ReadFile(file);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets variables for the processes started while it lives (an empty value unsets one) and
// puts the old values back, so that a failing test leaves the others on no display.
class CEnvironment {
public:
    explicit CEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_old.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value.empty()) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
    }
    ~CEnvironment() {
        for (const auto& [name, value] : m_old) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

using NewClipOnDisplayTest = CStoreFixture;

TEST_F(NewClipOnDisplayTest, TagTitleAndNotebookTypedIntoTheDialogReachTheNote) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the toolkit is not built for ThreadSanitizer; this runs in the other builds";
#endif
    std::string xvfb = FindProgram("Xvfb");
    std::string xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool (Debian packages xvfb and xdotool)";
    }
    AddNotebook("Travel");

    // A free display of its own; Xvfb writes its number once it accepts clients.
    CProcess server({xvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
                    Root() + "/xvfb.txt");
    ASSERT_TRUE(server.Started());
    std::string display;
    ASSERT_TRUE(WaitFor([&] {
        std::istringstream lines(server.Output());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                display = ":" + line;
                return true;
            }
        }
        return false;
    })) << server.Output();
    // The X keyboard library duplicates atom names with strndup from buffers that are not
    // terminated, which is sound but trips the sanitizer's strict string checks: the service on
    // a display runs without them.
    std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    for (size_t at; (at = sanitizer.find("strict_string_checks=1")) != std::string::npos;) {
        sanitizer.replace(at, std::strlen("strict_string_checks=1"), "strict_string_checks=0");
    }
    CEnvironment environment({{"DISPLAY", display},
                              {"WAYLAND_DISPLAY", {}},
                              {"QT_QPA_PLATFORM", {}},
                              {"ASAN_OPTIONS", sanitizer}});

    CProcess listener({Bin("pennloft"), "serve"}, Root() + "/serve.txt");
    CProcess clipper({Bin("plclipper")}, Root() + "/clipper.txt");
    ASSERT_TRUE(WaitFor([] { return Shell("'" + Bin("plclip") + "' ping"); }))
        << clipper.Output();

    const std::string example = std::string(PL_SOURCE_DIR) + "/examples/article/";
    std::string sent;
    ASSERT_TRUE(Shell("'" + Bin("plclip") + "' page '" + example +
                          "index.html' --title 'A Year of Rain' --image hillside-at-dawn.png='" +
                          example + "hillside-at-dawn.png' --image rainfall-by-month.png='" +
                          example + "rainfall-by-month.png' --tag 0",
                      &sent))
        << sent;

    // The dialog opens with the focus in the tag field. Each field is reached by its label's
    // access key: the title replaced, a tag added (Tab commits it), the notebook chosen by its
    // first letters, then Tab to Add and press it.
    std::string window;
    ASSERT_TRUE(WaitFor([&] {
        if (!Shell("'" + xdotool + "' search --onlyvisible --name 'New Clip - Pennloft'", &window)) {
            return false;
        }
        window = window.substr(0, window.find('\n'));
        return !window.empty();
    })) << clipper.Output();
    std::string x = "'" + xdotool + "' ";
    for (const std::string& step : {
             "windowfocus --sync " + window,
             std::string("key --delay 150 alt+t ctrl+a"),
             std::string("type --delay 60 'Rain on the Fell'"),
             std::string("key --delay 150 alt+g"),
             std::string("type --delay 60 harrow"),
             std::string("key --delay 150 Tab alt+n"),
             std::string("type --delay 60 Tra"),
             std::string("key --delay 150 Tab space"),
         }) {
        std::string output;
        ASSERT_TRUE(Shell(x + step, &output)) << step << ": " << output;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    std::string list;
    EXPECT_TRUE(WaitFor([&] {
        return Shell("'" + Bin("pennloft") + "' note list", &list) &&
               list.find("Rain on the Fell") != std::string::npos;
    })) << list << clipper.Output();
    EXPECT_NE(list.find("Travel"), std::string::npos) << list;
    std::vector<NoteRecord> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Rain on the Fell");
    EXPECT_EQ(notes[0].notebookName, "Travel");
    std::vector<std::string> tags;
    ASSERT_EQ(m_store.GetNoteTags(m_user.id, notes[0].id, tags), S_OK);
    EXPECT_EQ(tags, std::vector<std::string>{"harrow"});

    EXPECT_EQ(clipper.Stop(), 0) << clipper.Output();
    listener.Stop();
    server.Stop();
}

} // namespace
