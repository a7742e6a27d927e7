// Thread-local last-error code, errno mapping and the texts of the error numbers.
#include "platform/LastError.h"

#include "platform/Format.h"
#include "platform/TextCodec.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Keeps one error number per thread and translates between errno values, these numbers and
// readable texts. A failing call stores its number with SetLastError, or with
// SetLastErrorFromErrno after a system call, and the caller reads it with GetLastError on the same
// thread. An errno value without a counterpart is packed into the number under ERRNO_ERROR_BIT, so
// GetErrorText can recover it and ask the C library for its text. Reading the number does not
// reset it.
thread_local uint32_t t_lastError = 0;

// The text points to a string literal, so the table owns nothing and needs no cleanup.
struct ErrorText {
    uint32_t code;
    const char16_t* text;
};

// The layer's own wording for every number the program sets or tests.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, u"The operation completed."},
    {ERROR_INVALID_FUNCTION, u"The function is not valid here."},
    {ERROR_FILE_NOT_FOUND, u"The file was not found."},
    {ERROR_PATH_NOT_FOUND, u"The path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open."},
    {ERROR_ACCESS_DENIED, u"Access was denied."},
    {ERROR_INVALID_HANDLE, u"The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory to finish the operation."},
    {ERROR_INVALID_DATA, u"The data is not valid."},
    {ERROR_OUTOFMEMORY, u"Out of memory."},
    {ERROR_NOT_SAME_DEVICE, u"The file cannot be moved to another device."},
    {ERROR_WRITE_PROTECT, u"The medium is read-only."},
    {ERROR_NOT_READY, u"The device is not ready."},
    {ERROR_GEN_FAILURE, u"The device failed."},
    {ERROR_HANDLE_EOF, u"The end of the file was reached."},
    {ERROR_NOT_SUPPORTED, u"The operation is not supported."},
    {ERROR_FILE_EXISTS, u"The file already exists."},
    {ERROR_INVALID_PARAMETER, u"A parameter is not valid."},
    {ERROR_BROKEN_PIPE, u"The pipe was closed by the other end."},
    {ERROR_DISK_FULL, u"The disk is full."},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer is too small."},
    {ERROR_INVALID_NAME, u"The name is not valid."},
    {ERROR_DIR_NOT_EMPTY, u"The folder is not empty."},
    {ERROR_BAD_PATHNAME, u"The path is not valid."},
    {ERROR_BUSY, u"The resource is busy."},
    {ERROR_ALREADY_EXISTS, u"The object already exists."},
    {ERROR_FILENAME_EXCED_RANGE, u"The file name is too long."},
    {ERROR_FILE_TOO_LARGE, u"The file is too large."},
    {ERROR_PIPE_BUSY, u"Every instance of the pipe is busy."},
    {ERROR_NO_DATA, u"The pipe is closing."},
    {ERROR_PIPE_NOT_CONNECTED, u"No process is at the other end of the pipe."},
    {ERROR_MORE_DATA, u"More data is available."},
    {WAIT_TIMEOUT, u"The wait timed out."},
    {ERROR_NO_MORE_ITEMS, u"There are no more items."},
    {ERROR_DIRECTORY, u"The name is not a folder."},
    {ERROR_PIPE_CONNECTED, u"A process is already at the other end of the pipe."},
    {ERROR_PIPE_LISTENING, u"The pipe is waiting for a process to connect."},
    {ERROR_OPERATION_ABORTED, u"The operation was cancelled."},
    {ERROR_IO_PENDING, u"The operation is still in progress."},
    {ERROR_BADKEY, u"The registry key is not valid."},
    {ERROR_CANTOPEN, u"The registry key could not be opened."},
    {ERROR_CANTREAD, u"The registry key could not be read."},
    {ERROR_CANTWRITE, u"The registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT, u"The registry is damaged."},
    {ERROR_MESSAGE_SYNC_ONLY, u"The message can only be sent, not posted."},
    {ERROR_UNKNOWN_REVISION, u"The revision level is unknown."},
    {ERROR_INVALID_WINDOW_HANDLE, u"The window handle is not valid."},
    {ERROR_CLASS_ALREADY_EXISTS, u"The window class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, u"The window class does not exist."},
    {ERROR_TIMEOUT, u"The operation timed out."},
    {ERROR_CANT_RESOLVE_FILENAME, u"The file name cannot be resolved."},
};

// One direction only: several errno values may share a code, as EACCES, EPERM and EISDIR do, so a
// code cannot be turned back into the errno it came from.
struct ErrnoMapping {
    int err;
    uint32_t code;
};

// ErrorFromErrno searches from the top and takes the first match, so a second entry for the same
// errno would have no effect. Order does not matter otherwise.
constexpr ErrnoMapping kErrnoMap[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},
    {EIO, ERROR_GEN_FAILURE},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ECONNRESET, ERROR_BROKEN_PIPE},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_BUSY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOTCONN, ERROR_PIPE_NOT_CONNECTED},
    {ECANCELED, ERROR_OPERATION_ABORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

// Both names have the same value on Linux, so one entry serves both. If they differed, ENOTSUP
// would miss the table and come out as a packed errno number.
static_assert(ENOTSUP == EOPNOTSUPP, "ENOTSUP needs its own mapping entry");

std::u16string ErrnoText(int err) {
    char buffer[256];
    // The GNU form returns a pointer to a text that may or may not be in buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    std::u16string out = pl::detail::WidenUtf8(text ? text : "");
    // The texts of the table end in a full stop and those of the C library usually do not, so one
    // is added: "Illegal seek" becomes "Illegal seek.". Empty text stays empty.
    if (!out.empty() && out.back() != u'.')
        out.push_back(u'.');
    return out;
}

} // namespace

uint32_t GetLastError() {
    return t_lastError;
}

void SetLastError(uint32_t code) {
    // Stores any number, listed or not; success is recorded only when someone passes
    // ERROR_SUCCESS.
    t_lastError = code;
}

uint32_t ErrorFromErrno(int err) {
    for (const auto& m : kErrnoMap)
        if (m.err == err)
            return m.code;
    // A negative value is no errno. Without this test the mask below would turn -1 into 0xFFFF and
    // pass it off as a system error.
    if (err < 0)
        return ERROR_INVALID_PARAMETER;
    // The low 16 bits carry the errno: 29 is stored as 0x1D beside the marker bit, and
    // GetErrorText masks it out again.
    return ERRNO_ERROR_BIT | (uint32_t(err) & 0xFFFF);
}

uint32_t SetLastErrorFromErrno() {
    // Reads errno before doing anything else. Callers must come here straight after the failed
    // call, since a library call in between, even a successful one, may change errno.
    uint32_t code = ErrorFromErrno(errno);
    t_lastError = code;
    return code;
}

// The table is asked first, so an errno that ErrorFromErrno mapped shows the layer's wording, not
// that of the C library.
std::u16string GetErrorText(uint32_t code) {
    for (const auto& t : kErrorTexts)
        if (t.code == code)
            return t.text;
    // The whole upper half must equal the marker. A code with further high bits set is not a
    // packed errno and falls through to the hexadecimal form.
    if ((code & 0xFFFF0000) == ERRNO_ERROR_BIT)
        return ErrnoText(int(code & 0xFFFF));
    // The number stays visible, so an unlisted 0xC0DE reads "Unknown error 0xC0DE.".
    return Format(u"Unknown error 0x%X.", code);
}
