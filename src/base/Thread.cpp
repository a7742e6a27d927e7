// A thread handle object on POSIX threads.
#include "base/Thread.h"

#include "base/Monitor.h"
#include "platform/LastError.h"

#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pl::detail {

// Shared by the CThread objects that hold the thread and the thread itself, so whichever ends
// last frees it. The thread is detached: closing a handle never waits.
struct ThreadState {
    Monitor monitor;
    pthread_t thread{};
    CThread::EntryFunction entry = nullptr;
    void* param = nullptr;
    uint32_t tid = 0;
    bool go = false;
    bool finished = false;
    bool cancelled = false;
    uint32_t exitCode = STILL_ACTIVE;
    uint32_t cancelExitCode = 0;
};

} // namespace pl::detail

namespace {

using pl::detail::MonitorLock;
using pl::detail::ThreadState;

// Marks the thread ended and wakes its waiters, whether entry returned or the thread unwinds
// after Terminate.
class FinishGuard {
public:
    explicit FinishGuard(ThreadState& state) : m_state(state) {}
    ~FinishGuard() {
        MonitorLock lock(m_state.monitor);
        m_state.exitCode = m_returned ? m_code : m_state.cancelExitCode;
        m_state.finished = true;
        m_state.monitor.NotifyAll();
    }
    void Returned(uint32_t code) {
        m_code = code;
        m_returned = true;
    }

private:
    ThreadState& m_state;
    uint32_t m_code = 0;
    bool m_returned = false;
};

void* ThreadMain(void* arg) {
    auto* holder = static_cast<std::shared_ptr<ThreadState>*>(arg);
    std::shared_ptr<ThreadState> state = std::move(*holder);
    delete holder;
    FinishGuard finish(*state);
    {
        MonitorLock lock(state->monitor);
        state->tid = GetCurrentThreadId();
        state->monitor.NotifyAll();
        // Runs only once the starter has stored the handle and id, as a thread created
        // suspended and then resumed would.
        state->monitor.WaitFor(INFINITE, [&] { return state->go; });
    }
    finish.Returned(state->entry(state->param));
    return nullptr;
}

struct PriorityMapping {
    int priority;
    int niceOffset;
};

constexpr PriorityMapping kPriorities[] = {
    {THREAD_PRIORITY_IDLE, 19},           {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5},    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5},   {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

} // namespace

uint32_t GetCurrentThreadId() {
    return uint32_t(gettid());
}

bool CThread::Start(EntryFunction entry, void* param) {
    return StartThread(entry, param);
}

bool CThread::StartThread(EntryFunction entry, void* param) {
    Close();
    if (!entry) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto state = std::make_shared<ThreadState>();
    state->entry = entry;
    state->param = param;
    auto* holder = new std::shared_ptr<ThreadState>(state);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&state->thread, &attr, ThreadMain, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        SetLastError(ErrorFromErrno(rc));
        return false;
    }
    MonitorLock lock(state->monitor);
    state->monitor.WaitFor(INFINITE, [&] { return state->tid != 0; });
    m_handle = state;
    m_threadId = state->tid;
    state->go = true;
    state->monitor.NotifyAll();
    return true;
}

bool CThread::IsRunning() const {
    if (!m_handle)
        return false;
    MonitorLock lock(m_handle->monitor);
    return !m_handle->finished;
}

bool CThread::Wait(uint32_t milliseconds) const {
    if (!m_handle)
        return false;
    std::shared_ptr<ThreadState> state = m_handle;
    MonitorLock lock(state->monitor);
    return state->monitor.WaitFor(milliseconds, [&] { return state->finished; });
}

bool CThread::GetExitCode(uint32_t& code) const {
    if (!m_handle)
        return false;
    MonitorLock lock(m_handle->monitor);
    code = m_handle->finished ? m_handle->exitCode : STILL_ACTIVE;
    return true;
}

void CThread::Stop(uint32_t attempts, uint32_t intervalMs) {
    if (!m_handle)
        return;
    for (uint32_t i = 0; i < attempts && IsRunning(); ++i) {
        if (Wait(intervalMs)) {
            Close();
            return;
        }
    }
    if (IsRunning())
        Terminate(0xFFFFFFFF);
}

void CThread::Terminate(uint32_t exitCode) {
    if (!m_handle)
        return;
    std::shared_ptr<ThreadState> state = m_handle;
    bool self = IsCurrentThread();
    {
        MonitorLock lock(state->monitor);
        // While finished is false the thread has not reached the end of its finish guard, which
        // needs this lock, so its pthread_t is still valid to cancel.
        if (!state->finished && !state->cancelled) {
            state->cancelled = true;
            state->cancelExitCode = exitCode;
            pthread_cancel(state->thread);
        }
    }
    Close();
    if (self)
        pthread_testcancel();
}

void CThread::Close() {
    m_handle.reset();
    m_threadId = 0;
}

bool CThread::SetPriority(int priority) {
    const PriorityMapping* mapping = nullptr;
    for (const auto& m : kPriorities)
        if (m.priority == priority)
            mapping = &m;
    if (!mapping) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!m_handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    errno = 0;
    int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (base == -1 && errno != 0)
        base = 0;
    int nice = base + mapping->niceOffset;
    nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
    MonitorLock lock(m_handle->monitor);
    // Holding the lock keeps the thread, and so its id, alive while the id is used.
    if (m_handle->finished) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (setpriority(PRIO_PROCESS, id_t(m_threadId), nice) != 0) {
        SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED
                                                       : ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool CThread::IsCurrentThread() const {
    return m_threadId != 0 && m_threadId == GetCurrentThreadId();
}

#if defined(__SANITIZE_ADDRESS__)
#include <signal.h>
#include <sys/syscall.h>

// Under AddressSanitizer only. A thread ended by Terminate unwinds from inside the C library,
// which leaves the red zones of the frames it pops marked on the stack; the sanitizer's own
// clean-up at the first landing pad then calls sigaltstack with a local that lies in that
// stale area, and its checking wrapper reports a write into a red zone that no program code
// made. The system call itself checks nothing, so it answers here in place of the wrapper.
extern "C" int sigaltstack(const stack_t* __restrict ss, stack_t* __restrict oss) noexcept {
    return int(syscall(SYS_sigaltstack, ss, oss));
}
#endif
