// A message loop on a pthread mutex and condition variable.
#include "platform/MessageLoop.h"

#include "platform/SessionSocket.h"

#include <ctime>

namespace {

// Holds the mutex for a scope; its destructor also runs when a cancelled wait unwinds.
class Hold {
public:
    explicit Hold(pthread_mutex_t& m) : m_mutex(m) { pthread_mutex_lock(&m_mutex); }
    ~Hold() { pthread_mutex_unlock(&m_mutex); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

// Uses the same clock as m_cond, because pthread_cond_timedwait takes an absolute time. With 1500
// ms added, 10 s 700000000 ns first becomes 11 s 1200000000 ns; the carry then makes it 12 s
// 200000000 ns, as tv_nsec must stay below one second.
timespec After(int milliseconds) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

} // namespace

CMessageLoop::CMessageLoop() : m_owner(pthread_self()) {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The default clock is the wall clock, with which a change of the system time would stretch or
    // cut short the timer waits.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
}

CMessageLoop::~CMessageLoop() {
    std::deque<Item> left;
    {
        // Items are taken out under the lock but cancelled after its release, so a Cancel that
        // calls Post gets false instead of deadlocking. Queued tasks and thread messages are
        // dropped without being called.
        Hold hold(m_mutex);
        m_gone = true;
        left.swap(m_queue);
    }
    for (Item& item : left)
        if (item.work)
            item.work->Cancel();
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

bool CMessageLoop::Queue(Item item) {
    Hold hold(m_mutex);
    if (m_gone)
        return false;
    m_queue.push_back(std::move(item));
    // One wake-up is enough, since the owner thread is the one that waits.
    pthread_cond_signal(&m_cond);
    return true;
}

bool CMessageLoop::Post(IWindowWork* work) {
    Item item;
    item.work = work;
    return Queue(std::move(item));
}

bool CMessageLoop::IsOwnerThread() const {
    return pthread_equal(m_owner, pthread_self()) != 0;
}

bool CMessageLoop::PostThreadMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    Item item;
    item.msg = msg;
    item.wParam = wParam;
    item.lParam = lParam;
    return Queue(std::move(item));
}

bool CMessageLoop::PostTask(std::function<void()> task) {
    Item item;
    item.task = std::move(task);
    return Queue(std::move(item));
}

void CMessageLoop::Quit(int exitCode) {
    Hold hold(m_mutex);
    // Run looks at this flag when the queue is empty, so items posted after Quit but before that
    // point still run.
    m_quit = true;
    m_exitCode = exitCode;
    pthread_cond_signal(&m_cond);
}

void CMessageLoop::SetThreadMessageHandler(std::function<void(uint32_t, WPARAM, LPARAM)> handler) {
    m_threadMessageHandler = std::move(handler);
}

void CMessageLoop::SetIdleHandler(std::function<void()> handler) {
    m_idleHandler = std::move(handler);
}

void CMessageLoop::SetTimer(uintptr_t id, uint32_t intervalMs, std::function<void()> callback) {
    KillTimer(id);
    m_timers.push_back({id, intervalMs, pl::detail::MonotonicMs() + intervalMs,
                        std::move(callback)});
}

bool CMessageLoop::KillTimer(uintptr_t id) {
    return std::erase_if(m_timers, [&](const Timer& t) { return t.id == id; }) > 0;
}

int CMessageLoop::RunTimers(bool& ran) {
    uint64_t now = pl::detail::MonotonicMs();
    // By id, since a callback may set or kill timers.
    std::vector<uintptr_t> due;
    for (const Timer& t : m_timers)
        if (t.due <= now)
            due.push_back(t.id);
    // A timer that an earlier callback killed is no longer found here and is skipped.
    for (uintptr_t id : due) {
        for (Timer& t : m_timers) {
            if (t.id != id)
                continue;
            // Counted from now and not from the old due time, so missed ticks merge: with interval
            // 100 and due 1000, a pass at 1350 makes one call and sets the next for 1450.
            t.due = now + t.interval;
            ran = true;
            // The copy keeps the function alive if it kills or restarts its own timer. The call
            // may also move the vector's elements, so t is not used afterwards and the inner loop
            // ends at once.
            std::function<void()> callback = t.callback;
            callback();
            break;
        }
    }
    int next = -1;
    // Read again because the callbacks took time, which shortens the wait.
    now = pl::detail::MonotonicMs();
    for (const Timer& t : m_timers) {
        int wait = t.due <= now ? 0 : int(t.due - now);
        if (next < 0 || wait < next)
            next = wait;
    }
    return next;
}

int CMessageLoop::Run() {
    bool busy = true;
    for (;;) {
        bool timersRan = false;
        int next = RunTimers(timersRan);
        busy = busy || timersRan;
        Item item;
        bool have = false;
        bool idle = false;
        {
            Hold hold(m_mutex);
            if (!m_queue.empty()) {
                item = std::move(m_queue.front());
                m_queue.pop_front();
                have = true;
            } else if (m_quit) {
                // Cleared so that Run can be called again.
                m_quit = false;
                return m_exitCode;
            } else if (busy && m_idleHandler) {
                idle = true;
            } else if (next < 0) {
                pthread_cond_wait(&m_cond, &m_mutex);
            } else if (next > 0) {
                // When next is 0 a timer is already due and the pass ends without waiting. After a
                // wait, for whatever reason it ended, the next pass checks timers and queue
                // afresh, so a spurious wake-up is harmless.
                timespec until = After(next);
                pthread_cond_timedwait(&m_cond, &m_mutex, &until);
            }
        }
        // An idle pass leaves busy false, so the next one waits instead of calling the handler
        // repeatedly. The calls below run with the mutex released and may therefore post or quit.
        busy = have;
        if (idle)
            m_idleHandler();
        else if (item.work)
            item.work->Run();
        else if (item.task)
            item.task();
        else if (have && m_threadMessageHandler)
            m_threadMessageHandler(item.msg, item.wParam, item.lParam);
    }
}
