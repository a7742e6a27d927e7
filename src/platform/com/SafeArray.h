// SAFEARRAY: a one-dimensional array of bytes (VT_UI1) handed between components, the form in
// which whole documents travel through automation calls.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

#include <cstdint>

struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

// A zeroed array of count bytes whose first index is lowerBound; null for a type other than
// VT_UI1 or when memory runs out.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t count);
// Frees the array and its data; S_OK for null; DISP_E_ARRAYISLOCKED while its data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Locks the array and gives its data; E_INVALIDARG for a null array or data pointer.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// Ends one access; E_UNEXPECTED when the array is not accessed.
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// 0 for null.
uint32_t SafeArrayGetDim(const SAFEARRAY* array);
uint32_t SafeArrayGetElemsize(const SAFEARRAY* array);
// Bounds of dimension 1 (the only one); DISP_E_BADINDEX for another dimension, E_INVALIDARG for
// a null array or out pointer. The upper bound of an empty array is one below the lower bound.
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound);
