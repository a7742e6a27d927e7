// Thread objects: start, wait, stop, termination of blocked threads, priorities and names.
#include "base/Thread.h"
#include "base/CriticalSection.h"
#include "base/Event.h"
#include "base/PLThread.h"
#include "base/ThreadName.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ThreadSanitizer loses track of a thread's locks once it is cancelled inside one of its
// wrappers of blocking calls, and then reports races on every lock the unwinding takes.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "cancellation confuses ThreadSanitizer"
#else
// The no-op expression still takes the semicolon written at the call sites, so both forms of the
// macro are used alike.
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

// Long enough that only a broken implementation misses it.
constexpr uint32_t kPatience = 20000;

// Runs a std::function as a thread entry.
struct Job {
    // Entry calls this through the raw pointer given to Start, so a Job and whatever its lambda
    // captures by reference must outlive the thread's use of them.
    std::function<uint32_t()> body;
    static uint32_t Entry(void* param) { return static_cast<Job*>(param)->body(); }
};

// Sets an event when the scope it lives in is left, however it is left.
struct SetOnExit {
    CEvent& event;
    // Destructors also run when a cancelled thread unwinds its stack, which is how the tests below
    // learn that a terminated thread was unwound rather than frozen.
    ~SetOnExit() { event.Set(); }
};

// Manual reset, initially unset: once set, the event stays set, so a Set that comes before the
// matching Wait is not lost and repeated waits succeed.
CEvent ManualEvent() {
    CEvent e;
    e.Create(nullptr, true, false);
    return e;
}

} // namespace

TEST(Thread, WithoutHandle) {
    CThread t;
    EXPECT_FALSE(t.HasHandle());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.Wait(0));
    // Even an unlimited wait has to fail straight away here; actually waiting would hang the test,
    // since no thread exists that could end.
    EXPECT_FALSE(t.Wait(INFINITE));
    uint32_t code = 1;
    EXPECT_FALSE(t.GetExitCode(code));
    EXPECT_FALSE(t.SetPriority(THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(t.IsCurrentThread());
    t.Stop(10, 1000); // returns at once
    t.Terminate(1);
    EXPECT_EQ(t.GetThreadId(), 0u);
    // A null entry is refused before a thread comes into being, and the reason is left in the last
    // error.
    EXPECT_FALSE(t.Start(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The entry parks on release, so the checks made from outside see a thread that is certainly still
// running, and the checks after the wait one that has certainly ended.
TEST(Thread, RunsEntryWithHandleAndIdAlreadyStored) {
    CThread t;
    CEvent release = ManualEvent();
    uint32_t idSeenByEntry = 0, ownId = 0;
    bool currentInside = false;
    Job job{[&] {
        // Read by the new thread itself: it equals ownId only if Start stores the id before the
        // entry gets to run.
        idSeenByEntry = t.GetThreadId();
        ownId = GetCurrentThreadId();
        currentInside = t.IsCurrentThread();
        release.Wait(INFINITE);
        return 42u;
    }};
    ASSERT_TRUE(t.Start(&Job::Entry, &job));
    EXPECT_NE(t.GetThreadId(), 0u);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.IsCurrentThread());
    uint32_t code = 0;
    EXPECT_TRUE(t.GetExitCode(code));
    // Asking a running thread for its exit code succeeds and yields STILL_ACTIVE; the call does
    // not fail and does not wait.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_FALSE(t.Wait(0));
    release.Set();
    ASSERT_TRUE(t.Wait(kPatience));
    EXPECT_FALSE(t.IsRunning());
    // The entry's plain variables can be compared without atomics because the successful Wait
    // above means the thread has finished writing them.
    EXPECT_EQ(idSeenByEntry, ownId);
    EXPECT_EQ(t.GetThreadId(), ownId);
    EXPECT_TRUE(currentInside);
    EXPECT_TRUE(t.GetExitCode(code));
    EXPECT_EQ(code, 42u);
    // An ended thread keeps its handle through Stop.
    t.Stop(10, 1000);
    EXPECT_TRUE(t.HasHandle());
    // Close is what drops both the handle and the id; ending and Stop left them in place.
    t.Close();
    EXPECT_FALSE(t.HasHandle());
    EXPECT_EQ(t.GetThreadId(), 0u);
}

TEST(Thread, StartAgainForgetsTheEarlierThread) {
    CThread t;
    CEvent releaseFirst = ManualEvent(), firstEnded = ManualEvent();
    Job first{[&] {
        SetOnExit done{firstEnded};
        releaseFirst.Wait(INFINITE);
        return 1u;
    }};
    Job second{[] { return 2u; }};
    ASSERT_TRUE(t.Start(&Job::Entry, &first));
    uint32_t firstId = t.GetThreadId();
    // The first thread is still blocked on releaseFirst at this point, so the object is reused
    // while its earlier thread is alive. The different id and the exit code 2 below show that t
    // now follows the second thread.
    ASSERT_TRUE(t.Start(&Job::Entry, &second));
    EXPECT_NE(t.GetThreadId(), firstId);
    ASSERT_TRUE(t.Wait(kPatience));
    uint32_t code = 0;
    EXPECT_TRUE(t.GetExitCode(code));
    EXPECT_EQ(code, 2u);
    // The first thread went on untracked and ends on its own.
    EXPECT_FALSE(firstEnded.Wait(0));
    releaseFirst.Set();
    // This wait is also needed for lifetime: the first thread uses first, releaseFirst and
    // firstEnded, which are locals of this test, and t can no longer wait for it.
    EXPECT_TRUE(firstEnded.Wait(kPatience));
}

TEST(Thread, StopClosesAThreadThatEndsDuringTheWaits) {
    CThread t;
    std::atomic<bool> finished{false};
    Job job{[&] {
        // The sleep keeps the thread alive when Stop is called, so Stop has to wait for it. As
        // finished is set after the sleep, finding it true shows that the thread was not cut
        // short.
        usleep(250 * 1000);
        finished = true;
        return 0u;
    }};
    ASSERT_TRUE(t.Start(&Job::Entry, &job));
    t.Stop(200, 100);
    EXPECT_FALSE(t.HasHandle());
    EXPECT_TRUE(finished); // ended by itself, not terminated
}

TEST(Thread, StopTerminatesAThreadThatNeverEnds) {
    SKIP_UNDER_THREAD_SANITIZER();
    CThread t;
    CEvent never = ManualEvent(), unwound = ManualEvent();
    std::atomic<bool> returned{false};
    Job job{[&] {
        // Two signals tell the outcomes apart: unwound is set however the scope is left, returned
        // only if the wait comes back normally. Termination must give the first without the
        // second.
        SetOnExit done{unwound};
        never.Wait(INFINITE);
        returned = true;
        return 0u;
    }};
    ASSERT_TRUE(t.Start(&Job::Entry, &job));
    t.Stop(3, 10);
    EXPECT_FALSE(t.HasHandle());
    // Besides checking the unwinding, this keeps the captured locals alive until the thread has
    // got through its entry's scope.
    EXPECT_TRUE(unwound.Wait(kPatience));
    EXPECT_FALSE(returned);
}

// Runs one thread per kind of blocking call, terminates it, and checks that its stack was unwound
// and that the blocking call never returned to the entry.
TEST(Thread, TerminateEndsThreadsBlockedInTheSystem) {
    SKIP_UNDER_THREAD_SANITIZER();
    int fds[2];
    // Both ends stay open and nothing is written, so a read finds neither data nor end of file and
    // blocks.
    ASSERT_EQ(pipe(fds), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The process id keeps test runs going on at the same time from sharing a socket path; the
    // named event below gets it for the same reason.
    std::string path = std::string(PL_BINARY_DIR) + "/thread-test-" + std::to_string(getpid());
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind fails on a path that already exists, so a socket file left by an earlier run with the
    // same id has to go first.
    unlink(path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    CEvent localEvent = ManualEvent();
    CEvent namedEvent;
    std::u16string eventName = u"thread-test-";
    for (char c : std::to_string(getpid()))
        eventName.push_back(char16_t(c));
    ASSERT_TRUE(namedEvent.Create(eventName.c_str(), true, false));
    CThread otherThread;
    CEvent forever = ManualEvent();
    // Gives the "another thread" case something to wait for: this thread stays blocked until
    // forever is set after the loop.
    Job blockedForever{[&] { return forever.Wait(INFINITE) ? 0u : 1u; }};
    ASSERT_TRUE(otherThread.Start(&Job::Entry, &blockedForever));
    CCriticalSection section;

    struct Case {
        const char* name;
        std::function<void()> block;
    };
    const Case cases[] = {
        {"read on a pipe",
         [&] {
             char c;
             (void)!read(fds[0], &c, 1);
         }},
        {"accept", [&] { close(accept(listener, nullptr, nullptr)); }},
        {"sleep", [] { sleep(1000); }},
        {"unnamed event", [&] { localEvent.Wait(INFINITE); }},
        {"named event", [&] { namedEvent.Wait(INFINITE); }},
        {"another thread", [&] { otherThread.Wait(INFINITE); }},
        {"wait while holding a critical section",
         [&] {
             // The lock is a scoped object, so it is the unwinding of the terminated thread that
             // has to release the section. TryEnter after the loop checks this from the main
             // thread.
             CCriticalSectionLock lock(section);
             localEvent.Wait(INFINITE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New events for each case, because a manual-reset event left set by the previous case
        // would satisfy the waits at once.
        CEvent started = ManualEvent(), unwound = ManualEvent();
        std::atomic<bool> returned{false};
        Job job{[&] {
            SetOnExit done{unwound};
            started.Set();
            c.block();
            returned = true;
            return 0u;
        }};
        CThread t;
        ASSERT_TRUE(t.Start(&Job::Entry, &job));
        ASSERT_TRUE(started.Wait(kPatience));
        usleep(20 * 1000); // let it reach the blocking call; a later arrival is cancelled there
        t.Terminate(0xFFFFFFFF);
        EXPECT_FALSE(t.HasHandle());
        // Waiting here before the iteration ends matters: the thread refers to job, unwound and
        // returned, which are destroyed with the loop body.
        EXPECT_TRUE(unwound.Wait(kPatience));
        EXPECT_FALSE(returned);
    }
    // The terminated holder's scoped lock let go of the section.
    EXPECT_TRUE(section.TryEnter());
    section.Leave();

    // Lets the helper thread return normally, so that it is finished before forever and
    // blockedForever go out of scope.
    forever.Set();
    EXPECT_TRUE(otherThread.Wait(kPatience));
    close(fds[0]);
    close(fds[1]);
    close(listener);
    unlink(path.c_str());
}

TEST(Thread, TerminateItselfUnwindsAtOnce) {
    SKIP_UNDER_THREAD_SANITIZER();
    CThread t;
    CEvent unwound = ManualEvent();
    std::atomic<bool> after{false};
    Job job{[&] {
        SetOnExit done{unwound};
        // Terminating the calling thread must not return to it: the stack unwinds from here, done
        // sets unwound, and the next line is not reached.
        t.Terminate(5);
        after = true;
        return 0u;
    }};
    ASSERT_TRUE(t.Start(&Job::Entry, &job));
    EXPECT_TRUE(unwound.Wait(kPatience));
    EXPECT_FALSE(after);
}

TEST(Thread, Priority) {
    CThread t;
    CEvent release = ManualEvent();
    Job job{[&] { return release.Wait(INFINITE) ? 0u : 1u; }};
    ASSERT_TRUE(t.Start(&Job::Entry, &job));
    errno = 0;
    int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    EXPECT_TRUE(t.SetPriority(THREAD_PRIORITY_BELOW_NORMAL));
    // On Linux a nice value belongs to a thread, and getpriority accepts a thread id. BELOW_NORMAL
    // adds 5 to the starting value, capped at 19, the weakest: 0 gives 5, 17 gives 19.
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(t.GetThreadId())), std::min(base + 5, 19));
    // 7 is not an accepted priority value, so the call is refused while the thread is still
    // running.
    EXPECT_FALSE(t.SetPriority(7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    release.Set();
    ASSERT_TRUE(t.Wait(kPatience));
    // Once the thread has ended there is nothing to apply a priority to, although the handle is
    // still held.
    EXPECT_FALSE(t.SetPriority(THREAD_PRIORITY_LOWEST));
}

// Linux keeps at most 15 bytes of a thread name. Sixteen letters lose their last one; 14 letters
// plus a two-byte é would need 16 bytes, so the é goes whole instead of leaving half a sequence;
// 13 letters plus é fill exactly 15.
TEST(ThreadName, NamesAreCutToWholeCharacters) {
    struct Case {
        const char16_t* name;
        const char* expected;
    };
    const Case cases[] = {
        {u"ProcessingThread", "ProcessingThrea"},
        {u"short", "short"},
        {u"abcdefghijklmn\u00E9", "abcdefghijklmn"},
        {u"abcdefghijklm\u00E9", "abcdefghijklm\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string seen;
        Job job{[&] {
            SetThreadName(c.name);
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seen = buffer;
            return 0u;
        }};
        CThread t;
        ASSERT_TRUE(t.Start(&Job::Entry, &job));
        ASSERT_TRUE(t.Wait(kPatience));
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(ThreadName, NamesAnotherThreadById) {
    CThread t;
    CEvent named = ManualEvent(), release = ManualEvent();
    std::string seen;
    Job job{[&] {
        // Holds the thread back until the main thread has made its SetThreadName calls, so the
        // name read below is the one given from outside.
        named.Wait(INFINITE);
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        seen = buffer;
        release.Wait(INFINITE);
        return 0u;
    }};
    ASSERT_TRUE(t.Start(&Job::Entry, &job));
    SetThreadName(u"RequestProcessorThread", t.GetThreadId());
    // Neither this call nor the next may disturb the name set above; the final comparison would
    // show it.
    SetThreadName(nullptr, t.GetThreadId()); // no effect
    SetThreadName(u"unknown", 0);            // no effect
    named.Set();
    release.Set();
    ASSERT_TRUE(t.Wait(kPatience));
    // The 22-letter name is cut to its first 15 bytes.
    EXPECT_EQ(seen, "RequestProcesso");
}

TEST(PLThread, RunsEntryAndKeepsIt) {
    CPLThread t;
    int value = 0;
    // A lambda without captures converts to a plain function pointer. The first run raises value
    // from 0 to 1 and returns 1 + 10 = 11, so an exit code of 11 also shows that the entry ran
    // once.
    auto entry = [](void* p) -> uint32_t { return uint32_t(++*static_cast<int*>(p)) + 10; };
    ASSERT_TRUE(t.Start(entry, &value));
    EXPECT_EQ(t.GetParam(), &value);
    ASSERT_TRUE(t.Wait(kPatience));
    uint32_t code = 0;
    EXPECT_TRUE(t.GetExitCode(code));
    EXPECT_EQ(code, 11u);
}

TEST(PLThreadDeathTest, EscapingExceptionEndsTheProcess) {
    // The threadsafe style runs the test binary anew for the death check instead of continuing in
    // a bare fork, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        CPLThread t;
        t.Start([](void*) -> uint32_t { throw 1; }, nullptr);
        t.Wait(kPatience);
        _exit(0); // not reached when the exception ends the process
    };
    // EXPECT_DEATH wants a non-zero exit or a signal, so the _exit(0) at the end of run makes the
    // test fail if the exception is swallowed.
    EXPECT_DEATH(run(), "");
}
