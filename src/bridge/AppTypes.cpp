// Creation of the application object and the byte array.
#include "bridge/AppTypes.h"

#include <cstring>

// Creates the application object and fills the byte array for an import; each Assign drops the
// array held before, and a failed one leaves none.
HRESULT CreateApplication(CComPtr<IPennloftApplication>& app) {
    return CoCreateInstance(CLSID_PennloftApplication, nullptr, CLSCTX_ALL,
                            IID_IPennloftApplication, reinterpret_cast<void**>(app.Put()));
}

bool CSafeByteArray::Assign(const void* bytes, uint32_t count) {
    SafeArrayDestroy(m_array);
    m_array = SafeArrayCreateVector(VT_UI1, 0, count);
    if (m_array == nullptr) {
        return false;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(m_array, &data))) {
        SafeArrayDestroy(m_array);
        m_array = nullptr;
        return false;
    }
    // With a count of 0 the array exists but has no elements, so bytes is not read and may be
    // null.
    if (count != 0) {
        std::memcpy(data, bytes, count);
    }
    SafeArrayUnaccessData(m_array);
    return true;
}
