// CRequestProcessorThread: a pooled request processor with its own thread, which serves one
// connection after another and ends after 20 seconds without one.
#pragma once

#include "base/Event.h"
#include "base/RefCount.h"
#include "base/Thread.h"
#include "service/RequestProcessor.h"

#include <atomic>

class CRequestProcessorThread : public CRequestProcessor,
                                public CRefCount<CRequestProcessorThread>,
                                public CThread {
public:
    // How long the thread waits for a connection before it ends.
    static constexpr uint32_t kIdleMilliseconds = 20000;

    // Starts no thread: the thread holds a reference of its own while it runs and drops it when
    // it ends, so the creator takes its reference first and then calls Start (or
    // AcceptConnection); a thread started here could end and free the object before that.
    explicit CRequestProcessorThread(IRequestProcessorCallback* callback);
    ~CRequestProcessorThread() override;

    // Clears the stop flag; wakes the running thread or starts it again. False when a thread
    // could not be started.
    bool Start();
    // Asks the thread to end; it ends after the request in hand.
    void Stop();
    bool HasConnection();
    // No connection held and none being served.
    bool IsIdle();
    // Takes the server's connected instance and wakes the thread for it.
    virtual void AcceptConnection(CNamedPipeServer& server);

    // For tests: the wait limit instead of 20 s.
    void SetIdleLimit(uint32_t milliseconds) { m_idleMilliseconds = milliseconds; }

private:
    static uint32_t ThreadEntry(void* param);
    void Run();

    CEvent m_wakeEvent{true};
    std::atomic<bool> m_stopFlag{false};
    bool m_busy = false;    // under m_lock
    bool m_running = false; // under m_lock: a thread runs and has not decided to end
    std::atomic<uint32_t> m_idleMilliseconds{kIdleMilliseconds};
};
