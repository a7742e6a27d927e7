// IUnknown: reference counting and interface lookup, the base of every COM interface.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <cstdint>

// Every interface names its id as kIid so that CComPtr and QueryInterface helpers can find it.
class IUnknown {
public:
    static constexpr IID kIid{
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // Stores the object as the asked interface with one more reference and returns S_OK; stores
    // null and returns E_NOINTERFACE when the object has no such interface; E_POINTER when
    // object is null.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    // Both return the new count, for diagnostics only.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Objects end through Release, never through delete on an interface.
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;
