// Named mutexes as single-instance guards: an exclusive, non-blocking flock on "<NAME>.lock" in
// the session folder, held for as long as the handle is open. The lock dies with its process,
// so a crash never blocks the next start.
#pragma once

#include "platform/Handle.h"

// Creates the mutex or finds it held. Returns a handle in both cases, as on Windows; the last
// error is ERROR_ALREADY_EXISTS when another handle (of this or another process) holds the
// lock, and the handle then holds nothing. INVALID_HANDLE_VALUE with the last error set for an
// unnamed mutex (ERROR_NOT_SUPPORTED), a name that is empty, holds "/" or "\" or is longer
// than 200 bytes (ERROR_INVALID_NAME), or a lock file that cannot be opened. initialOwner is
// accepted; the lock is the ownership.
HANDLE CreateMutex(const void* security, bool initialOwner, const char16_t* name);
