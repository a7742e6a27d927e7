// Kernel-object handles: an opaque pointer to an object of the layer, closed with CloseHandle.
#pragma once

#include <cstdint>

namespace pl::detail {

// The object behind a handle; each facility (pipe instance, mutex) derives its own.
class HandleObject {
public:
    virtual ~HandleObject() = default;
};

} // namespace pl::detail

using HANDLE = pl::detail::HandleObject*;

// The value of a handle that holds nothing, as functions that create handles return on failure.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t(0));

// Releases the object; false (ERROR_INVALID_HANDLE) for a null or invalid handle.
bool CloseHandle(HANDLE handle);
