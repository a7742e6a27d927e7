// Window messages: registered numbers, sent and posted messages with their answers on the
// owner thread, time-outs, windows of other processes and users, malformed frames and
// destroyed windows.
#include "platform/WindowMessage.h"

#include "ChildProcess.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/MessageLoop.h"
#include "platform/SessionSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

namespace {

using Procedure = std::function<LRESULT(HWND, uint32_t, WPARAM, LPARAM)>;

// Lets each test supply its window procedure as a lambda. The function must be set before a
// message arrives, since calling an empty std::function throws.
struct FunctionProcedure : IWindowProcedure {
    Procedure fn;
    LRESULT WindowProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) override { return fn(w, m, wp, lp); }
};

// Process id and counter keep class names apart between processes and between tests of one run.
std::u16string UniqueClass(const char* what) {
    static std::atomic<int> counter{0};
    std::string s = std::string("WindowTest") + what + std::to_string(getpid()) + "_" +
                    std::to_string(counter++);
    return std::u16string(s.begin(), s.end());
}

// A window's socket file lies in the windows subfolder of the session folder under its class name.
std::string ClassPath(const std::u16string& cls) {
    std::string folder;
    EXPECT_TRUE(GetSessionFolder(folder));
    return folder + "/windows/" + std::string(cls.begin(), cls.end());
}

// A thread that owns one window and runs a message loop until the window is gone.
class OwnerThread {
public:
    // Returns only after the new thread has created its window or failed to. That wait is what
    // allows the thread to use ready and cls by reference, as both may be gone once the
    // constructor has returned.
    OwnerThread(const std::u16string& cls, Procedure fn) {
        m_procedure.fn = std::move(fn);
        std::atomic<bool> ready{false};
        m_thread = std::thread([&] {
            // Lives on the new thread's stack, so m_loop is valid only while that thread is still
            // running.
            CMessageLoop loop;
            m_loop = &loop;
            threadId = uint32_t(gettid());
            window = CreateMessageWindow(cls.c_str(), &m_procedure, &loop);
            // Must stay after the assignments above: storing the atomic publishes the plain fields
            // to the waiting constructor.
            ready = true;
            if (window)
                loop.Run();
            // Reads the field again after the loop has ended. A test whose window destroyed itself
            // clears the field first, so it isn't destroyed twice.
            if (window)
                DestroyWindow(window);
        });
        while (!ready)
            usleep(1000);
    }
    ~OwnerThread() {
        // Without a window the loop was never run and may already be gone, so only the join is
        // left to do.
        if (window)
            m_loop->Quit(0);
        m_thread.join();
    }
    CMessageLoop& Loop() { return *m_loop; }

    HWND window = nullptr;
    uint32_t threadId = 0;

private:
    FunctionProcedure m_procedure;
    CMessageLoop* m_loop = nullptr;
    std::thread m_thread;
};

int RawConnect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A frame of count bytes holding msg and zeros.
std::vector<uint8_t> Frame(uint32_t count, uint32_t msg) {
    // The count leaves out its own four bytes: Frame(20, msg) is 24 bytes long, made of the count,
    // msg and 16 zeros.
    std::vector<uint8_t> frame(4 + count);
    pl::detail::PutU32(frame.data(), count);
    if (count >= 4)
        pl::detail::PutU32(frame.data() + 4, msg);
    return frame;
}

} // namespace

TEST(WindowMessage, RegisteredNumbers) {
    // The exact numbers are pinned, and messages and clipboard formats must give the same number
    // for the same name.
    EXPECT_EQ(RegisterWindowMessage(u"a"), 0xF96Au);
    EXPECT_EQ(RegisterClipboardFormat(u"a"), 0xF96Au);
    EXPECT_EQ(RegisterWindowMessage(u"PLCLIPPER_PING"), 0xF389u);
    EXPECT_NE(RegisterWindowMessage(u"PLM_CHECKLISTENER"), RegisterWindowMessage(u"PLCLIPPER_PING"));
    // Zero is the failure value, for an empty name as well as for a null one.
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST(WindowMessage, SentMessagesAreHandledOneAtATimeInOrderOnTheOwnerThread) {
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> wrongThread{false};
    uint64_t lastSeen[2] = {0, 0};
    bool outOfOrder = false;
    uint32_t owner = 0;
    std::u16string cls = UniqueClass("Order");
    OwnerThread t(cls, [&](HWND, uint32_t msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // exchange returns the previous value, so true means another call hasn't left the
        // procedure yet.
        if (inside.exchange(true))
            overlapped = true;
        if (uint32_t(gettid()) != owner)
            wrongThread = true;
        LRESULT result = 0;
        if (msg == WM_COPYDATA) {
            auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* bytes = static_cast<const uint8_t*>(data->lpData);
            uint64_t sum = 0;
            for (uint32_t i = 0; i < data->cbData; ++i)
                sum += bytes[i];
            // Encodes both the number and the content in the answer: 13 with three bytes of value
            // 2 gives 13000006.
            result = LRESULT(data->dwData * 1000000 + sum);
        } else if (msg == WM_USER) {
            // wParam: sender, lParam: sequence number.
            if (uint64_t(lParam) <= lastSeen[wParam])
                outOfOrder = true;
            lastSeen[wParam] = uint64_t(lParam);
            // Each sequence number has its own answer, so a sender that received the reply to a
            // different number would notice.
            result = lParam + 1;
        }
        inside = false;
        return result;
    });
    // Safe to fill in this late only because no message is sent before this point; the procedure
    // compares against it on every call.
    owner = t.threadId;
    ASSERT_NE(t.window, nullptr);
    HWND found = FindWindow(cls.c_str(), nullptr);
    ASSERT_EQ(found, t.window);
    uint32_t pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(found, &pid), t.threadId);
    EXPECT_EQ(pid, uint32_t(getpid()));

    auto sender = [&](WPARAM who) {
        for (LPARAM i = 1; i <= 40; ++i) {
            LRESULT r = 0;
            EXPECT_TRUE(SendMessageTimeout(found, WM_USER, who, i, SMTO_ABORTIFHUNG, 20000, &r));
            EXPECT_EQ(r, i + 1);
        }
    };
    // Each sender waits for its answer before sending the next number, so its own numbers must
    // arrive rising, while the two senders may interleave freely.
    std::thread a(sender, 0), b(sender, 1);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(wrongThread);
    EXPECT_FALSE(outOfOrder);

    struct Case {
        uint32_t size;
        uintptr_t dwData;
    };
    for (Case c : {Case{0, 7}, Case{3, 13}, Case{1 << 20, 4}}) {
        std::vector<uint8_t> data(c.size, 2);
        // A null pointer is accepted together with size 0; the case after the loop shows it
        // refused when the size is 10.
        COPYDATASTRUCT cds{c.dwData, c.size, c.size ? data.data() : nullptr};
        LRESULT r = 0;
        ASSERT_TRUE(SendMessageTimeout(found, WM_COPYDATA, 0, LPARAM(uintptr_t(&cds)),
                                       SMTO_ABORTIFHUNG, 20000, &r));
        EXPECT_EQ(r, LRESULT(c.dwData * 1000000 + 2 * uint64_t(c.size)));
    }
    COPYDATASTRUCT missing{1, 10, nullptr};
    EXPECT_FALSE(SendMessageTimeout(found, WM_COPYDATA, 0, LPARAM(uintptr_t(&missing)), 0, 1000,
                                    nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WindowMessage, HungWindowTimesOut) {
    std::atomic<bool> release{false};
    std::u16string cls = UniqueClass("Hung");
    OwnerThread t(cls, [&](HWND, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        // Only WM_USER + 1 blocks, so the same window can answer WM_USER once it has been
        // released.
        while (msg == WM_USER + 1 && !release)
            usleep(1000);
        return 5;
    });
    HWND w = FindWindow(cls.c_str(), nullptr);
    ASSERT_NE(w, nullptr);
    std::thread stuck([&] {
        LRESULT r = 0;
        EXPECT_FALSE(SendMessageTimeout(w, WM_USER + 1, 0, 0, SMTO_ABORTIFHUNG, 300, &r));
        // Checked inside this thread because the last error is kept per thread.
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
        // Must follow the timed-out send. Until it is set, the owner thread stays in the
        // procedure, and both the next send and the join in the destructor would wait on it.
        release = true;
    });
    stuck.join();
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(w, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 20000, &r));
    EXPECT_EQ(r, 5);
}

TEST(WindowMessage, WindowOfAnotherProcess) {
    // A window left behind by a dead process is replaced.
    std::u16string dead = UniqueClass("Dead");
    pid_t child = testing_child::Fork([&] {
        CMessageLoop loop;
        FunctionProcedure p;
        p.fn = [](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT(0); };
        // Exits without destroying the window: the socket file stays behind.
        return CreateMessageWindow(dead.c_str(), &p, &loop) ? 0 : 1;
    });
    ASSERT_EQ(testing_child::Wait(child), 0);
    // The file left behind doesn't count as a window: nobody is listening on it.
    EXPECT_EQ(FindWindow(dead.c_str(), nullptr), nullptr);
    {
        OwnerThread replaced(dead, [](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT(0); });
        EXPECT_NE(replaced.window, nullptr);
    }

    // A live one is left alone, found and answers from its own process.
    std::u16string live = UniqueClass("Live");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    child = testing_child::Fork([&] {
        CMessageLoop loop;
        FunctionProcedure p;
        p.fn = [&](HWND w, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == WM_CLOSE) {
                DestroyWindow(w);
                loop.Quit(0);
            }
            // Answering with the process id lets the parent prove that the procedure ran in the
            // child.
            return getpid();
        };
        char ok = CreateMessageWindow(live.c_str(), &p, &loop) != nullptr;
        (void)!write(ready[1], &ok, 1);
        return loop.Run();
    });
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    FunctionProcedure mine;
    mine.fn = [](HWND, uint32_t, WPARAM, LPARAM) { return LRESULT(0); };
    CMessageLoop loop;
    EXPECT_EQ(CreateMessageWindow(live.c_str(), &mine, &loop), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    HWND w = FindWindow(live.c_str(), nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindWindow(live.c_str(), nullptr), w);
    uint32_t pid = 0;
    // For a window of another process the thread id is given as 0, while the process id is still
    // filled in.
    EXPECT_EQ(GetWindowThreadProcessId(w, &pid), 0u);
    EXPECT_EQ(pid, uint32_t(child));
    EXPECT_TRUE(IsWindow(w));
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(w, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 20000, &r));
    EXPECT_EQ(r, child);
    EXPECT_TRUE(SendMessageTimeout(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 20000, &r));
    // Waits for the child to exit before the handle is tested, and the code 0 shows that its loop
    // ended through Quit(0).
    EXPECT_EQ(testing_child::Wait(child), 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(SendMessageTimeout(w, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    close(ready[0]);
    close(ready[1]);
}

TEST(WindowMessage, RefusesASenderOfAnotherUser) {
    if (!testing_child::CanRunAsOtherUser())
        GTEST_SKIP() << "needs root to start a process as another user";
    std::atomic<int> handled{0};
    std::u16string cls = UniqueClass("User");
    OwnerThread t(cls, [&](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++handled;
        return 1;
    });
    std::string path = ClassPath(cls);
    pid_t child = testing_child::Fork([&] {
        if (!testing_child::BecomeOtherUser())
            return 2;
        int fd = RawConnect(path);
        if (fd < 0)
            return 3;
        // Well formed, so only the sender's user can be the reason for refusing it.
        auto frame = Frame(20, WM_USER);
        (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        return testing_child::ClosedWithoutAnswer(fd) ? 0 : 4;
    });
    EXPECT_EQ(testing_child::Wait(child), 0);
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(t.window, WM_USER, 0, 0, 0, 20000, &r));
    // The one call comes from the message just sent by this user; the child's frame never reached
    // the procedure.
    EXPECT_EQ(handled, 1);
}

TEST(WindowMessage, MalformedFrameEndsOnlyItsConnection) {
    std::atomic<int> handled{0};
    std::u16string cls = UniqueClass("Bad");
    OwnerThread t(cls, [&](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++handled;
        return 1;
    });
    // The first frame is shorter than the 20 bytes of a plain message, the second has 4 bytes too
    // many for a message other than WM_COPYDATA, and the third gets its false length in the loop.
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
    };
    const Case cases[] = {
        {"too short", Frame(8, WM_USER)},
        {"data on a plain message", Frame(24, WM_USER)},
        {"over the limit", Frame(20, WM_COPYDATA)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frame = c.frame;
        // Overwrites just the count, with 20 + 134217729 = 134217749, while 24 bytes are sent. The
        // server must refuse on the announced length, without waiting for the data.
        if (std::string(c.name) == "over the limit")
            pl::detail::PutU32(frame.data(), 20 + (128u << 20) + 1);
        int fd = RawConnect(ClassPath(cls));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, frame.data(), frame.size()), ssize_t(frame.size()));
        char byte;
        // Accepts 0 for an orderly close and -1 for a reset, which a socket can report when its
        // peer closes with unread data.
        EXPECT_LE(read(fd, &byte, 1), 0);
        close(fd);
    }
    EXPECT_EQ(handled, 0);
    LRESULT r = 0;
    // A correct message still gets its answer, so the bad frames cost only their own connections.
    EXPECT_TRUE(SendMessageTimeout(t.window, WM_USER, 0, 0, 0, 20000, &r));
    EXPECT_EQ(r, 1);
}

TEST(WindowMessage, PostedMessagesAndDestroyedWindows) {
    std::atomic<uint32_t> postedOn{0};
    std::u16string cls = UniqueClass("Gone");
    OwnerThread t(cls, [&](HWND w, uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER)
            postedOn = uint32_t(gettid());
        if (msg == WM_CLOSE)
            DestroyWindow(w);
        return 9;
    });
    HWND w = t.window;
    EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
    COPYDATASTRUCT cds{1, 0, nullptr};
    // WM_COPYDATA carries a pointer to the sender's data, so it can only be sent, not posted.
    EXPECT_FALSE(PostMessage(w, WM_COPYDATA, 0, LPARAM(uintptr_t(&cds))));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    // The window destroys itself while handling WM_CLOSE; the sender still gets the answer.
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(w, WM_CLOSE, 0, 0, 0, 20000, &r));
    EXPECT_EQ(r, 9);
    // The post returned without waiting, but it was queued before WM_CLOSE, so the answer to
    // WM_CLOSE means it has been handled too.
    EXPECT_EQ(postedOn, t.threadId);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(FindWindow(cls.c_str(), nullptr), nullptr);
    struct stat st {};
    EXPECT_NE(stat(ClassPath(cls).c_str(), &st), 0);
    EXPECT_FALSE(SendMessageTimeout(w, WM_USER, 0, 0, 0, 1000, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(DestroyWindow(w));
    // Has to come before Quit, because the owner thread looks at this field as soon as its loop
    // ends. With the field null the destructor no longer calls Quit, so the test does it itself.
    t.window = nullptr;
    t.Loop().Quit(0);
}
