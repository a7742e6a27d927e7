// IEnumVARIANT: walks the items of a collection as VARIANTs, and an enumerator over a fixed
// list of values.
#pragma once

#include "platform/com/Variant.h"

#include <vector>

class IEnumVARIANT : public IUnknown {
public:
    static constexpr IID kIid{
        0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // Copies up to count items from the position into items and moves past them; S_OK when all
    // count came, S_FALSE when fewer did (the rest of items is left VT_EMPTY). fetched
    // (optional) receives the number copied. E_POINTER for null items with a non-zero count.
    virtual HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) = 0;
    // Moves past count items; S_FALSE when fewer were left.
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    // A new enumerator over the same items at the same position.
    virtual HRESULT Clone(IEnumVARIANT** clone) = 0;

protected:
    ~IEnumVARIANT() = default;
};

inline constexpr IID IID_IEnumVARIANT = IEnumVARIANT::kIid;

// An enumerator over the values, holding a reference to every interface among them; E_POINTER
// for a null out pointer, E_OUTOFMEMORY when it cannot be made.
HRESULT CreateEnumVARIANT(std::vector<VARIANT> items, IEnumVARIANT** enumerator);
