// Named mutexes on flock.
#include "platform/NamedMutex.h"

#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Owns the descriptor whose open file carries the flock; closing it releases the lock. With -1 it
// is the handle of a mutex held elsewhere and has nothing to release.
class MutexObject : public pl::detail::HandleObject {
public:
    explicit MutexObject(int fd) : m_fd(fd) {}
    ~MutexObject() override {
        if (m_fd >= 0)
            close(m_fd);
    }

private:
    int m_fd;
};

} // namespace

HANDLE CreateMutex(const void* /*security*/, bool /*initialOwner*/, const char16_t* name) {
    if (!name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string utf8 = pl::detail::NarrowUtf16(name);
    if (utf8.empty() || utf8.size() > 200 || utf8.find_first_of("/\\") != std::string::npos ||
        utf8.find('\0') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder;
    if (!GetSessionFolder(folder))
        return INVALID_HANDLE_VALUE;
    std::string path = folder + "/" + utf8 + ".lock";
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the
    // lock on. O_NOFOLLOW refuses a symbolic link in place of the lock file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    int rc;
    do {
        // flock locks belong to the open file, not the process, so a second CreateMutex of the
        // same name in this process also finds the lock held.
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is evaluated before close, which may overwrite it.
        bool held = errno == EWOULDBLOCK;
        uint32_t code = held ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno);
        close(fd);
        if (!held) {
            SetLastError(code);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_ALREADY_EXISTS);
        return new MutexObject(-1);
    }
    // Clears any older code, as callers tell a new mutex from a held one by the last error.
    SetLastError(ERROR_SUCCESS);
    return new MutexObject(fd);
}
