// The apartment of a thread is its entry count and model, kept thread-locally.
#include "platform/com/Apartment.h"

namespace {

thread_local uint32_t t_entries = 0;
// Means something only while t_entries is above 0. The next first entry overwrites it, so a thread
// that has left completely may enter in the other model.
thread_local uint32_t t_model = 0;

} // namespace

HRESULT CoInitializeEx(void* reserved, uint32_t model) {
    if (reserved != nullptr ||
        (model != COINIT_MULTITHREADED && model != COINIT_APARTMENTTHREADED)) {
        return E_INVALIDARG;
    }
    if (t_entries == 0) {
        t_model = model;
        t_entries = 1;
        return S_OK;
    }
    if (model != t_model) {
        return RPC_E_CHANGED_MODE;
    }
    ++t_entries;
    return S_FALSE;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // Keeps a surplus leave from wrapping the unsigned count, which would make IsInApartment true.
    if (t_entries > 0) {
        --t_entries;
    }
}

bool IsInApartment() {
    return t_entries > 0;
}
