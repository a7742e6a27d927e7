// plclipper-host as the browser runs it: framed input on standard input, framed answers on
// standard output, its exit code; good and malformed frames, messages and parts; who may start
// it; a clip handed to a service window over the session socket; the host manifests.
#include "HostIdentity.h"
#include "HostManifest.h"
#include "HostSession.h"

#include "platform/Handle.h"
#include "platform/MessageLoop.h"
#include "platform/NamedPipe.h"
#include "platform/WindowMessage.h"

#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. RunHost passes it to posix_spawn, so a setenv made
// here reaches the host.
extern char** environ;

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Puts the length before the body in native byte order, as ReadFrame expects it: the 5 bytes of
// [1,2] become a frame of 9 bytes.
std::string Frame(const std::string& body) {
    const uint32_t length = uint32_t(body.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    return frame + body;
}

// A length with no body, so that a case can announce more than it sends: RawLength(100) followed
// by a few bytes is a body cut short.
std::string RawLength(uint32_t length) {
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    return frame;
}

// A temporary folder that goes away with the object.
class CTempDir {
public:
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a literal.
    CTempDir() {
        char pattern[] = "/tmp/plhost-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~CTempDir() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// What one run of the host left behind. exitCode stays -1 when the host could not be started;
// framesWhole turns false when the output ends inside a frame, and the answers before that point
// are kept.
struct HostRun {
    int exitCode = -1;
    std::vector<json> answers;
    bool framesWhole = true;
};

// Runs the host with the input on its standard input and the session folder of runtimeDir.
HostRun RunHost(const std::string& input, const std::string& runtimeDir,
                std::vector<std::string> args = {std::string(host::kChromiumOrigin)}) {
    // The input and output are files, not pipes, so neither side can block on the other: the input
    // is complete before the host starts, and the output is read after it has ended. The folder is
    // deleted on return.
    CTempDir files;
    const std::string in = files.Path() + "/in", out = files.Path() + "/out";
    // The stream is a temporary, closed at the end of this statement, so the whole input is on
    // disk before the host opens it.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0 and 1 are replaced in the child only; its standard error stays that of the
    // test.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argStore = {PLCLIPPER_HOST_PATH};
    // All arguments are in place before the loop below takes pointers into them, because growing
    // the vector afterwards could move the strings.
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) {
        argv.push_back(arg.data());
    }
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Changes the test process itself, whose environment the child is given, and stays set after
    // the run.
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    pid_t pid = 0;
    HostRun run;
    // posix_spawn returns an error number, 0 meaning that the child was started.
    if (posix_spawn(&pid, PLCLIPPER_HOST_PATH, &actions, nullptr, argv.data(), environ) != 0) {
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // A host killed by a signal gives 128 plus the signal's number, such as 139 for signal 11,
    // which matches none of the exit codes the tests expect.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream stream(out, std::ios::binary);
    const std::string output((std::istreambuf_iterator<char>(stream)),
                             std::istreambuf_iterator<char>());
    // Takes the output apart frame by frame. at never passes the output's size, so the
    // subtractions below cannot wrap around.
    for (size_t at = 0; at < output.size();) {
        uint32_t length = 0;
        if (output.size() - at < sizeof length) {
            run.framesWhole = false;
            break;
        }
        std::memcpy(&length, output.data() + at, sizeof length);
        at += sizeof length;
        if (output.size() - at < length) {
            run.framesWhole = false;
            break;
        }
        // With exceptions turned off, text that is not JSON gives a discarded value, which then
        // fails the is_object check in the test instead of ending it with an exception.
        run.answers.push_back(json::parse(output.substr(at, length), nullptr, false));
        at += length;
    }
    return run;
}

// A complete clip message, with id 7 and one image inside. Keys in extra replace the ones here as
// a whole: resources given as an empty array leaves no image, it does not add to the list.
std::string Clip(const json& extra = json::object()) {
    json clip = {
        {"type", "clip"},
        {"id", 7},
        {"title", "A page"},
        {"url", "https://example.org/a.html"},
        {"html", "<p>Hello <img src=\"https://example.org/i.png\"></p>"},
        {"tag", 1},
        {"resources",
         {{{"url", "https://example.org/i.png"}, {"mime", "image/png"}, {"data", "YWJj"}}}}};
    clip.update(extra);
    return clip.dump();
}

// An image of the clip with this id, in a message of its own.
std::string Resource(int id, const std::string& url, const std::string& data = "YWJj") {
    return json{
        {"type", "resource"}, {"id", id}, {"url", url}, {"mime", "image/png"}, {"data", data}}
        .dump();
}

// The clip of Clip() with its image sent before it.
std::string ImageThenClip(int id) {
    // The clip's own list is emptied, so its image can come only from the message before it. Both
    // carry the same id, by which the session puts them together.
    return Frame(Resource(id, "https://example.org/i.png")) +
           Frame(Clip({{"id", id}, {"resources", json::array()}}));
}

// A slice of another message's JSON text, carried as a string; dump escapes its quotes. index
// counts from 0, so the last of two parts has index 1.
std::string Part(int id, int index, int count, const std::string& data) {
    return json{{"type", "part"}, {"id", id}, {"index", index}, {"count", count}, {"data", data}}
        .dump();
}

class HostTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test's body from running.
    void SetUp() override { ASSERT_EQ(chmod(m_runtime.Path().c_str(), 0700), 0); }
    // Each test gets its own fixture object, so a service set up by one test is not found by the
    // next.
    CTempDir m_runtime;
};

// Runs the host once per case with no service in the session folder. A correct clip therefore ends
// in not-running, which shows that it passed every check and failed only at delivery; bad-request
// means that it was refused earlier.
TEST_F(HostTest, AnswersEveryFrameOrStopsCleanly) {
    const std::string clip = Clip();
    // The cases send the rest as clip.substr(half.size()), so the two slices join to exactly the
    // original text.
    const std::string half = clip.substr(0, clip.size() / 2);
    const std::string image = Resource(9, "https://example.org/i.png");
    std::string tooManyImages;
    // The bound is inclusive, so one image more than allowed is sent: with a limit of 1000 the
    // indexes run from 0 to 1000. The clip that follows gets no second answer.
    for (size_t i = 0; i <= host::kMaxClipResources; ++i) {
        tooManyImages += Frame(Resource(9, "https://example.org/" + std::to_string(i) + ".png"));
    }
    struct Case {
        const char* name;
        std::string input;
        int exitCode;
        std::vector<std::string> errors; // the error code of each answer, "" for ok
    };
    // The expected codes also fix how many answers come. A frame error is the last answer and
    // gives exit code 1, while a refused message leaves the host reading and the exit code 0. A
    // part that is not the last, or an accepted image, adds no entry.
    const Case cases[] = {
        {"nothing at all", "", 0, {}},
        {"a clip with no service running", Frame(clip), 0, {"not-running"}},
        {"tags and notebooks with no service running",
         Frame(R"({"type":"tags","id":1})") + Frame(R"({"type":"notebooks","id":2})"),
         0,
         {"not-running", "not-running"}},
        {"a length cut short", std::string("\x05\x00", 2), 1, {"bad-frame"}},
        {"a length over 64 MiB", RawLength(64u * 1024 * 1024 + 1) + "{}", 1, {"bad-frame"}},
        {"a body cut short", RawLength(100) + "{\"type\":", 1, {"bad-frame"}},
        {"a good frame, then a body cut short",
         Frame(clip) + RawLength(10) + "{",
         1,
         {"not-running", "bad-frame"}},
        {"not JSON, and the host goes on",
         Frame("{\"type\":") + Frame(clip),
         0,
         {"bad-request", "not-running"}},
        {"JSON that is not an object", Frame("[1,2]"), 0, {"bad-request"}},
        {"not UTF-8",
         Frame("{\"type\":\"clip\",\"id\":1,\"url\":\"\",\"html\":\"\xC3(\"}"),
         0,
         {"bad-request"}},
        {"an empty message", Frame(""), 0, {"bad-request"}},
        {"no type", Frame(R"({"id":1})"), 0, {"bad-request"}},
        {"an unknown type", Frame(R"({"type":"run","id":1,"path":"/bin/sh"})"), 0, {"bad-request"}},
        {"a clip without html", Frame(R"({"type":"clip","id":1,"url":"x"})"), 0, {"bad-request"}},
        {"a tag that is text", Frame(Clip({{"tag", "1"}})), 0, {"bad-request"}},
        {"a negative tag", Frame(Clip({{"tag", -1}})), 0, {"bad-request"}},
        {"an id that is text", Frame(Clip({{"id", "7"}})), 0, {"bad-request"}},
        {"resources that are no list", Frame(Clip({{"resources", "x"}})), 0, {"bad-request"}},
        {"resource data that is not base64",
         Frame(Clip({{"resources", {{{"url", "u"}, {"mime", "image/png"}, {"data", "YW J"}}}}})),
         0,
         {"bad-request"}},
        {"a resource without type",
         Frame(Clip({{"resources", {{{"url", "u"}, {"data", "YWJj"}}}}})),
         0,
         {"bad-request"}},
        {"a notebook that is no id", Frame(Clip({{"notebook", "../x"}})), 0, {"bad-request"}},
        {"tags that are no texts", Frame(Clip({{"tags", {1, 2}}})), 0, {"bad-request"}},
        {"images that are no list", Frame(Clip({{"images", "i.png"}})), 0, {"bad-request"}},
        {"images that are no addresses", Frame(Clip({{"images", {1}}})), 0, {"bad-request"}},
        {"a clip in two parts",
         Frame(Part(9, 0, 2, half)) + Frame(Part(9, 1, 2, clip.substr(half.size()))),
         0,
         {"not-running"}},
        {"parts out of order",
         Frame(Part(9, 1, 2, clip.substr(half.size()))) + Frame(Part(9, 0, 2, half)),
         0,
         {"bad-request"}},
        {"a part of another clip in between",
         Frame(Part(9, 0, 2, half)) + Frame(Part(8, 1, 2, clip.substr(half.size()))),
         0,
         {"bad-request"}},
        {"a part index past its count", Frame(Part(9, 2, 2, half)), 0, {"bad-request"}},
        {"parts that join to no clip",
         Frame(Part(9, 0, 2, "{\"type\":")) + Frame(Part(9, 1, 2, "1}")),
         0,
         {"bad-request"}},
        {"images before their clip: one answer, for the clip",
         ImageThenClip(9),
         0,
         {"not-running"}},
        {"an image in two parts, then its clip",
         Frame(Part(9, 0, 2, image.substr(0, 20))) + Frame(Part(9, 1, 2, image.substr(20))) +
             Frame(Clip({{"id", 9}})),
         0,
         {"not-running"}},
        {"an image without id",
         Frame(R"({"type":"resource","url":"u","mime":"m","data":"YWJj"})"),
         0,
         {"bad-request"}},
        {"an image that is not base64 answers for its clip, whose rest is dropped",
         Frame(Resource(9, "u", "YW J")) + Frame(image) + Frame(Clip({{"id", 9}})),
         0,
         {"bad-request"}},
        {"a clip after a refused one is handled",
         Frame(Resource(8, "u", "")) + Frame(Clip({{"id", 8}})) + Frame(clip),
         0,
         {"bad-request", "not-running"}},
        {"too many images", tooManyImages + Frame(Clip({{"id", 9}})), 0, {"too-large"}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure reported below.
        SCOPED_TRACE(c.name);
        const HostRun run = RunHost(c.input, m_runtime.Path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.framesWhole);
        // Must be fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(run.answers.size(), c.errors.size());
        for (size_t i = 0; i < c.errors.size(); ++i) {
            const json& answer = run.answers[i];
            ASSERT_TRUE(answer.is_object()) << answer;
            // A missing ok reads as true and a missing error as empty text, so an answer without
            // these fields fails a case that expects an error code.
            EXPECT_EQ(answer.value("ok", true), c.errors[i].empty()) << answer;
            EXPECT_EQ(answer.value("error", ""), c.errors[i]) << answer;
            EXPECT_FALSE(answer.value("message", "").empty()) << answer;
        }
    }
}

// The caller's arguments decide alone: the same tags request is sent each time. A served caller
// gets one answer and exit code 0, although no service runs; a refused one gets exit code 3 and no
// frame, as the host checks its arguments before it reads.
TEST_F(HostTest, ServesOnlyItsOwnExtension) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool served;
    };
    const Case cases[] = {
        {"Chromium with the extension's origin", {std::string(host::kChromiumOrigin)}, true},
        {"Firefox with the manifest and the add-on id",
         {"/home/u/.mozilla/native-messaging-hosts/com.pennloft.clipper.json",
          std::string(host::kGeckoExtensionId)},
         true},
        {"another Chromium extension",
         {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"},
         false},
        {"another add-on", {"/x.json", "evil@example.org"}, false},
        {"no arguments", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun run = RunHost(Frame(R"({"type":"tags","id":1})"), m_runtime.Path(), c.args);
        EXPECT_EQ(run.exitCode, c.served ? 0 : 3);
        EXPECT_EQ(run.answers.size(), c.served ? 1u : 0u);
    }
}

// The service's window in this process: takes data-copy messages and answers with result.
class CServiceWindow : public IWindowProcedure {
public:
    // Starts the thread that owns the window and returns only when the window exists or could not
    // be made, so a host started afterwards finds it. ready is a local of this constructor: the
    // thread does not touch it again after setting it.
    explicit CServiceWindow(int64_t result) : m_result(result) {
        std::atomic<bool> ready{false};
        m_thread = std::thread([&] {
            CMessageLoop loop;
            // loop lives on the thread's stack, so this pointer is good only until the thread
            // function returns.
            m_loop = &loop;
            // Created on the thread that runs the loop, which is also the one that destroys it.
            m_window = CreateMessageWindow(u"PLClipperWindow", this, &loop);
            ready = true;
            if (m_window) {
                // Blocks here until the destructor calls Quit.
                loop.Run();
                DestroyWindow(m_window);
            }
        });
        while (!ready) {
            usleep(1000);
        }
    }
    // Without a window the loop was never started and the thread has nothing left to do, so Quit
    // is left out. The join is needed either way, as destroying a joinable thread ends the
    // program.
    ~CServiceWindow() {
        if (m_window) {
            m_loop->Quit(0);
        }
        m_thread.join();
    }
    LRESULT WindowProc(HWND, uint32_t msg, WPARAM, LPARAM lParam) override {
        if (msg == WM_COPYDATA) {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            tag = copy->dwData;
            // The sender's bytes may be used only while the message is handled, so they are
            // copied. The test reads them after the host has ended, and the host waits for this
            // answer first.
            data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
            return m_result;
        }
        return 0;
    }
    // The constructor does not report a failure itself, so tests assert this before they run the
    // host.
    bool IsUp() const { return m_window != nullptr; }

    // Starts at a value that no case sends, so a comparison with the sent tag fails when no
    // message arrived.
    uint64_t tag = 99;
    std::string data;

private:
    int64_t m_result;
    HWND m_window = nullptr;
    CMessageLoop* m_loop = nullptr;
    std::thread m_thread;
};

// The service's request pipe in this process: answers each request of one client with the
// next response.
class CRequestPipe {
public:
    explicit CRequestPipe(std::vector<std::string> responses) {
        // Created before the thread starts, so the pipe is there as soon as the constructor
        // returns and the host cannot come too early. One instance, with buffers of 1 MiB each
        // way.
        m_pipe = CreateNamedPipe(u"\\\\.\\pipe\\plclipper_pipe0", PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 1 << 20, 1 << 20, 0,
                                 nullptr);
        // Takes responses by copy, because the parameter is gone once the constructor returns
        // while the thread still reads it.
        m_thread = std::thread([this, responses] {
            // Waits for the host to connect. If the pipe could not be made or connected, the
            // thread ends and requests stays empty.
            if (m_pipe == INVALID_HANDLE_VALUE || !ConnectNamedPipe(m_pipe)) {
                return;
            }
            for (const std::string& response : responses) {
                char buffer[4096];
                uint32_t read = 0, written = 0;
                // One read takes one request, so a request has to fit into the 4096 bytes; a
                // failed read ends the exchange without recording it.
                if (!ReadFile(m_pipe, buffer, sizeof buffer, &read)) {
                    break;
                }
                // Recorded before the response is written, so a host that has its response has its
                // request in the list already.
                requests.emplace_back(buffer, read);
                WriteFile(m_pipe, response.data(), uint32_t(response.size()), &written);
            }
            FlushFileBuffers(m_pipe);
        });
    }
    ~CRequestPipe() {
        // The thread uses the handle until it ends, so the join comes before closing it.
        m_thread.join();
        CloseHandle(m_pipe);
    }
    std::vector<std::string> requests;

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    std::thread m_thread;
};

// Follows a clip through the real host into a window of this process. result is what the window
// answers: 1 must come back as status queued, 0 as error refused. The tag must arrive unchanged as
// the number of the data-copy message.
TEST_F(HostTest, HandsTheClipToTheServiceWindow) {
    struct Case {
        const char* name;
        int64_t result;
        uint32_t tag;
        std::string status; // the answer's status, or its error code
    };
    const Case cases[] = {
        {"taken, added without asking", 1, 1, "queued"},
        {"taken, asked in the dialog", 1, 0, "queued"},
        {"refused by the service", 0, 1, "refused"},
    };
    // Set before the window is made, so that the window and the host use the same session folder.
    setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and gone at the end of its round, so tag and data never come
        // from the case before.
        CServiceWindow window(c.result);
        ASSERT_TRUE(window.IsUp());
        const HostRun run = RunHost(Frame(Clip({{"tag", c.tag}})), m_runtime.Path());
        ASSERT_EQ(run.answers.size(), 1u);
        const json& answer = run.answers[0];
        EXPECT_EQ(answer["id"], 7);
        // Looks at status when the window accepted the clip and at error when it refused. The
        // value is empty if that field is missing, which matches no case.
        EXPECT_EQ(answer.value(c.result ? "status" : "error", ""), c.status) << answer;
        EXPECT_EQ(window.tag, c.tag);
        // Checks the whole message as XML, so a wrong structure is found even where the searches
        // below would succeed.
        CXMLValidator validator;
        EXPECT_TRUE(validator.Validate({xmlid::kPLCESystemId}, window.data)) << window.data;
        EXPECT_NE(window.data.find("<source-url>https://example.org/i.png</source-url>"),
                  std::string::npos);
        // Compares two yes-or-no values: the options element must be there for tag 0 and must be
        // missing for tag 1.
        EXPECT_EQ(window.data.find("<options>") != std::string::npos, c.tag == 0);
    }
}

// The images with id 7 match the clip's own id and are joined to it, while the one with id 3 must
// be dropped without an answer. That is why three frames give a single answer.
TEST_F(HostTest, ImagesSentBeforeTheClipGoIntoItsMessage) {
    setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    CServiceWindow window(1);
    ASSERT_TRUE(window.IsUp());
    // The first image belongs to a clip that never came: it is left out.
    const std::string input = Frame(Resource(3, "https://example.org/lost.png")) +
                              Frame(Resource(7, "https://example.org/first.png", "Zmlyc3Q=")) +
                              Frame(Clip());
    const HostRun run = RunHost(input, m_runtime.Path());
    ASSERT_EQ(run.answers.size(), 1u);
    EXPECT_EQ(run.answers[0].value("status", ""), "queued") << run.answers[0];
    CXMLValidator validator;
    EXPECT_TRUE(validator.Validate({xmlid::kPLCESystemId}, window.data)) << window.data;
    // Searches for the full source-url element, since the address alone could also stand in the
    // page's text.
    const size_t first = window.data.find("<source-url>https://example.org/first.png</source-url>");
    const size_t sentWithClip =
        window.data.find("<source-url>https://example.org/i.png</source-url>");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(sentWithClip, std::string::npos);
    // Images sent ahead come before those inside the clip message, in the order of arrival.
    EXPECT_LT(first, sentWithClip);
    // The image's data must stand in the message as the same base64 text that was sent, followed
    // by a line break.
    EXPECT_NE(window.data.find("Zmlyc3Q=\n"), std::string::npos);
    EXPECT_EQ(window.data.find("lost.png"), std::string::npos);
}

// The clip's images list both selects and orders the images sent before it. a, b and c arrive in
// that order; the list names c, gone and a, so the message must hold c, then a. b is left out as
// not named, and gone has no image and is skipped without an error.
TEST_F(HostTest, TheClipNamesWhichImagesSentBeforeItAreInIt) {
    setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    CServiceWindow window(1);
    ASSERT_TRUE(window.IsUp());
    // Sent in the order of a first look at the page; the page as read has c and a, in that
    // order, and an image that could not be fetched; b is not in it.
    const std::string input =
        Frame(Resource(7, "https://example.org/a.png", "YWFh")) +
        Frame(Resource(7, "https://example.org/b.png", "YmJi")) +
        Frame(Resource(7, "https://example.org/c.png", "Y2Nj")) +
        Frame(Clip({{"resources", json::array()},
                    {"images",
                     {"https://example.org/c.png", "https://example.org/gone.png",
                      "https://example.org/a.png"}}}));
    const HostRun run = RunHost(input, m_runtime.Path());
    ASSERT_EQ(run.answers.size(), 1u);
    EXPECT_EQ(run.answers[0].value("status", ""), "queued") << run.answers[0];
    CXMLValidator validator;
    EXPECT_TRUE(validator.Validate({xmlid::kPLCESystemId}, window.data)) << window.data;
    const size_t c = window.data.find("<source-url>https://example.org/c.png</source-url>");
    const size_t a = window.data.find("<source-url>https://example.org/a.png</source-url>");
    EXPECT_NE(c, std::string::npos);
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(c, a);
    // Searches the whole message, so the name may not turn up anywhere in it, not just in a
    // source-url element.
    EXPECT_EQ(window.data.find("b.png"), std::string::npos);
    EXPECT_EQ(window.data.find("gone.png"), std::string::npos);
}

// Covers the messages that need an answer from the service. Each case gives the service's XML
// response and checks both directions: a piece of the request the host wrote and a piece of the
// JSON it made from the response.
TEST_F(HostTest, ListsAndReadyMadeNotesGoThroughTheRequestPipe) {
    setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    struct Case {
        const char* name;
        std::string message;
        std::string response;
        std::string request;  // a part of the request the service gets
        std::string expected; // a part of the answer
    };
    // The expected pieces are compared with dump(), which writes keys in alphabetical order and
    // without spaces, so error, id and message stand side by side. The tags case also shows that a
    // nested tag becomes an entry of the same flat list and that &amp; turns into a plain
    // ampersand. A clip with a notebook goes through the pipe and is reported as added, not
    // queued.
    const Case cases[] = {
        {"tags", R"({"type":"tags","id":1})",
         "<plclipper_response request=\"get_tags\"><tag name=\"rain\" uid=\"4\"><tag "
         "name=\"fell &amp; beck\" uid=\"5\"/></tag></plclipper_response>",
         "request=\"get_tags\"",
         R"("tags":[{"name":"rain","uid":"4"},{"name":"fell & beck","uid":"5"}])"},
        {"notebooks", R"({"type":"notebooks","id":2})",
         "<plclipper_response request=\"get_notebooks\"><notebook name=\"Field\" "
         "stack=\"Walks\" uid=\"12\"/></plclipper_response>",
         "type=\"personal\"", R"("notebooks":[{"name":"Field","stack":"Walks","uid":"12"}])"},
        {"an error of the service", R"({"type":"tags","id":3})",
         "<error code=\"LoginFailure\" details=\"Failed to login\"/>", "get_tags",
         R"("error":"refused","id":3,"message":"LoginFailure: Failed to login")"},
        {"a note added now into a notebook with tags",
         Clip({{"notebook", "12"}, {"tags", {"rain", "fell"}}}),
         "<plclipper_response request=\"add_note\" notebook_uid=\"12\"/>",
         "<tag>rain</tag><tag>fell</tag>", R"("ok":true,"status":"added")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> requests;
        HostRun run;
        {
            // One response allows one request, after which the thread ends. The host has finished
            // when requests is copied, so the list is complete.
            CRequestPipe pipe({c.response});
            run = RunHost(Frame(c.message), m_runtime.Path());
            requests = pipe.requests;
        }
        ASSERT_EQ(run.answers.size(), 1u);
        EXPECT_NE(run.answers[0].dump().find(c.expected), std::string::npos) << run.answers[0];
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].find(c.request), std::string::npos) << requests[0];
    }
}

// Works on the manifest functions directly, without starting a host. The folders do not exist yet,
// so installing has to create them.
TEST(HostManifest, NamesTheHostAndOnlyThisExtension) {
    CTempDir dir;
    const std::vector<host::SManifestFolder> folders = {
        {dir.Path() + "/chromium/NativeMessagingHosts", host::BrowserKind::Chromium},
        {dir.Path() + "/mozilla/native-messaging-hosts", host::BrowserKind::Firefox}};
    std::vector<std::string> written, removed, errors;
    // The test does not create this program: the check for an executable host belongs to
    // RunInstallBrowser, not to InstallManifests.
    ASSERT_TRUE(host::InstallManifests("/opt/pl/plclipper-host", folders, written, errors));
    // Fatal, as the loop reads both entries. They are expected in the order of folders, so index 0
    // is the Chromium manifest and index 1 the Firefox one.
    ASSERT_EQ(written.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        std::ifstream stream(written[i]);
        const json manifest = json::parse(stream, nullptr, false);
        EXPECT_EQ(manifest["name"], host::kHostName);
        EXPECT_EQ(manifest["path"], "/opt/pl/plclipper-host");
        EXPECT_EQ(manifest["type"], "stdio");
        if (i == 0) {
            // An array of exactly one entry, so an additional allowed extension would fail the
            // comparison. Each browser kind has its own key, and the other kind's key must be
            // missing.
            EXPECT_EQ(manifest["allowed_origins"], json::array({host::kChromiumOrigin}));
            EXPECT_FALSE(manifest.contains("allowed_extensions"));
        } else {
            EXPECT_EQ(manifest["allowed_extensions"], json::array({host::kGeckoExtensionId}));
            EXPECT_FALSE(manifest.contains("allowed_origins"));
        }
    }
    ASSERT_TRUE(host::UninstallManifests(folders, removed, errors));
    // Removing has to report the same paths in the same order as installing did.
    EXPECT_EQ(removed, written);
    EXPECT_FALSE(fs::exists(written[0]));
    // Nothing left to remove is no failure.
    removed.clear();
    EXPECT_TRUE(host::UninstallManifests(folders, removed, errors));
    // errors is never cleared in this test, so an empty list here covers the install and both
    // removals.
    EXPECT_TRUE(removed.empty() && errors.empty());
}

} // namespace
