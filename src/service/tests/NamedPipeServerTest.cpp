// The pipe server: what each operation reports, how a message is read, the accept loop handing
// instances to other servers, and a loop ended by Terminate.
#include "service/NamedPipeServer.h"

#include "base/Event.h"
#include "base/Thread.h"
#include "platform/LastError.h"
#include "platform/NamedPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

std::u16string UniquePipe(const char* what) {
    static std::atomic<int> counter{0};
    std::string s = std::string("\\\\.\\pipe\\server-test-") + what + "-" +
                    std::to_string(getpid()) + "-" + std::to_string(counter++);
    return std::u16string(s.begin(), s.end());
}

constexpr const char16_t* kSddl = u"S:(ML;;NW;;;LW)";

// Records the calls it receives, in order.
class Recorder : public IPipeServerCallbackHandler {
public:
    void OnAttach(CNamedPipeServer*) override { Add("attach"); }
    void OnDetach(CNamedPipeServer*) override { Add("detach"); }
    void OnPipeCreated(CNamedPipeServer*) override { Add("created"); }
    void OnDisconnected(CNamedPipeServer*) override { Add("disconnected"); }
    void OnError(CNamedPipeServer*, int32_t code) override { Add("error" + std::to_string(code)); }
    void OnConnected(CNamedPipeServer*) override { Add("connected"); }
    void OnMessage(CNamedPipeServer*, CBuffer& b) override {
        Add("message:" + std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength()));
    }
    std::string Log() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_log;
    }

protected:
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_log.empty())
            m_log += ' ';
        m_log += event;
    }

private:
    std::mutex m_lock;
    std::string m_log;
};

HANDLE Client(const std::u16string& name) {
    HANDLE h = OpenNamedPipe(name.c_str(), 5000);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    return h;
}

void Send(HANDLE client, const std::string& text) {
    uint32_t n = 0;
    EXPECT_TRUE(WriteFile(client, text.data(), uint32_t(text.size()), &n));
}

std::string Receive(HANDLE client) {
    std::string out(256, '\0');
    uint32_t n = 0;
    EXPECT_TRUE(ReadFile(client, out.data(), uint32_t(out.size()), &n));
    out.resize(n);
    return out;
}

} // namespace

TEST(NamedPipeServer, ReadsWholeMessagesWhateverTheirSize) {
    struct Case {
        uint32_t size;
        uint32_t capacity; // reserved in the buffer before the read
    };
    const Case cases[] = {{1024, 0}, {3000, 0}, {1, 0}, {5000, 4096}, {200000, 0}};
    std::u16string name = UniquePipe("read");
    Recorder events;
    CNamedPipeServer server(&events);
    ASSERT_TRUE(server.Create(name.c_str(), kSddl));
    HANDLE client = Client(name);
    ASSERT_TRUE(server.Connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string message(c.size, 'm');
        for (uint32_t i = 0; i < c.size; ++i)
            message[i] = char('a' + i % 26);
        Send(client, message);
        CBuffer buffer;
        buffer.Append("ab", 2);
        buffer.Reserve(c.capacity);
        ASSERT_EQ(server.Read(buffer), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength()),
                  "ab" + message);
    }
    // An empty message counts as a failed read, as does a client that has gone.
    Send(client, "");
    CBuffer buffer;
    EXPECT_EQ(server.Read(buffer), 0u);
    CloseHandle(client);
    EXPECT_EQ(server.Read(buffer), 0u);
    EXPECT_EQ(buffer.GetLength(), 0u);
    server.Disconnect();
    server.Disconnect();
    EXPECT_EQ(events.Log(), "attach created connected disconnected");
}

TEST(NamedPipeServer, ReportsFailuresAndBadDescriptors) {
    Recorder events;
    {
        CNamedPipeServer server(&events);
        server.Disconnect(); // no instance: no notice
        EXPECT_TRUE(server.Create(UniquePipe("sddl").c_str(), u"S:(XX;;NW;;;LW)"));
        EXPECT_FALSE(server.Create(u"not a pipe name", kSddl));
        EXPECT_FALSE(server.HasPipe());
        EXPECT_FALSE(server.Run(u"not a pipe name", nullptr));
    }
    EXPECT_EQ(events.Log(), "attach error3 created error0 error0 detach");
    CNamedPipeServer quiet(nullptr);
    EXPECT_FALSE(quiet.Create(u"", nullptr));
    EXPECT_EQ(quiet.Read(*std::make_unique<CBuffer>()), 0u);
}

// Hands every connection to a server of its own on another thread, which answers each message
// and disconnects when the client has gone.
class Handover : public Recorder {
public:
    void OnConnected(CNamedPipeServer* server) override {
        Recorder::OnConnected(server);
        HANDLE pipe = server->DetachPipe();
        std::lock_guard<std::mutex> guard(m_threadsLock);
        m_threads.emplace_back([pipe]() mutable {
            Recorder own;
            CNamedPipeServer connection(&own, pipe);
            CBuffer buffer;
            while (connection.Read(buffer) > 0) {
                buffer.Append("!", 1);
                connection.Write(buffer);
                buffer.Clear();
            }
        });
    }
    ~Handover() override {
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
};

struct RunArgs {
    CNamedPipeServer* server;
    std::u16string name;
    static uint32_t Entry(void* p) {
        auto* args = static_cast<RunArgs*>(p);
        return args->server->Run(args->name.c_str(), kSddl) ? 1 : 0;
    }
};

TEST(NamedPipeServer, AcceptLoopHandsConnectionsOverAndEndsByTerminate) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a thread cancelled inside its wrappers";
#endif
    std::u16string name = UniquePipe("run");
    Handover events;
    {
        CNamedPipeServer server(&events);
        RunArgs args{&server, name};
        CThread thread;
        // The first instance exists once the thread runs; clients queue until it accepts.
        ASSERT_TRUE(thread.Start(&RunArgs::Entry, &args));
        HANDLE a = INVALID_HANDLE_VALUE;
        for (int i = 0; i < 2000 && a == INVALID_HANDLE_VALUE; ++i) {
            a = OpenNamedPipe(name.c_str(), 5000);
            if (a == INVALID_HANDLE_VALUE)
                usleep(5000);
        }
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = Client(name);
        Send(a, "one");
        Send(b, "two");
        EXPECT_EQ(Receive(b), "two!");
        EXPECT_EQ(Receive(a), "one!");
        CloseHandle(a);
        CloseHandle(b);
        // The loop waits for the next client; Terminate ends it there.
        auto instances = [&] {
            std::string log = events.Log();
            int n = 0;
            for (size_t at = log.find("created"); at != std::string::npos;
                 at = log.find("created", at + 1))
                ++n;
            return n;
        };
        for (int i = 0; i < 2000 && instances() < 3; ++i)
            usleep(5000);
        EXPECT_TRUE(thread.IsRunning());
        thread.Terminate(7);
    }
    EXPECT_EQ(events.Log(), "attach created connected error2 created connected error2 created "
                            "disconnected detach");
}

namespace {

// A thread ended while Create makes the instance: the cancellation is made pending before the
// thread calls Create, so it takes effect at the first cancellation point inside (the lock
// file of the socket is opened there). The descriptor Create made from the string must be
// freed on the way out; the leak checker of the sanitizer build fails the run if it is not.
struct CreateArgs {
    std::u16string name;
    Recorder events;
    CEvent ready{true};
    CEvent go{true};
    CEvent ended{true};
    std::atomic<bool> returned{false};

    // p is a std::shared_ptr<CreateArgs>, kept by the caller until ready is set; the thread
    // holds its own share, so the events outlive the last signal it gives.
    static uint32_t Entry(void* p) {
        std::shared_ptr<CreateArgs> args = *static_cast<std::shared_ptr<CreateArgs>*>(p);
        struct Ended {
            CEvent& event;
            ~Ended() { event.Set(); }
        } ended{args->ended};
        int old = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        CNamedPipeServer server(&args->events);
        args->ready.Set();
        args->go.Wait(INFINITE);
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
        server.Create(args->name.c_str(), kSddl);
        args->returned = true;
        return 0;
    }
};

} // namespace

TEST(NamedPipeServer, CreateEndedByTerminateFreesWhatItMade) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a thread cancelled inside its wrappers";
#endif
    auto args = std::make_shared<CreateArgs>();
    args->name = UniquePipe("cancel");
    CThread thread;
    ASSERT_TRUE(thread.Start(&CreateArgs::Entry, &args));
    ASSERT_TRUE(args->ready.Wait(30000));
    thread.Terminate(7);
    args->go.Set();
    ASSERT_TRUE(args->ended.Wait(30000));
    EXPECT_FALSE(args->returned);
    EXPECT_EQ(args->events.Log(), "attach detach");
}
