// Per-thread COM apartments: a thread enters before it creates or uses objects and leaves once for
// every successful entry.
#pragma once

#include "platform/com/HResult.h"

#include <cstdint>

// Concurrency models of an apartment.
enum : uint32_t { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

// S_OK for the first entry on the thread, S_FALSE for a nested one (each needs its own
// CoUninitialize), RPC_E_CHANGED_MODE when the thread is in the other model (no leave then),
// E_INVALIDARG for a non-null reserved or an unknown model.
HRESULT CoInitializeEx(void* reserved, uint32_t model);
// A single-threaded apartment.
HRESULT CoInitialize(void* reserved);
// Leaves once; the last leave ends the thread's apartment. Without an entry it does nothing.
void CoUninitialize();
// Whether the calling thread is inside an apartment.
bool IsInApartment();

// Enters on construction and leaves at the end of the scope when the entry succeeded.
class CComApartment {
public:
    explicit CComApartment(uint32_t model = COINIT_APARTMENTTHREADED)
        : m_hr(CoInitializeEx(nullptr, model)) {}
    ~CComApartment() {
        if (SUCCEEDED(m_hr)) {
            CoUninitialize();
        }
    }
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;

    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};
