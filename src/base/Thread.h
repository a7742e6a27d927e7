// A thread handle object: start a function on a new thread, wait for it, stop or end it.
//
// Terminate ends the thread by deferred cancellation (pthread_cancel). It takes effect when the
// thread next reaches a cancellation point: a blocking system call (accept, read, write, poll,
// connect, sleep, waitpid), a wait of CThread, CEvent or a pthread condition variable, or
// pthread_testcancel. The thread then unwinds: destructors of objects on its stack run, so
// scoped locks are released and files closed. Terminate cannot stop a thread that computes
// without reaching a cancellation point, that waits on std::mutex, std::condition_variable or
// a futex of its own, or that disabled cancellation; such a thread goes on running, untracked.
// Code that may be terminated must not swallow the unwinding: a catch (...) must rethrow, and
// no cancellation point may be reached inside a noexcept function (the run time would end the
// process). A thread that terminates itself unwinds at once.
#pragma once

#include <cstdint>
#include <memory>

namespace pl::detail {
struct ThreadState;
}

// Exit code of a thread that is still running.
constexpr uint32_t STILL_ACTIVE = 259;
// A wait without time limit.
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// Thread priorities, relative to the process. On Linux they map to nice values (idle +19,
// lowest +10, below normal +5, normal 0, above normal -5, highest -10, time critical -20
// beside the process's own); raising a thread above the process needs privileges.
enum : int {
    THREAD_PRIORITY_IDLE = -15,
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
    THREAD_PRIORITY_TIME_CRITICAL = 15,
};

class CThread {
public:
    using EntryFunction = uint32_t (*)(void* param);

    CThread() = default;
    // Closes the handle only: a running thread goes on, untracked.
    ~CThread() { Close(); }
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Closes any handle held, then runs entry(param) on a new thread. The handle and thread id
    // are stored before entry starts, so entry may read them. False (with the last error set)
    // when no thread could be created.
    bool Start(EntryFunction entry, void* param);
    // True while the thread runs; false without a handle.
    bool IsRunning() const;
    // True when the thread ended within the time (INFINITE: no limit); false without a handle.
    bool Wait(uint32_t milliseconds) const;
    // Up to attempts waits of intervalMs while the thread runs; when one succeeds the handle is
    // closed. A thread still running after them is terminated with 0xFFFFFFFF. A thread that had
    // already ended keeps its handle. Nothing without a handle.
    void Stop(uint32_t attempts, uint32_t intervalMs);
    // Ends the thread as described above, with exitCode as its exit code, and closes the
    // handle. Nothing without a handle.
    void Terminate(uint32_t exitCode);
    // Forgets the thread; handle null and thread id 0 afterwards.
    void Close();
    // Sets one of the THREAD_PRIORITY_ values; false without a running thread, for an unknown
    // value (ERROR_INVALID_PARAMETER) or when the system refuses (ERROR_ACCESS_DENIED).
    bool SetPriority(int priority);
    // Whether the caller is this object's thread.
    bool IsCurrentThread() const;

    // The kernel thread id; 0 without a handle.
    uint32_t GetThreadId() const { return m_threadId; }
    bool HasHandle() const { return m_handle != nullptr; }
    // The exit code, STILL_ACTIVE while running; false without a handle.
    bool GetExitCode(uint32_t& code) const;

protected:
    bool StartThread(EntryFunction entry, void* param);

    std::shared_ptr<pl::detail::ThreadState> m_handle;
    uint32_t m_threadId = 0;
};

// The kernel id of the calling thread.
uint32_t GetCurrentThreadId();
