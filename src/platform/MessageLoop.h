// A thread's message loop: runs work queued for its windows, thread messages, posted tasks and
// timers on the thread that made it, until Quit.
#pragma once

#include "platform/WindowMessage.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <pthread.h>
#include <vector>

class CMessageLoop : public IWindowThread {
public:
    // The calling thread becomes the owner thread; Run must be called on it.
    CMessageLoop();
    // Cancels the work still queued; Post fails from then on. On the owner thread, after Run.
    ~CMessageLoop() override;
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Runs queued work in order, and due timers, until Quit; the idle handler runs each time
    // the queue has become empty before the loop waits. Returns Quit's exit code once the work
    // queued before Quit has run. Waiting is a cancellation point.
    int Run();
    // Makes Run return with the code once the work already queued has run; any thread.
    void Quit(int exitCode);

    // Any thread. False once the loop has been destroyed.
    bool Post(IWindowWork* work) override;
    bool IsOwnerThread() const override;
    // Queues a call of the thread-message handler; any thread. False when the loop is gone.
    bool PostThreadMessage(uint32_t msg, WPARAM wParam, LPARAM lParam);
    // Queues a call; any thread. False when the loop is gone (the task is dropped).
    bool PostTask(std::function<void()> task);

    // Owner thread only, before or during Run.
    void SetThreadMessageHandler(std::function<void(uint32_t, WPARAM, LPARAM)> handler);
    void SetIdleHandler(std::function<void()> handler);
    // Starts or restarts timer id, called every intervalMs while Run runs; owner thread only.
    void SetTimer(uintptr_t id, uint32_t intervalMs, std::function<void()> callback);
    // False when no such timer was set.
    bool KillTimer(uintptr_t id);

private:
    struct Item {
        IWindowWork* work = nullptr;
        uint32_t msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        std::function<void()> task;
    };
    struct Timer {
        uintptr_t id;
        uint32_t interval;
        uint64_t due;
        std::function<void()> callback;
    };

    bool Queue(Item item);
    // Runs due timers (ran tells whether any did); returns the milliseconds until the next
    // one, -1 for none.
    int RunTimers(bool& ran);

    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    std::deque<Item> m_queue;
    bool m_quit = false;
    int m_exitCode = 0;
    bool m_gone = false;
    pthread_t m_owner;
    std::function<void(uint32_t, WPARAM, LPARAM)> m_threadMessageHandler;
    std::function<void()> m_idleHandler;
    std::vector<Timer> m_timers;
};
