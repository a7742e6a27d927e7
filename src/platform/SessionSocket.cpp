// Unix stream sockets in the session folder.
#include "platform/SessionSocket.h"

#include "platform/Folders.h"
#include "platform/LastError.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pl::detail {

namespace {

// 0xFFFFFFFF means no override, and ExpectedUid then asks for the process's effective user.
// Relaxed ordering is enough because no other data is published through this value.
std::atomic<uint32_t> g_expectedUid{0xFFFFFFFF};

uint32_t ExpectedUid() {
    uint32_t uid = g_expectedUid.load(std::memory_order_relaxed);
    return uid == 0xFFFFFFFF ? uint32_t(geteuid()) : uid;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // The terminating NUL must fit as well, so a path as long as sun_path is already too long.
    // Cutting it short would address a different socket.
    if (path.size() >= sizeof addr.sun_path) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Holds an exclusive lock on a lock file for a scope.
class FileLock {
public:
    // Waits until the lock is free. Failure is not thrown but shown by Held(). O_NOFOLLOW makes
    // the open fail when the lock file's name is a symbolic link.
    explicit FileLock(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    // Closing the descriptor releases the lock. The file itself stays: if it were removed, a
    // waiter could hold a lock on the deleted file while another process locked a new one.
    ~FileLock() {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

int NewSocket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Binds and listens; -1 with errno kept.
int BindListen(const sockaddr_un& addr) {
    int fd = NewSocket();
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        // close may overwrite errno, and ListenAt needs the value from bind to recognise
        // EADDRINUSE.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Whether a live server answers at the address: a dead process leaves a file that refuses.
bool LiveServerAt(const sockaddr_un& addr) {
    int fd = NewSocket();
    if (fd < 0)
        return true; // cannot tell: leave the file alone
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int err = errno;
    close(fd);
    // A refusal or a missing file proves that nobody listens. Other errors count as a live server,
    // because a wrong guess there would delete a socket still in use.
    return rc == 0 || (err != ECONNREFUSED && err != ENOENT);
}

} // namespace

bool SessionSocketPath(const std::string& relative, std::string& path) {
    std::string folder;
    if (!GetSessionFolder(folder))
        return false;
    size_t slash = relative.rfind('/');
    if (slash != std::string::npos) {
        std::string sub = folder + "/" + relative.substr(0, slash);
        // Creates one level, so in "a/b/name" the folder "a" must already exist. EEXIST is fine
        // here because the checks below examine whatever stands there.
        if (mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) {
            SetLastErrorFromErrno();
            return false;
        }
        struct stat st {};
        // The session folder is ours alone, but a subfolder must still be a real folder.
        if (lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    path = folder + "/" + relative;
    sockaddr_un addr;
    // The address is thrown away; the call serves to report an over-long path now. By then path is
    // already filled in, even if the result is false.
    return MakeAddress(path, addr);
}

int ListenAt(const std::string& path, ino_t& inode) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return -1;
    // Held until return, so that two processes starting together cannot both judge the old socket
    // dead and remove each other's new one.
    FileLock lock(path + ".lock");
    if (!lock.Held()) {
        SetLastErrorFromErrno();
        return -1;
    }
    int fd = BindListen(addr);
    if (fd < 0 && errno == EADDRINUSE) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            // Something other than a socket stands there: not ours to remove.
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        if (LiveServerAt(addr)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        // Nobody answers, so the file is a leftover; bind refuses a name that exists, which is why
        // it must go before the second attempt.
        unlink(path.c_str());
        fd = BindListen(addr);
    }
    if (fd < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    struct stat st {};
    // bind creates the file with a mode that depends on the umask, so it is set explicitly.
    if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        close(fd);
        return -1;
    }
    inode = st.st_ino;
    return fd;
}

void UnlinkIfOurs(const std::string& path, ino_t inode) {
    FileLock lock(path + ".lock");
    struct stat st {};
    // The caller passes the inode it got from ListenAt; a file with another inode, or one that is
    // no socket, is left in place.
    if (lstat(path.c_str(), &st) == 0 && st.st_ino == inode && S_ISSOCK(st.st_mode))
        unlink(path.c_str());
}

int ConnectTo(const std::string& path, uint32_t timeoutMs) {
    sockaddr_un addr;
    if (!MakeAddress(path, addr))
        return -1;
    int fd = NewSocket();
    if (fd < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    // A connect waits for room in the server's queue for as long as the send time-out says.
    timeval tv{};
    if (timeoutMs != 0xFFFFFFFF) {
        tv.tv_sec = time_t(timeoutMs / 1000);
        tv.tv_usec = suseconds_t(timeoutMs % 1000) * 1000;
        // A zero time-out means no limit to the socket option, so a request for 0 ms becomes 1 ms.
        // For comparison, 2500 ms is split into 2 s and 500000 us.
        if (tv.tv_sec == 0 && tv.tv_usec == 0)
            tv.tv_usec = 1000;
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        if (err == ENOENT || err == ECONNREFUSED)
            SetLastError(ERROR_FILE_NOT_FOUND);
        else if (err == EAGAIN || err == EINPROGRESS)
            SetLastError(ERROR_TIMEOUT);
        else
            SetLastError(ErrorFromErrno(err));
        return -1;
    }
    // Set back to zero, no limit, because the option would otherwise apply to later writes on this
    // descriptor too.
    if (timeoutMs != 0xFFFFFFFF) {
        tv = {};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    return fd;
}

pid_t SameUserPeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the peer cannot choose them by what it sends. The
    // -1 results here set no last error.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    if (uint32_t(cred.uid) != ExpectedUid())
        return -1;
    return cred.pid;
}

void SetExpectedPeerUserForTest(uint32_t uid) {
    g_expectedUid.store(uid, std::memory_order_relaxed);
}

int AcceptSameUser(int listenFd) {
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal or a client that gave up before being accepted says nothing about the
            // listening socket, so neither ends the wait.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            SetLastErrorFromErrno();
            return -1;
        }
        if (SameUserPeer(fd) >= 0)
            return fd;
        // Another user's process: closed before a byte of it is read.
        close(fd);
    }
}

int ReadExact(int fd, void* data, size_t n) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, p + done, n - done);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != ECONNRESET) {
            SetLastErrorFromErrno();
            return -1;
        }
        // Reached at end of stream or on a reset. With n = 8, closing before any byte returns 0,
        // and closing after 3 bytes returns -1; the last error is set in both cases. A request for
        // n = 0 returns 1 without reading.
        SetLastError(ERROR_BROKEN_PIPE);
        return done == 0 ? 0 : -1;
    }
    return 1;
}

bool WriteAll(int fd, const void* head, size_t headBytes, const void* body, size_t bodyBytes) {
    iovec iov[2] = {{const_cast<void*>(head), headBytes}, {const_cast<void*>(body), bodyBytes}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = bodyBytes ? 2 : 1;
    while (msg.msg_iovlen > 0) {
        // MSG_NOSIGNAL turns a departed peer into an EPIPE error instead of a SIGPIPE that would
        // by default end the process.
        ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                if (!WaitFor(fd, POLLOUT, 0xFFFFFFFF))
                    return false;
                continue;
            }
            SetLastErrorFromErrno();
            return false;
        }
        size_t left = size_t(sent);
        // Skips the buffers that went out whole, then moves into the one sent in part. With head
        // 8, body 100 and 20 bytes sent, the head uses up 8 and the body resumes at offset 12 with
        // 88 bytes left.
        while (msg.msg_iovlen > 0 && left >= msg.msg_iov[0].iov_len) {
            left -= msg.msg_iov[0].iov_len;
            ++msg.msg_iov;
            --msg.msg_iovlen;
        }
        if (msg.msg_iovlen > 0) {
            msg.msg_iov[0].iov_base = static_cast<uint8_t*>(msg.msg_iov[0].iov_base) + left;
            msg.msg_iov[0].iov_len -= left;
        }
    }
    return true;
}

bool WaitFor(int fd, short events, uint32_t timeoutMs) {
    // Fixed once, so interruptions do not lengthen the wait: 500 ms starting at 1000 gives 1500,
    // and a signal at 1200 leaves 300 for the next poll. The 0 for an unlimited wait is not read.
    uint64_t deadline = timeoutMs == 0xFFFFFFFF ? 0 : MonotonicMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (timeoutMs != 0xFFFFFFFF) {
            uint64_t now = MonotonicMs();
            wait = now >= deadline ? 0 : int(deadline - now);
        }
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, wait);
        // poll also reports hang-ups and errors that were not asked for, so true does not promise
        // data; the read or write that follows shows which it is.
        if (rc > 0)
            return true;
        if (rc == 0) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (errno != EINTR) {
            SetLastErrorFromErrno();
            return false;
        }
    }
}

uint64_t MonotonicMs() {
    // This clock is not moved by changes to the date, which keeps the deadlines in WaitFor sound.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01. p needs
// room for four bytes but no alignment.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    // Starts at the highest byte, stored last, and shifts it up as the lower ones join, undoing
    // PutU32.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace pl::detail
