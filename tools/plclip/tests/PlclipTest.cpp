// plclip against a stand-in service window and pipe in this process: what each command sends,
// prints and exits with, and its usage errors.
#include "app/MainAppMessages.h"
#include "base/Event.h"
#include "platform/MessageLoop.h"
#include "platform/NamedPipe.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace {

// An exit of -1 means the command could not be launched or did not end normally, so it matches no
// expected code.
struct Result {
    int exit = -1;
    std::string out;
};

// Runs plclip with the arguments (a shell command line of fixed test strings).
Result Plclip(const std::string& arguments) {
    Result r;
    std::string command = std::string(PLCLIP_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so plclip neither blocks on a full pipe nor loses its reader
    // halfway.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.out.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 0x200
    // and is unpacked to 2.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A temporary folder that is also the session folder, so parallel tests never meet.
class Folder {
public:
    // popen hands plclip this process's environment, so the variable must be set before a service
    // window or a command starts; each test therefore declares its Folder first.
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plclipXXXXXX").string();
        m_path = mkdtemp(pattern.data());
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
        const char* old = getenv("XDG_RUNTIME_DIR");
        m_old = old ? old : "";
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~Folder() {
        setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        std::filesystem::remove_all(m_path);
    }
    std::string Write(const std::string& name, const std::string& content) const {
        std::string path = (m_path / name).string();
        // The unnamed stream is destroyed at the end of its statement, which flushes and closes
        // the file before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::filesystem::path m_path;
    std::string m_old;
};

// The service's main window as plclip sees it: answers pings and keeps the clips it takes.
class ServiceWindow : public IWindowProcedure {
public:
    // Creates the window on the thread that will run its loop and returns only after that thread
    // has stored m_loop and m_window, so the next command does not race with the creation.
    explicit ServiceWindow(LRESULT clipAnswer) : m_clipAnswer(clipAnswer) {
        std::atomic<bool> ready{false};
        m_thread = std::thread([&] {
            CMessageLoop loop;
            m_loop = &loop;
            m_window = CreateMessageWindow(kClipperWindowClass, this, &loop);
            // Set with or without a window, so the constructor's wait ends either way. It is the
            // thread's last use of ready, a local that is gone once the constructor returns.
            ready = true;
            if (m_window) {
                loop.Run();
                DestroyWindow(m_window);
            }
        });
        while (!ready)
            usleep(1000);
    }
    ~ServiceWindow() {
        // Quit makes Run return on the loop's thread, which then destroys the window; join waits
        // for that, because the window points back to this object.
        m_loop->Quit(0);
        m_thread.join();
    }
    LRESULT WindowProc(HWND, uint32_t msg, WPARAM, LPARAM lParam) override {
        if (msg == g_msgClipperPing)
            return kClipperPingAnswer;
        if (msg != WM_COPYDATA)
            return 0;
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The loop's thread stores tag and clip while the test's thread reads them through Clip
        // and Tag, hence one lock for both.
        std::lock_guard<std::mutex> guard(m_lock);
        m_tag = uint32_t(cds->dwData);
        m_clip.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        return m_clipAnswer;
    }
    std::string Clip() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_clip;
    }
    uint32_t Tag() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_tag;
    }

private:
    LRESULT m_clipAnswer;
    std::mutex m_lock;
    std::string m_clip;
    uint32_t m_tag = 0;
    CMessageLoop* m_loop = nullptr;
    HWND m_window = nullptr;
    std::thread m_thread;
};

} // namespace

TEST(Plclip, UsageAndHelp) {
    Folder folder;
    struct Case {
        const char* arguments;
        int exit;
    };
    // Help gives 0, wrong usage 2, and correct arguments without a service 1. Wrong usage wins
    // over the missing service: "ping extra" gives 2, "ping" alone 1.
    const Case cases[] = {
        {"", 2},
        {"--help", 0},
        {"nonsense", 2},
        {"send --help", 0},
        {"ping --help", 0},
        {"request --help", 0},
        {"page --help", 0},
        {"send --tag", 2},
        {"send --tag x", 2},
        {"send --bogus", 2},
        {"page", 2},
        {"page a.html --image nofile", 2},
        {"request --wait-ready", 2},
        {"ping extra", 2},
        // No service is running here.
        {"ping", 1},
        {"send /dev/null", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Plclip(c.arguments).exit, c.exit);
    }
}

TEST(Plclip, SendAndPing) {
    Folder folder;
    std::string clip = folder.Write("clip.xml", "<clip/>");
    {
        // The inner scope destroys this window before the refusing one of the same class is
        // created, so the last send can only reach the latter.
        ServiceWindow service(1);
        Result ping = Plclip("ping");
        EXPECT_EQ(ping.exit, 0);
        EXPECT_EQ(ping.out, "0x40\n");
        Result sent = Plclip("send --tag 7 " + clip);
        EXPECT_EQ(sent.exit, 0);
        EXPECT_EQ(sent.out, "1\n");
        EXPECT_EQ(service.Clip(), "<clip/>");
        EXPECT_EQ(service.Tag(), 7u);
    }
    ServiceWindow refusing(0);
    Result refused = Plclip("send " + clip);
    EXPECT_EQ(refused.exit, 1);
    EXPECT_EQ(refused.out, "0\n");
}

TEST(Plclip, PageBuildsAValidClipMessage) {
    Folder folder;
    // The explicit length is 8 signature bytes plus 17 of text, 25 in all.
    std::string png("\x89PNG\r\n\x1a\n" "rest of a picture", 25);
    std::string image = folder.Write("dot.png", png);
    std::string page = folder.Write(
        "article.html", "<html><body><p>Hello</p><img src=\"img/dot.png\"></body></html>");
    // No service window exists yet, so --print has to work without one. The name before the equals
    // sign repeats the page's img src.
    Result printed = Plclip("page " + page + " --title 'A page' --source-url https://example.org/a/ "
                            "--image img/dot.png=" + image + " --print");
    ASSERT_EQ(printed.exit, 0);
    CXMLValidator validator;
    EXPECT_TRUE(validator.Validate({xmlid::kPLCESystemId}, printed.out));
    EXPECT_NE(printed.out.find("A page"), std::string::npos);
    EXPECT_NE(printed.out.find("https://example.org/a/img/dot.png"), std::string::npos);
    EXPECT_NE(printed.out.find("image/png"), std::string::npos);

    ServiceWindow service(1);
    Result sent = Plclip("page " + page + " --tag 1 --image img/dot.png=" + image);
    EXPECT_EQ(sent.exit, 0);
    // Without --title the file name minus its extension, article from article.html, is expected as
    // the title.
    EXPECT_NE(service.Clip().find("<title>article</title>"), std::string::npos);
}

TEST(Plclip, RequestWaitsForTheReadyEventAndPrintsTheResponse) {
    Folder folder;
    std::string request = folder.Write("request.xml", "<plclipper_request/>");
    // No ready event is set: the wait runs out.
    EXPECT_EQ(Plclip("request --wait-ready 100 " + request).exit, 1);

    // The pipe exists and the event is set before plclip starts, so the long wait given below is
    // only an upper bound.
    HANDLE server = CreateNamedPipe(u"\\\\.\\pipe\\plclipper_pipe0", PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE, 255, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    CEvent ready;
    ASSERT_TRUE(ready.Create(u"PLCLIPPER_PIPE0_READY", false, false));
    ready.Set();
    // ConnectNamedPipe blocks until a client comes and Plclip blocks until the command ends, so
    // the two sides need separate threads.
    std::thread answer([&] {
        ASSERT_TRUE(ConnectNamedPipe(server));
        char buffer[256];
        uint32_t n = 0;
        ASSERT_TRUE(ReadFile(server, buffer, sizeof buffer, &n));
        std::string response = "<plclipper_response>" + std::string(buffer, n) + "</plclipper_response>";
        WriteFile(server, response.data(), uint32_t(response.size()), &n);
        FlushFileBuffers(server);
    });
    Result r = Plclip("request --wait-ready 20000 " + request);
    answer.join();
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "<plclipper_response><plclipper_request/></plclipper_response>\n");
    CloseHandle(server);
}
