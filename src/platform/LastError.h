// Thread-local last-error codes with the Windows numbers the program tests, and their texts.
#pragma once

#include <cstdint>
#include <string>

// The Windows error numbers the program sets and tests.
enum : uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_NOT_READY = 21,
    ERROR_HANDLE_EOF = 38,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_BAD_PATHNAME = 161,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_PIPE_BUSY = 231,
    ERROR_NO_DATA = 232,
    ERROR_PIPE_NOT_CONNECTED = 233,
    ERROR_MORE_DATA = 234,
    WAIT_TIMEOUT = 258,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_PIPE_CONNECTED = 535,
    ERROR_PIPE_LISTENING = 536,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_PENDING = 997,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_BADKEY = 1010,
    ERROR_REGISTRY_CORRUPT = 1015,
    ERROR_TIMEOUT = 1460,
    ERROR_UNKNOWN_REVISION = 1305,
    ERROR_INVALID_WINDOW_HANDLE = 1400,
    ERROR_CLASS_ALREADY_EXISTS = 1410,
    ERROR_MESSAGE_SYNC_ONLY = 1159,
    ERROR_CLASS_DOES_NOT_EXIST = 1411,
    // Further numbers that errno values map to.
    ERROR_INVALID_FUNCTION = 1,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_WRITE_PROTECT = 19,
    ERROR_GEN_FAILURE = 31,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BUSY = 170,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_FILE_TOO_LARGE = 223,
    ERROR_DIRECTORY = 267,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// Codes made from errno values that have no Windows counterpart: this bit (the one Windows
// leaves to applications) with the errno value in the low bits.
constexpr uint32_t ERRNO_ERROR_BIT = 0x20000000;

// The calling thread's last error.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// Maps an errno value to the nearest Windows number (ERROR_ACCESS_DENIED for EACCES, ...);
// unknown values map to 0x20000000 | errno so their text still comes from strerror.
uint32_t ErrorFromErrno(int err);
// Sets the last error from errno and returns it.
uint32_t SetLastErrorFromErrno();
// The layer's own text for a code ("The system cannot find the file specified." style);
// strerror for mapped errno values; "Unknown error 0x%X." otherwise. Never empty.
std::u16string GetErrorText(uint32_t code);
