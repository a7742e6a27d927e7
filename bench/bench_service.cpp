// bench_service: the request pipe's round trips beside a bare framed echo over the same kind of
// socket, get_tags on a store of 10,000 tags, and a clip's time from its data-copy message to
// its note in the store beside the conversion alone (plconvert clip of the same message).
// A timed command: it prints its figures and the ratios the service is held to.
#include "app/AppGlobal.h"
#include "base/Thread.h"
#include "bridge/AppTypes.h"
#include "bridge/ClipPipeline.h"
#include "clip/ClipMessageBuilder.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"
#include "platform/LastError.h"
#include "platform/MessageLoop.h"
#include "platform/NamedPipe.h"
#include "platform/WindowMessage.h"
#include "service/IRequestProcessorCallback.h"
#include "service/PipeCommnadReceiver.h"
#include "service/RequestDispatcher.h"
#include "bridge/AppSession.h"
#include "base/Buffer.h"
#include "store/NoteStore.h"
#include "store/StoreSettings.h"
#include "xml/XMLIdentifiers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs three measurements in one process and prints each beside a reference figure. A temporary
// home with its own user and store is made first, and the XDG variables that point to it reach the
// spawned tools through the environment. The pipe service and an echo server then run as threads
// here while client threads count round trips and single get_tags requests are timed. For the
// clip, both threads are stopped, plconvert and plclipper run as child processes, and a listener
// window on its own thread records when new notes are announced. The temporary home is removed at
// the end.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Folder of the plconvert and plclipper binaries; main sets it before anything is run from it.
std::string g_bin;

// Converts to seconds as a double, so fractions of a clock tick's unit are not cut off.
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs a shell command with input on its standard input and waits for it, since pclose returns
// only when the command has ended. The result is its exit code, or -1 when it could not be started
// or did not exit normally, for example when a signal ended it.
int Run(const std::string& command, const std::string& input = {}) {
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
        return -1;
    }
    std::fputs(input.c_str(), pipe);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the request handlers need from their host. The same object serves the pipe service thread
// and the direct handler runs in main, so it must outlive both.
class CCallback : public IRequestProcessorCallback {
public:
    IPennloftApplication* GetApplication() override { return m_pipeline.SignIn(nullptr); }
    void NotesAdded(const CImportReport&) override {}

private:
    CClipPipeline m_pipeline{nullptr, nullptr};
};

// The floor: a server that sends every message straight back, one thread per connection.
constexpr const char16_t* kEchoPipe = u"\\\\.\\pipe\\plbench_echo";

// Each pass makes one pipe instance, waits for a client and hands the connection to a thread of
// its own, so that eight clients are echoed side by side. It returns only when an instance cannot
// be created; otherwise main has to terminate it.
uint32_t EchoServerEntry(void*) {
    while (true) {
        HANDLE pipe = CreateNamedPipe(kEchoPipe, PIPE_ACCESS_DUPLEX,
                                      PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                      PIPE_UNLIMITED_INSTANCES, 0x100000, 0x100000, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            return 1;
        }
        // A client may connect between CreateNamedPipe and this call. That is reported as a
        // failure with ERROR_PIPE_CONNECTED, yet the connection is good, so only other errors drop
        // the instance.
        if (!ConnectNamedPipe(pipe) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        // The handle is captured by value because the loop's variable is gone by the next pass;
        // from here the detached thread owns the handle and closes it.
        std::thread([pipe] {
            std::vector<char> buffer(65536);
            uint32_t read = 0;
            // A failed read or one of zero bytes ends the connection. Only the bytes just read go
            // back, not the whole buffer.
            while (ReadFile(pipe, buffer.data(), uint32_t(buffer.size()), &read) && read > 0) {
                uint32_t written = 0;
                if (!WriteFile(pipe, buffer.data(), read, &written)) {
                    break;
                }
            }
            CloseHandle(pipe);
        }).detach();
    }
}

// Tries up to 500 times with 10 ms between tries, because the server thread may only just have
// been started and its pipe may not exist yet. Gives INVALID_HANDLE_VALUE when every try fails.
HANDLE Open(const char16_t* name) {
    for (int i = 0; i < 500; ++i) {
        HANDLE pipe = OpenNamedPipe(name, 5000);
        if (pipe != INVALID_HANDLE_VALUE) {
            return pipe;
        }
        usleep(10000);
    }
    return INVALID_HANDLE_VALUE;
}

// Sends one request and gathers one whole response, replacing what response held. False means the
// write failed or the read ended with an error other than ERROR_MORE_DATA.
bool RoundTrip(HANDLE pipe, const std::string& request, std::string& response) {
    uint32_t written = 0;
    if (!WriteFile(pipe, request.data(), uint32_t(request.size()), &written)) {
        return false;
    }
    response.clear();
    char chunk[65536];
    while (true) {
        uint32_t read = 0;
        bool ok = ReadFile(pipe, chunk, sizeof(chunk), &read);
        // Appended before the result is looked at, because a read that fails with ERROR_MORE_DATA
        // has still delivered a full chunk. A message of 150,000 bytes arrives as 65,536, 65,536
        // and 18,928 bytes, and only the last read succeeds. With read reset to 0 on each pass, a
        // read that delivers nothing adds nothing.
        response.append(chunk, read);
        if (ok) {
            return true;
        }
        if (GetLastError() != ERROR_MORE_DATA) {
            return false;
        }
    }
}

// Round trips per second of the request over that many connections, each on its own thread.
double RoundTrips(const char16_t* name, int connections, double seconds) {
    const std::string request = R"(<plclipper_request request="get_process_id"/>)";
    std::atomic<uint64_t> total{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i) {
        // Capturing by reference is sound because all clients are joined before this function
        // returns.
        clients.emplace_back([&] {
            HANDLE pipe = Open(name);
            std::string response;
            // The connection is already open here, so the time to connect stays out of the
            // measured span.
            while (!go) {
                std::this_thread::yield();
            }
            // Each client sets its own deadline after the start signal. The deadline is checked
            // before a trip, so one that begins just in time still counts.
            auto end = Clock::now() + std::chrono::duration<double>(seconds);
            uint64_t count = 0;
            while (Clock::now() < end && RoundTrip(pipe, request, response)) {
                ++count;
            }
            // Added once at the end, so the clients do not contend for the shared counter while
            // they measure.
            total += count;
            CloseHandle(pipe);
        });
    }
    // Gives the clients 200 ms to open their pipes before all are released together.
    usleep(200000);
    go = true;
    for (auto& client : clients) {
        client.join();
    }
    return double(total) / seconds;
}

// Builds an export document whose tag names do not repeat: the number is n * tagsPerNote + t, so
// with 100 tags per note, note 3 and tag 7 give tag00307. Plex(100, 100) runs from tag00000 to
// tag09999. Each note's content is a document with its own XML declaration and DOCTYPE, which is
// why it sits in a CDATA section.
std::string Plex(int notes, int tagsPerNote) {
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-note SYSTEM \"" +
                       std::string(xmlid::kPLMLSystemId) + "\">\r\n";
    std::string text = "<pl-export>";
    for (int n = 0; n < notes; ++n) {
        text += "<note><title>Tagged " + std::to_string(n) + "</title><content><![CDATA[" + head +
                "<pl-note>tags</pl-note>]]></content>";
        for (int t = 0; t < tagsPerNote; ++t) {
            char name[32];
            std::snprintf(name, sizeof(name), "tag%05d", n * tagsPerNote + t);
            text += std::string("<tag>") + name + "</tag>";
        }
        text += "</note>";
    }
    return text + "</pl-export>";
}

// Takes the value at the rounded rank p * (n - 1). For 200 values, p = 0.99 gives 197.51 and so
// index 197; for three values, p = 0.5 gives index 1, the middle one. The vector is a copy, so
// sorting leaves the caller's order alone. It must not be empty, as size() - 1 would wrap around.
double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// A 2 MB page with 20 images of 200 KB.
std::string BigClip() {
    // A fixed seed, so every run builds the same image bytes.
    std::mt19937 random(7);
    SClipNote note;
    note.title = "Large page";
    note.sourceUrl = "https://bench.example/page/";
    std::string html = "<html><body>";
    for (int i = 0; html.size() < 2 * 1024 * 1024; ++i) {
        html += "<p>Paragraph " + std::to_string(i) +
                " with <b>bold</b>, <i>italic</i> and a <a href=\"https://bench.example/" +
                std::to_string(i) + "\">link</a> in running text of a fair length.</p>";
        // One image every 500 paragraphs, starting with paragraph 0, so the twentieth follows
        // paragraph 9,500. The size check stops there, although the page goes on growing to 2 MB.
        if (i % 500 == 0 && note.resources.size() < 20) {
            std::string file = "img" + std::to_string(note.resources.size()) + ".png";
            html += "<img src=\"" + file + "\">";
            std::string bytes(200 * 1024, '\0');
            for (char& c : bytes) {
                c = char(random());
            }
            // The file name is the same string as the img element's src above.
            note.resources.push_back({bytes, "image/png", file, 64, 64, file});
        }
    }
    note.html = html + "</body></html>";
    CClipMessageBuilder builder;
    builder.AddNote(note);
    SClipBuildResult built = builder.Build();
    // An empty string stands for a clip that could not be built.
    return built.ok ? built.text : std::string();
}

// The listener window of the main application, as far as the benchmark needs it: the time the
// announcement of new notes arrives.
class CListener : public IWindowProcedure {
public:
    LRESULT WindowProc(HWND, uint32_t msg, WPARAM, LPARAM lParam) override {
        if (msg == RegisterWindowMessage(u"PLM_CHECKLISTENER")) {
            return 1;
        }
        if (msg == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // The message kind is compared by its registered name's number, so other WM_COPYDATA
            // messages are answered but leave the time alone.
            if (data->dwData == RegisterClipboardFormat(u"PLCD_REPORTBASECHANGES")) {
                arrived = Clock::now().time_since_epoch().count();
            }
            return 1;
        }
        return 0;
    }
    // Steady clock ticks of the last announcement, 0 while none has come. Written on the
    // listener's thread and read by main, hence atomic.
    std::atomic<int64_t> arrived{0};
};

} // namespace

int main(int, char** argv) {
    // Two levels up from the executable, then bin: /build/bench/bench_service gives /build/bin.
    g_bin = std::filesystem::canonical(argv[0]).parent_path().parent_path().string() + "/bin";
    std::string home = (std::filesystem::temp_directory_path() / "plbenchXXXXXX").string();
    // mkdtemp replaces the X's in place, so home holds the real folder name from here on.
    if (mkdtemp(home.data()) == nullptr) {
        return 1;
    }
    std::filesystem::create_directories(home + "/run");
    chmod((home + "/run").c_str(), 0700);
    // Set before the store is first opened and before any child starts, so that this process and
    // the tools use the same temporary folders.
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    {
        // The user the service signs in as, signed in the way the main application does.
        CNoteStore store;
        StoreUser user;
        // The chain stops at the first step that fails. The order matters: the store must be open
        // before a user is added, and AddUser fills the record that RememberUser takes.
        if (store.Open(GetStoreFolder(), ReadStoreOptions()) != S_OK ||
            store.AddUser("bench", "bench password", 0, &user) != S_OK ||
            store.RememberUser(user) != S_OK ||
            !g_AppGlobal.Key().SetString(u"bench", u"LastLogin")) {
            std::fprintf(stderr, "bench_service: cannot make the user\n");
            return 1;
        }
    }
    RegisterPennloftClasses();
    EnterApartment();

    // 1. Round trips.
    CCallback callback;
    CThread echo;
    echo.Start(EchoServerEntry, nullptr);
    CThread service;
    // Lives on main's stack and is handed over by pointer, so it has to stay valid while the
    // service thread runs.
    CPipeServerThreadParams serviceParams{&callback, nullptr};
    service.Start(PipeServerThreadEntry, &serviceParams);
    std::printf("get_process_id round trips per second (2 s each)\n");
    for (int connections : {1, 8}) {
        // The echo is measured just before the service with the same number of connections, so
        // each ratio compares like with like; 1.00 would mean the service is as fast as the bare
        // echo.
        double floor = RoundTrips(kEchoPipe, connections, 2.0);
        double rate = RoundTrips(kClipperPipeName, connections, 2.0);
        std::printf("  %d connection(s): echo %.0f/s, get_process_id %.0f/s, ratio %.2f (goal >= "
                    "0.5)\n",
                    connections, floor, rate, rate / floor);
    }

    // 2. get_tags on 10,000 tags.
    {
        CComPtr<IPennloftApplication> app;
        CreateApplication(app);
        app->SignIn(CComBSTR(u"bench"), CComBSTR(u""), CComBSTR(u"_from_vault"));
        CComPtr<IPennloftNotebook> notebook;
        app->get_ClippingNotebook(notebook.Put());
        std::string plex = Plex(100, 100);
        CSafeByteArray bytes;
        bytes.Assign(plex.data(), uint32_t(plex.size()));
        CComPtr<IPennloftCollection> notes;
        CComPtr<IPennloftCollection> tags;
        HRESULT hr = notebook->Import(bytes.GetAddress(), notes.Put(), tags.Put());
        int32_t count = 0;
        if (tags) {
            tags->get_Count(&count);
        }
        // The count and the import's result are printed together, so a failed import shows up
        // beside the figures it would spoil.
        std::printf("get_tags on %d tags (import 0x%08X)\n", count, uint32_t(hr));
        HANDLE pipe = Open(kClipperPipeName);
        const std::string request = R"(<plclipper_request request="get_tags"/>)";
        std::string response;
        auto start = Clock::now();
        // Timed apart from the 200 that follow, so that filling the cache does not distort their
        // percentiles.
        RoundTrip(pipe, request, response);
        double cold = Seconds(Clock::now() - start) * 1000;
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            start = Clock::now();
            RoundTrip(pipe, request, response);
            times.push_back(Seconds(Clock::now() - start) * 1000);
        }
        CloseHandle(pipe);
        // The handler alone, without the pipe: the same session kind, the same request.
        CAppSession session;
        std::vector<double> handler;
        // Starts at -1, so 201 requests are processed and 200 are recorded. All of them share one
        // session, which keeps what the first one prepared.
        for (int i = -1; i < 200; ++i) {
            CBuffer buffer;
            buffer.Append(request.data(), uint32_t(request.size()));
            // The clock starts after the request has been copied into its buffer, so only the
            // dispatcher's work is measured.
            start = Clock::now();
            CRequestDispatcher(session, &callback).Process(buffer);
            if (i >= 0) { // the first one signs in and fills the cache
                handler.push_back(Seconds(Clock::now() - start) * 1000);
            }
        }
        std::printf("  handler alone (no pipe): p50 %.2f ms, p99 %.2f ms\n", Percentile(handler, 0.5),
                    Percentile(handler, 0.99));
        std::printf("  first (fills the cache) %.2f ms; then p50 %.2f ms, p99 %.2f ms (goal p99 < "
                    "20 ms), response %zu bytes\n",
                    cold, Percentile(times, 0.5), Percentile(times, 0.99), response.size());
    }
    // The echo thread loops until it is stopped, so both are terminated here, before the clip is
    // timed.
    service.Terminate(0);
    echo.Terminate(0);

    // 3. Clip to note.
    std::string clip = BigClip();
    std::string clipFile = home + "/clip.xml";
    FILE* out = std::fopen(clipFile.c_str(), "wb");
    std::fwrite(clip.data(), 1, clip.size(), out);
    std::fclose(out);
    std::vector<double> alone;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        // The time includes starting the shell and the program as well as the conversion. The
        // output is discarded.
        Run(g_bin + "/plconvert clip --tag 1 '" + clipFile + "' >/dev/null");
        alone.push_back(Seconds(Clock::now() - start));
    }

    // Points to the loop on the listener thread's stack. It is set before ready becomes true, so
    // main may use it once it has seen ready, and only until that loop has been told to quit.
    CMessageLoop* loop = nullptr;
    CListener listener;
    std::atomic<bool> ready{false};
    std::thread listenerThread([&] {
        CMessageLoop own;
        loop = &own;
        // The window is created on the thread that runs its message loop, which leaves main free
        // to block in SendMessageTimeout while announcements come in.
        HWND window = CreateMessageWindow(u"PLListenerWindow", &listener, &own);
        ready = true;
        own.Run();
        DestroyWindow(window);
    });
    while (!ready) {
        usleep(1000);
    }
    g_AppGlobal.Key().SetDWORD(0, u"ShowNotifications", u"PlClipper");
    g_AppGlobal.Key().SetDWORD(0, u"OpenInNewWindow", u"PlClipper");
    std::string clipper = g_bin + "/plclipper";
    char* args[] = {clipper.data(), nullptr};
    pid_t pid = 0;
    // Passing environ gives plclipper the XDG folders set above, and with them the benchmark's
    // user and store.
    posix_spawn(&pid, clipper.c_str(), nullptr, nullptr, args, environ);
    HWND window = nullptr;
    // Waits up to about 30 seconds for the window, 3,000 tries with 10 ms between them. Without a
    // window the clip loop is skipped and the note time is printed as 0.
    for (int i = 0; i < 3000 && (window = FindWindow(u"PLClipperWindow", nullptr)) == nullptr;
         ++i) {
        usleep(10000);
    }
    std::vector<double> toNote;
    for (int i = 0; i < 3 && window != nullptr; ++i) {
        // Cleared before each send; otherwise the previous clip's time would end the wait at once.
        listener.arrived = 0;
        COPYDATASTRUCT data{1, uint32_t(clip.size()), clip.data()};
        auto start = Clock::now();
        LRESULT answer = 0;
        SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG, 30000, &answer);
        // The announcement may come before or after the send returns, so the wait is on the
        // recorded time, for at most 120 seconds from the start.
        while (listener.arrived == 0 && Seconds(Clock::now() - start) < 120) {
            usleep(1000);
        }
        // Uses the moment the listener stored, not the moment this loop noticed it, so the 1 ms
        // polling adds nothing to the result. Both times come from the same steady clock.
        toNote.push_back(Seconds(Clock::duration(listener.arrived.load()) -
                                 start.time_since_epoch()));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // The loop must be told to quit before the join, as its thread would otherwise never leave
    // Run.
    loop->Quit(0);
    listenerThread.join();
    // The store's share: the same message converted in this process, then its export imported.
    double importSeconds = 0;
    {
        CClipperMessage message(0, clip.data(), uint32_t(clip.size()), 1);
        CPLCEConverter converter;
        CPLCEConversionResult result;
        CPlclipperOptions options;
        CBuffer plex;
        // If the conversion or its export fails, the import is skipped and its time stays 0.
        if (converter.Convert(&message, result, options) && result.GetPLEX(plex)) {
            CComPtr<IPennloftApplication> app;
            CreateApplication(app);
            app->SignIn(CComBSTR(u"bench"), CComBSTR(u""), CComBSTR(u"_from_vault"));
            CComPtr<IPennloftNotebook> notebook;
            app->get_ClippingNotebook(notebook.Put());
            CSafeByteArray bytes;
            bytes.Assign(plex.GetData(), plex.GetLength());
            CComPtr<IPennloftCollection> notes;
            CComPtr<IPennloftCollection> tags;
            // Conversion and sign-in are already done, so only the import itself is timed.
            auto start = Clock::now();
            notebook->Import(bytes.GetAddress(), notes.Put(), tags.Put());
            importSeconds = Seconds(Clock::now() - start);
        }
    }
    // The middle one of three runs, so a single slow run does not decide the ratio. With 400 ms
    // for plconvert and 500 ms to the note, the ratio is 1.25 and meets the goal.
    double convert = Percentile(alone, 0.5);
    double note = toNote.empty() ? 0 : Percentile(toNote, 0.5);
    std::printf("clip of %.1f MB (2 MB page, 20 images of 200 KB)\n", double(clip.size()) / 1e6);
    std::printf("  plconvert clip %.0f ms; data-copy message to note in the store %.0f ms; ratio "
                "%.2f (goal <= 1.3)\n",
                convert * 1000, note * 1000, note / convert);
    std::printf("  of which the store's import of the %s export alone: %.0f ms\n", "converted",
                importSeconds * 1000);
    LeaveApartment();
    std::error_code ignored;
    // The error_code overload does not throw on a file system error, so leftovers in the temporary
    // folder do not change the exit code.
    std::filesystem::remove_all(home, ignored);
    return 0;
}
