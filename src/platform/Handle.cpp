// Closing handles of the layer's objects.
#include "platform/Handle.h"

#include "platform/LastError.h"

bool CloseHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    delete handle;
    return true;
}
