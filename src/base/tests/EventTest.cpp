// Events: reset modes in process memory and shared memory, sharing across objects and
// processes, and the rules for names and foreign objects.
#include "base/Event.h"

#include "base/Thread.h"
#include "platform/Folders.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks events that threads wait on, both private ones and named ones that live in shared memory
// and can be opened by several objects or processes. The behaviour tests run the same steps over
// both kinds through a small table. The tests for named events also look at the shared memory
// object directly, to see when it exists and to plant damaged or foreign ones. The last two tests
// work as a pair: the first starts this same executable again with a filter that selects only the
// second, and passes the event's name in the environment.
extern char** environ;

namespace {

// Upper bound for waits that should succeed; it is used up only when something has failed.
constexpr uint32_t kPatience = 20000;

// Copies each char to one UTF-16 unit, which is right only for ASCII, as the names here are.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A name no other test process uses at the same time.
std::string UniqueName(const char* what) {
    // Separates names made within one process; the process id separates processes.
    static std::atomic<int> counter{0};
    return std::string("event-test-") + what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++);
}

// Must build the same object name as the event class does, or the tests would probe and plant
// objects that no event uses.
std::string ShmName(const std::string& name) {
    return "/pennloft-" + std::to_string(getuid()) + "-" + name;
}

bool ShmExists(const std::string& name) {
    // Opened without O_CREAT, so probing does not bring the object into being.
    int fd = shm_open(ShmName(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Lets a capturing lambda run on a thread whose entry takes only a pointer. The job must outlive
// the thread, so the tests wait for their threads before it leaves scope.
struct Job {
    std::function<uint32_t()> body;
    static uint32_t Entry(void* param) { return static_cast<Job*>(param)->body(); }
};

// Creates either kind of event, so each behaviour is checked for both.
struct Kind {
    const char* name;
    bool named;
    bool Create(CEvent& e, const std::string& shared, bool manual, bool signalled) const {
        // The widened temporary lives until the end of the full expression, so the pointer stays
        // valid throughout the call.
        return e.Create(named ? Widen(shared).c_str() : nullptr, manual, signalled);
    }
};

const Kind kKinds[] = {{"unnamed", false}, {"named", true}};

} // namespace

TEST(Event, WithoutEvent) {
    CEvent e;
    EXPECT_FALSE(e.IsValid());
    EXPECT_FALSE(e.Set());
    EXPECT_FALSE(e.Reset());
    EXPECT_FALSE(e.Wait(0));
    CEvent made(true);
    EXPECT_TRUE(made.IsValid());
    EXPECT_FALSE(made.Wait(0)); // automatic reset, not signalled
    EXPECT_TRUE(made.Set());
    EXPECT_TRUE(made.Wait(0));
    EXPECT_FALSE(made.Wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CEvent e;
        ASSERT_TRUE(kind.Create(e, UniqueName("manual"), true, false));
        EXPECT_FALSE(e.Wait(0));
        // A wait with a real timeout has to expire too, not just the immediate poll above.
        EXPECT_FALSE(e.Wait(30));
        EXPECT_TRUE(e.Set());
        EXPECT_TRUE(e.Wait(0));
        EXPECT_TRUE(e.Wait(0));
        EXPECT_TRUE(e.Reset());
        EXPECT_FALSE(e.Wait(0));

        CEvent initially;
        ASSERT_TRUE(kind.Create(initially, UniqueName("initial"), true, true));
        EXPECT_TRUE(initially.Wait(0));
    }
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CEvent e;
        ASSERT_TRUE(kind.Create(e, UniqueName("all"), true, false));
        std::atomic<int> released{0};
        Job job{[&] {
            if (e.Wait(kPatience))
                ++released;
            return 0u;
        }};
        CThread threads[3];
        for (auto& t : threads)
            ASSERT_TRUE(t.Start(&Job::Entry, &job));
        // Some threads may not be waiting yet. A manual-reset event stays set, so late ones pass
        // as well and no start signal is needed.
        e.Set();
        for (auto& t : threads)
            ASSERT_TRUE(t.Wait(kPatience));
        EXPECT_EQ(released, 3);
    }
}

TEST(Event, AutomaticResetReleasesOneWaiterPerSet) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CEvent e;
        ASSERT_TRUE(kind.Create(e, UniqueName("auto"), false, false));
        // Stays set until someone waits, then only that one passes.
        e.Set();
        // Two sets with no waiter between them count as one: the first wait passes and the second
        // fails.
        e.Set();
        EXPECT_TRUE(e.Wait(0));
        EXPECT_FALSE(e.Wait(0));

        std::atomic<int> released{0};
        CEvent stop;
        // Manual reset, so that one Set ends the loops of all three threads.
        stop.Create(nullptr, true, false);
        Job job{[&] {
            while (!stop.Wait(0))
                if (e.Wait(50))
                    ++released;
            return 0u;
        }};
        CThread threads[3];
        for (auto& t : threads)
            ASSERT_TRUE(t.Start(&Job::Entry, &job));
        for (int i = 0; i < 2; ++i) {
            // Read before Set, since a waiter may get through at once.
            int before = released;
            e.Set();
            // Waits up to about 20 seconds for the release. Without this the second Set could come
            // while the first was still pending, and the two would merge into one release.
            for (int w = 0; w < 20000 && released == before; ++w)
                usleep(1000);
            EXPECT_EQ(released, before + 1);
        }
        stop.Set();
        for (auto& t : threads)
            ASSERT_TRUE(t.Wait(kPatience));
        // Counted again after the threads have ended, to catch a release that came after the
        // checks in the loop.
        EXPECT_EQ(released, 2);
    }
}

TEST(Event, NamedEventIsSharedAndRemovedWithItsLastHolder) {
    std::string name = UniqueName("shared");
    std::u16string wide = Widen(name);
    {
        CEvent first, second;
        ASSERT_TRUE(first.Create(wide.c_str(), true, false));
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        // The second opener gets the first one's mode and state, whatever it asks for.
        ASSERT_TRUE(second.Create(wide.c_str(), false, true));
        // Create succeeds in both cases; only the last error tells a new event from one that was
        // opened.
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_FALSE(second.Wait(0));
        first.Set();
        EXPECT_TRUE(second.Wait(0));
        EXPECT_TRUE(second.Wait(0)); // manual reset, from the creator
        // Closing the creator leaves the object and its state in place, because the second handle
        // still holds it.
        first.Close();
        EXPECT_TRUE(ShmExists(name));
        EXPECT_TRUE(second.Wait(0));
    }
    // Leaving the block destroyed the second handle, the last holder, and that removed the object.
    EXPECT_FALSE(ShmExists(name));
    // Made again from scratch afterwards.
    CEvent again;
    ASSERT_TRUE(again.Create(wide.c_str(), false, false));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(again.Wait(0));
}

TEST(Event, LeftoverObjectWithoutHolderStartsAfresh) {
    std::string name = UniqueName("stale");
    // What a creator that died half-way leaves: an object of the wrong size and content.
    int fd = shm_open(ShmName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 7), 0);
    ASSERT_EQ(write(fd, "garbage", 7), 7);
    close(fd);
    CEvent e;
    ASSERT_TRUE(e.Create(Widen(name).c_str(), false, true));
    // Success instead of ERROR_ALREADY_EXISTS shows that the leftover was not taken for a live
    // event. The waits below confirm that the mode and state asked for here were applied: one
    // pass, then none.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, RefusesBadNamesAndForeignObjects) {
    struct Case {
        std::u16string name;
        uint32_t error;
    };
    const Case cases[] = {
        {u"", ERROR_INVALID_NAME},
        {u"a/b", ERROR_INVALID_NAME},
        {std::u16string(201, u'x'), ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        CEvent e;
        EXPECT_FALSE(e.Create(c.name.c_str(), false, false));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(e.IsValid());
    }

    // An object that others may write could be steered by them.
    std::string name = UniqueName("open");
    int fd = shm_open(ShmName(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to shm_open is reduced by the umask, so write permission for others has to be
    // set separately.
    fchmod(fd, 0666);
    close(fd);
    CEvent e;
    EXPECT_FALSE(e.Create(Widen(name).c_str(), false, false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The test planted this object itself, so it also removes it.
    shm_unlink(ShmName(name).c_str());
}

TEST(Event, NamedEventCrossesProcesses) {
    std::string name = UniqueName("process");
    CEvent e;
    // Created before the child starts, so that the child opens this event instead of making its
    // own.
    ASSERT_TRUE(e.Create(Widen(name).c_str(), false, false));
    std::string self = GetModulePath();
    std::string filter = "--gtest_filter=EventChild.SetsTheNamedEvent";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::string var = "PL_EVENT_CHILD_NAME=" + name;
    // Holds pointers only: the strings of the current environment, the added variable and the
    // closing null. The variable's string must stay alive until the spawn.
    std::vector<char*> env;
    for (char** p = environ; *p; ++p)
        env.push_back(*p);
    env.push_back(var.data());
    env.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()), 0);
    EXPECT_TRUE(e.Wait(kPatience));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status carries the child's own checks back; a failed expectation there makes it
    // nonzero.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's handle died with it; ours keeps the object.
    EXPECT_TRUE(ShmExists(name));
}

// The other side of NamedEventCrossesProcesses; does nothing when run on its own.
TEST(EventChild, SetsTheNamedEvent) {
    const char* name = getenv("PL_EVENT_CHILD_NAME");
    if (!name)
        GTEST_SKIP() << "run by Event.NamedEventCrossesProcesses";
    CEvent e;
    // Asks for manual reset and signalled, the opposite of the parent's event. The error checked
    // next shows that the existing event was opened.
    ASSERT_TRUE(e.Create(Widen(name).c_str(), true, true));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(e.Set());
}
