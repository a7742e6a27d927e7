// VARIANT: one automation value, an interface pointer (VT_DISPATCH, VT_UNKNOWN) or a simple
// value. It owns what it holds: a copy takes a reference of its own, the end releases it.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"

#include <cstdint>

using VARTYPE = uint16_t;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

class VARIANT {
public:
    VARTYPE vt = VT_EMPTY;
    // VT_I2, VT_I4, VT_ERROR, VT_BOOL, VT_UI1, VT_UI4, VT_I8 (VT_BOOL: VARIANT_TRUE or FALSE).
    int64_t llVal = 0;
    // VT_BSTR.
    CComBSTR bstrVal;
    // VT_DISPATCH (an IDispatch, seen through its IUnknown base) and VT_UNKNOWN; one reference.
    IUnknown* punkVal = nullptr;

    VARIANT() = default;
    // VT_DISPATCH or VT_UNKNOWN holding its own reference; a null pointer stays VT_EMPTY.
    explicit VARIANT(IDispatch* object) { SetInterface(VT_DISPATCH, object); }
    explicit VARIANT(IUnknown* object) { SetInterface(VT_UNKNOWN, object); }
    explicit VARIANT(int32_t value) : vt(VT_I4), llVal(value) {}
    explicit VARIANT(uint32_t value) : vt(VT_UI4), llVal(value) {}
    explicit VARIANT(CComBSTR text) : vt(VT_BSTR), bstrVal(std::move(text)) {}
    VARIANT(const VARIANT& other) { CopyFrom(other); }
    VARIANT(VARIANT&& other)
    noexcept
        : vt(other.vt), llVal(other.llVal), bstrVal(std::move(other.bstrVal)),
          punkVal(other.punkVal) {
        other.vt = VT_EMPTY;
        other.llVal = 0;
        other.punkVal = nullptr;
    }
    ~VARIANT() { Clear(); }
    VARIANT& operator=(const VARIANT& other) {
        if (this != &other) {
            VARIANT copy(other);
            Clear();
            *this = std::move(copy);
        }
        return *this;
    }
    VARIANT& operator=(VARIANT&& other) noexcept {
        if (this != &other) {
            Clear();
            vt = other.vt;
            llVal = other.llVal;
            bstrVal = std::move(other.bstrVal);
            punkVal = other.punkVal;
            other.vt = VT_EMPTY;
            other.llVal = 0;
            other.punkVal = nullptr;
        }
        return *this;
    }

    // The held IDispatch; null unless vt is VT_DISPATCH.
    IDispatch* pdispVal() const {
        return vt == VT_DISPATCH ? static_cast<IDispatch*>(punkVal) : nullptr;
    }
    // Releases what is held and becomes VT_EMPTY.
    void Clear() {
        if (IUnknown* object = punkVal) {
            punkVal = nullptr;
            object->Release();
        }
        bstrVal.Empty();
        llVal = 0;
        vt = VT_EMPTY;
    }

private:
    void SetInterface(VARTYPE type, IUnknown* object) {
        if (object != nullptr) {
            vt = type;
            punkVal = object;
            object->AddRef();
        }
    }
    void CopyFrom(const VARIANT& other) {
        vt = other.vt;
        llVal = other.llVal;
        bstrVal = other.bstrVal;
        punkVal = other.punkVal;
        if (punkVal != nullptr) {
            punkVal->AddRef();
        }
    }
};

inline void VariantInit(VARIANT* value) {
    value->Clear();
}
inline HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    value->Clear();
    return S_OK;
}
inline HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (target == nullptr || source == nullptr) {
        return E_POINTER;
    }
    *target = *source;
    return S_OK;
}
