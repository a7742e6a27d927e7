// CFile over a POSIX file descriptor, with Windows error numbers for its failures.
#include "xml/File.h"

#include "base/Utf8.h"
#include "platform/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Offers Windows-style file operations on a POSIX descriptor. A failing operation goes through
// Fail, which records the error in the object, sets the last error and returns false. Open sets
// the descriptor and Close resets it to -1; the other operations test it first, directly or
// through Seek, and report ERROR_INVALID_HANDLE when nothing is open. Only a successful Open
// clears a stored error, so a later success leaves an earlier error readable.
CFile::~CFile() {
    Close();
}

bool CFile::Fail(uint32_t error) {
    m_error = error;
    m_errorText = ::GetErrorText(error);
    SetLastError(error);
    return false;
}

bool CFile::Open(std::u16string_view path, Mode mode) {
    // The old file is closed before the new path is checked, so after a failed Open no file is
    // open.
    Close();
    m_name.assign(path);
    std::string bytes = Utf16ToUtf8(path);
    // open() stops at the first zero character, so a path with one inside would name a different,
    // shorter file.
    if (bytes.empty() || bytes.find('\0') != bytes.npos) {
        return Fail(ERROR_INVALID_NAME);
    }
    // Keeps the descriptor from being inherited by programs started through exec.
    int flags = O_CLOEXEC;
    switch (mode) {
    case OpenRead:
        flags |= O_RDONLY;
        break;
    case CreateAlways:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case OpenAlways:
        flags |= O_RDWR | O_CREAT;
        break;
    case OpenExisting:
        flags |= O_RDWR;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    m_fd = ::open(bytes.c_str(), flags, 0666);
    if (m_fd < 0) {
        return Fail(ErrorFromErrno(errno));
    }
    m_error = 0;
    m_errorText.clear();
    return true;
}

void CFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second Close harmless; the system may already have given the old number to
        // another file.
        m_fd = -1;
    }
}

bool CFile::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) {
        *read = 0;
    }
    if (m_fd < 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + total, count - total);
        // A signal interrupted the call before any data moved, so it is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(ErrorFromErrno(errno));
        }
        if (n == 0) {
            break; // end of file: a short read is not an error
        }
        total += uint32_t(n);
    }
    if (read) {
        *read = total;
    }
    return true;
}

bool CFile::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) {
        *written = 0;
    }
    if (m_fd < 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Bytes written before the error are still reported, for example 4096 of 10000.
            if (written) {
                *written = total;
            }
            return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(errno));
        }
        // Leaves the loop rather than spinning; the short total then becomes ERROR_DISK_FULL
        // below.
        if (n == 0) {
            break;
        }
        total += uint32_t(n);
    }
    if (written) {
        *written = total;
    }
    return total == count || Fail(ERROR_DISK_FULL);
}

bool CFile::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    if (m_fd < 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Indexed by the Windows origin: 0 start, 1 current, 2 end. The check below keeps the index
    // within the table.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > 2) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    off_t position = ::lseek(m_fd, off_t(offset), kWhence[origin]);
    if (position < 0) {
        return Fail(errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    }
    if (newPosition) {
        *newPosition = uint64_t(position);
    }
    return true;
}

bool CFile::SetSize(uint64_t size) {
    // Also does the check for an open file. ftruncate does not move the position, so this seek is
    // what puts it at size.
    if (!Seek(int64_t(size), 0, nullptr)) {
        return false;
    }
    if (::ftruncate(m_fd, off_t(size)) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    return true;
}

bool CFile::GetSize(uint64_t* size) {
    if (m_fd < 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    if (size) {
        *size = uint64_t(info.st_size);
    }
    return true;
}

bool CFile::GetPosition(uint64_t* position) {
    // Moving 0 bytes from the current position reports it without changing it.
    return Seek(0, 1, position);
}

bool CFile::Flush() {
    if (m_fd < 0) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // fsync gives EINVAL for descriptors that cannot be synchronized, such as pipes; that counts
    // as success.
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        return Fail(ErrorFromErrno(errno));
    }
    return true;
}
