// The message loop: order of queued work, quitting after it, timers, the idle handler, and
// work cancelled when the loop goes.
#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct Work : IWindowWork {
    std::string* log;
    char mark;
    void Run() override { log->push_back(mark); }
    void Cancel() override { log->push_back('x'); }
};

} // namespace

TEST(MessageLoop, RunsWorkInOrderThenQuits) {
    CMessageLoop loop;
    std::string log;
    Work w{};
    w.log = &log;
    w.mark = 'w';
    loop.SetThreadMessageHandler([&](uint32_t msg, WPARAM, LPARAM) { log += char('0' + msg); });
    loop.SetIdleHandler([&] { log += 'i'; });
    std::thread other([&] {
        loop.PostTask([&] { log += 'a'; });
        loop.PostThreadMessage(5, 0, 0);
        loop.Post(&w);
        // Quit waits for the work queued before it.
        loop.Quit(7);
    });
    other.join();
    EXPECT_TRUE(loop.IsOwnerThread());
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(log, "a5w");
}

TEST(MessageLoop, TimersAndIdle) {
    CMessageLoop loop;
    int ticks = 0;
    int idles = 0;
    loop.SetIdleHandler([&] { ++idles; });
    loop.SetTimer(1, 10, [&] {
        if (++ticks == 3) {
            EXPECT_TRUE(loop.KillTimer(1));
            loop.Quit(0);
        }
    });
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(idles, 1);
    EXPECT_FALSE(loop.KillTimer(1));
}

TEST(MessageLoop, QueuedWorkIsCancelledWhenTheLoopGoes) {
    std::string log;
    Work w{};
    w.log = &log;
    w.mark = 'w';
    {
        CMessageLoop loop;
        EXPECT_TRUE(loop.Post(&w));
    }
    EXPECT_EQ(log, "x");
}
