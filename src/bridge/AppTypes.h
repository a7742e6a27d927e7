// The main application's automation interfaces as the bridge uses them, the apartment calls
// around them and the byte array that carries an export document into an import.
#pragma once

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "store/PennloftAutomation.h"

#include <cstdint>

// Enters a single-threaded apartment on the calling thread: S_OK the first time, S_FALSE when
// nested; each success is matched by LeaveApartment.
inline HRESULT EnterApartment() {
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}
inline void LeaveApartment() {
    CoUninitialize();
}
// A new application object of the main application, not signed in; the failure result (and
// app empty) when none is made.
HRESULT CreateApplication(CComPtr<IPennloftApplication>& app);

// A byte array (VT_UI1, lower bound 0) owned for a scope.
class CSafeByteArray {
public:
    CSafeByteArray() = default;
    ~CSafeByteArray() { SafeArrayDestroy(m_array); }
    CSafeByteArray(const CSafeByteArray&) = delete;
    CSafeByteArray& operator=(const CSafeByteArray&) = delete;

    // A new array holding a copy of the bytes; false when it cannot be made.
    bool Assign(const void* bytes, uint32_t count);
    // The array's address, for calls that take it by reference.
    SAFEARRAY** GetAddress() { return &m_array; }

private:
    SAFEARRAY* m_array = nullptr;
};
