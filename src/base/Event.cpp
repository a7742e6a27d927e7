// Event objects in process memory and in POSIX shared memory.
#include "base/Event.h"

#include "base/Monitor.h"
#include "base/Thread.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/TextCodec.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pl::detail {

// Implements events behind a common interface that CEvent forwards to. An unnamed event is a flag
// guarded by a monitor within the process. A named one keeps its flag in shared memory under a
// process-shared mutex, and its waiters sleep on a futex counter that Set advances. File locks
// decide who initialises the shared object and who removes it: one lock file serialises opening
// and closing, and a shared lock on the object marks each holder. Failures are reported through
// the last error.
class EventObject {
public:
    virtual ~EventObject() = default;
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    virtual bool Wait(uint32_t milliseconds) = 0;
};

} // namespace pl::detail

namespace {

using pl::detail::EventObject;
using pl::detail::Monitor;
using pl::detail::MonitorLock;

// The flag remembers a Set that comes before the Wait. Setting it twice before anyone waits still
// counts as one signal.
class LocalEvent : public EventObject {
public:
    LocalEvent(bool manualReset, bool signalled) : m_manual(manualReset), m_signalled(signalled) {}

    bool Set() override {
        MonitorLock lock(m_monitor);
        m_signalled = true;
        if (m_manual)
            m_monitor.NotifyAll();
        else
            m_monitor.NotifyOne();
        return true;
    }
    bool Reset() override {
        MonitorLock lock(m_monitor);
        m_signalled = false;
        return true;
    }
    bool Wait(uint32_t milliseconds) override {
        MonitorLock lock(m_monitor);
        if (!m_monitor.WaitFor(milliseconds, [&] { return m_signalled; })) {
            SetLastError(WAIT_TIMEOUT);
            return false;
        }
        // The signal is consumed while the monitor is still held, so with automatic reset a single
        // waiter gets through per signal.
        if (!m_manual)
            m_signalled = false;
        return true;
    }

private:
    Monitor m_monitor;
    bool m_manual;
    bool m_signalled;
};

// The layout of a named event's shared-memory object.
struct SharedBlock {
    std::atomic<uint32_t> magic;
    // Fixed by whoever initialises the block; later openers follow this value and not their own
    // argument.
    uint32_t manualReset;
    uint32_t signalled;
    // Bumped by every Set; waiters sleep on it as a futex word.
    std::atomic<uint32_t> wakeups;
    // Guards signalled. It is process-shared and robust, so the death of a holder is reported to
    // the next locker instead of blocking it for good.
    pthread_mutex_t mutex;
};

// An atomic built on a hidden lock would not work between processes, and the futex call needs the
// plain 32-bit word.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Stored last during initialisation and checked by processes that join an existing object.
constexpr uint32_t kMagic = 0x504C4556; // "PLEV"
// Longest slice of a futex sleep: the futex call is no cancellation point, so a waiter
// checks for Terminate between slices.
constexpr uint32_t kSliceMs = 100;

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

// The monotonic clock keeps wait deadlines unaffected by changes to the wall clock.
uint64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// Takes a file lock, retrying when a signal interrupts the wait.
bool Flock(int fd, int op) {
    while (flock(fd, op) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

class SharedEvent : public EventObject {
public:
    // The lock file is taken before the object's lock, in the same order as in Open, so no process
    // can join between the test for other holders and the unlink. The exclusive request succeeds
    // when no other descriptor holds its shared lock. It also cleans up after an Open that failed
    // part way.
    ~SharedEvent() override {
        if (m_block)
            munmap(m_block, sizeof(SharedBlock));
        if (m_fd >= 0) {
            int lockFd = OpenLockFile(m_lockPath);
            if (lockFd >= 0) {
                Flock(lockFd, LOCK_EX);
                // The last process to hold the object removes it.
                if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                    shm_unlink(m_shmName.c_str());
                close(m_fd);
                close(lockFd);
            } else {
                // Without the lock file the name is left in place; the next opener finds the
                // object unheld and initialises it again.
                close(m_fd);
            }
        }
    }

    // Opens or creates the object; false with the last error set.
    bool Open(const std::string& shmName, bool manualReset, bool signalled, bool& existed) {
        std::string folder;
        if (!GetSessionFolder(folder))
            return false;
        m_lockPath = folder + "/events.lock";
        m_shmName = shmName;
        int lockFd = OpenLockFile(m_lockPath);
        if (lockFd < 0 || !Flock(lockFd, LOCK_EX)) {
            SetLastErrorFromErrno();
            if (lockFd >= 0)
                close(lockFd);
            return false;
        }
        // Runs with the lock file held, so another process cannot see the object between its
        // creation and the end of its initialisation. Closing the descriptor releases the lock.
        bool ok = OpenLocked(manualReset, signalled, existed);
        close(lockFd);
        return ok;
    }

    bool Set() override {
        if (!Lock())
            return false;
        m_block->signalled = 1;
        // Advanced under the mutex together with the flag, so a waiter that found the flag clear
        // has read the counter from before this Set.
        m_block->wakeups.fetch_add(1);
        pthread_mutex_unlock(&m_block->mutex);
        // Wake everyone: with an automatic-reset event one of them takes the signal and the
        // rest sleep again.
        Futex(&m_block->wakeups, FUTEX_WAKE, INT_MAX, nullptr);
        return true;
    }

    bool Reset() override {
        if (!Lock())
            return false;
        m_block->signalled = 0;
        pthread_mutex_unlock(&m_block->mutex);
        return true;
    }

    bool Wait(uint32_t milliseconds) override {
        uint64_t deadline = milliseconds == INFINITE ? 0 : NowMs() + milliseconds;
        for (;;) {
            if (!Lock())
                return false;
            if (m_block->signalled) {
                if (!m_block->manualReset)
                    m_block->signalled = 0;
                pthread_mutex_unlock(&m_block->mutex);
                return true;
            }
            // Read before the mutex is released. If a Set comes between the unlock and the sleep,
            // the counter no longer equals seen and FUTEX_WAIT returns at once, so the wakeup is
            // not lost.
            uint32_t seen = m_block->wakeups.load();
            pthread_mutex_unlock(&m_block->mutex);

            uint32_t slice = kSliceMs;
            if (milliseconds != INFINITE) {
                uint64_t now = NowMs();
                // Tested after the flag, so a wait of 0 milliseconds still takes a signal that is
                // present, and a signal arriving during the last slice is not missed.
                if (now >= deadline) {
                    SetLastError(WAIT_TIMEOUT);
                    return false;
                }
                // A wait of 250 ms sleeps for slices of 100, 100 and 50 ms if nothing wakes it.
                if (deadline - now < slice)
                    slice = uint32_t(deadline - now);
            }
            timespec timeout{time_t(slice / 1000), long(slice % 1000) * 1000000L};
            // The result is not needed: after a wakeup, a timeout, a signal or a changed counter
            // the loop looks at the flag again.
            Futex(&m_block->wakeups, FUTEX_WAIT, seen, &timeout);
            // Placed where the shared mutex is not held, so a cancelled thread does not leave it
            // locked.
            pthread_testcancel();
        }
    }

private:
    static int OpenLockFile(const std::string& path) {
        // Close-on-exec matters because a file lock belongs to the open description: a program
        // started from here would otherwise inherit the descriptor and keep the lock alive.
        return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }

    bool OpenLocked(bool manualReset, bool signalled, bool& existed) {
        m_fd = shm_open(m_shmName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            SetLastErrorFromErrno();
            return false;
        }
        struct stat st {};
        // Another user may have made the object first to read or steer our events.
        if (fstat(m_fd, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            close(m_fd);
            // Resetting the descriptor keeps the destructor from trying to lock or unlink an
            // object that was refused.
            m_fd = -1;
            return false;
        }
        // Holders keep a shared lock, so getting the exclusive one means there are none. The
        // object is then cut to 0 and extended again, which clears whatever an earlier holder left
        // in it.
        existed = flock(m_fd, LOCK_EX | LOCK_NB) != 0;
        if (!existed) {
            // Nobody holds it: new, or left behind by a process that died. Start afresh.
            if (ftruncate(m_fd, 0) != 0 || ftruncate(m_fd, sizeof(SharedBlock)) != 0)
                return Fail();
        } else if (!Flock(m_fd, LOCK_SH) || fstat(m_fd, &st) != 0 ||
                   size_t(st.st_size) < sizeof(SharedBlock)) {
            return Fail();
        }
        void* p = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED)
            return Fail();
        m_block = static_cast<SharedBlock*>(p);
        if (!existed) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            pthread_mutex_init(&m_block->mutex, &attr);
            pthread_mutexattr_destroy(&attr);
            m_block->manualReset = manualReset ? 1 : 0;
            m_block->signalled = signalled ? 1 : 0;
            m_block->wakeups.store(0);
            m_block->magic.store(kMagic);
            // Changes the exclusive lock to the shared one that marks a holder. If it stayed
            // exclusive, the next opener would block on its own shared lock while holding the lock
            // file.
            if (!Flock(m_fd, LOCK_SH))
                return Fail();
        } else if (m_block->magic.load() != kMagic) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        return true;
    }

    bool Fail() {
        SetLastErrorFromErrno();
        return false;
    }

    // Locks the shared mutex; a holder that died leaves it usable, since the state it guards
    // is two flags that are never half-written.
    bool Lock() {
        int rc = pthread_mutex_lock(&m_block->mutex);
        // EOWNERDEAD means the lock was obtained. Unlocking without marking the mutex consistent
        // would make it permanently unusable for every process.
        if (rc == EOWNERDEAD)
            rc = pthread_mutex_consistent(&m_block->mutex);
        if (rc != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return true;
    }

    std::string m_shmName;
    std::string m_lockPath;
    int m_fd = -1;
    SharedBlock* m_block = nullptr;
};

} // namespace

// With create false there is no event object, and Set, Reset and Wait return false until Create
// succeeds.
CEvent::CEvent(bool create) {
    if (create)
        Create(nullptr, false, false);
}

CEvent::~CEvent() {
    Close();
}

// The moves are defaulted here because EventObject is a complete type at this point, which
// deleting the held object requires.
CEvent::CEvent(CEvent&& other) noexcept = default;

CEvent& CEvent::operator=(CEvent&& other) noexcept = default;

bool CEvent::Create(const char16_t* name, bool manualReset, bool initiallySignalled) {
    // The old event goes first, so a failed Create leaves no event at all.
    Close();
    if (!name) {
        m_handle = std::make_unique<LocalEvent>(manualReset, initiallySignalled);
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    std::string utf8 = pl::detail::NarrowUtf16(name);
    // A slash is refused because the name becomes part of a shared-memory name, where the one
    // slash is the leading one.
    if (utf8.empty() || utf8.size() > 200 || utf8.find('/') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    auto shared = std::make_unique<SharedEvent>();
    bool existed = false;
    // The user id keeps users apart: for user 1000 and the name "ready" it ends in "-1000-ready".
    std::string shmName = "/pennloft-" + std::to_string(getuid()) + "-" + utf8;
    if (!shared->Open(shmName, manualReset, initiallySignalled, existed))
        return false;
    m_handle = std::move(shared);
    // Joining an existing event is a success too; the caller tells it from a new one by the last
    // error, and its reset mode and initial state have had no effect.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return true;
}

bool CEvent::Set() {
    return m_handle && m_handle->Set();
}

bool CEvent::Reset() {
    return m_handle && m_handle->Reset();
}

bool CEvent::Wait(uint32_t milliseconds) {
    if (!m_handle)
        return false;
    return m_handle->Wait(milliseconds);
}

void CEvent::Close() {
    // Destroys the monitor or unmaps the shared block, so no other thread may still be inside Set,
    // Reset or Wait on this event.
    m_handle.reset();
}
