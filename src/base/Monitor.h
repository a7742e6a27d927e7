// A mutex with a condition variable on the monotonic clock, for the thread and event objects.
// Waiting is a cancellation point and a thread ended there leaves the mutex unlocked, so a
// terminated waiter never blocks the others.
#pragma once

#include <cerrno>
#include <cstdint>
#include <pthread.h>

namespace pl::detail {

class Monitor {
public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock() { pthread_mutex_lock(&m_mutex); }
    void Unlock() { pthread_mutex_unlock(&m_mutex); }
    void NotifyOne() { pthread_cond_signal(&m_cond); }
    void NotifyAll() { pthread_cond_broadcast(&m_cond); }

    // Waits with the mutex held until ready() is true or the time (0xFFFFFFFF: no limit) has
    // passed; returns ready()'s last answer.
    template <typename Ready> bool WaitFor(uint32_t milliseconds, Ready ready) {
        if (ready())
            return true;
        timespec deadline = Deadline(milliseconds);
        while (!ready()) {
            if (milliseconds == 0xFFFFFFFF)
                pthread_cond_wait(&m_cond, &m_mutex);
            else if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT)
                return ready();
        }
        return true;
    }

private:
    static timespec Deadline(uint32_t milliseconds);
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
};

// Holds the monitor's mutex for a scope; its destructor also runs when a terminated thread
// unwinds out of a wait.
class MonitorLock {
public:
    explicit MonitorLock(Monitor& m) : m_monitor(m) { m_monitor.Lock(); }
    ~MonitorLock() { m_monitor.Unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& m_monitor;
};

} // namespace pl::detail
