// Byte arrays: the header and the data are one allocation each, freed together.
#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <new>

// Creates, locks, inspects and frees one-dimensional byte arrays. An array starts unlocked; each
// SafeArrayAccessData raises cLocks and each SafeArrayUnaccessData lowers it, and SafeArrayDestroy
// refuses to free until the count is back at 0. The bounds queries work from the first index and
// element count stored at creation.
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t count) {
    if (type != VT_UI1) {
        return nullptr;
    }
    SAFEARRAY* array = new (std::nothrow) SAFEARRAY{};
    if (array == nullptr) {
        return nullptr;
    }
    // One byte at least, so that an empty array still has data to access.
    array->pvData = calloc(count == 0 ? 1 : count, 1);
    // The header already exists here and must go, or it would leak.
    if (array->pvData == nullptr) {
        delete array;
        return nullptr;
    }
    array->cDims = 1;
    array->cbElements = 1;
    array->rgsabound[0] = {count, lowerBound};
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) {
        return S_OK;
    }
    // A caller may still hold the data pointer, so the array stays whole and can be destroyed
    // after the last unaccess.
    if (array->cLocks != 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    // The data came from calloc and the header from new, so each is given back its own way.
    free(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) {
        return E_INVALIDARG;
    }
    // Accesses nest: two of them need two SafeArrayUnaccessData calls.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) {
        return E_INVALIDARG;
    }
    // Stops the unsigned count from wrapping below 0, which would leave the array locked.
    if (array->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --array->cLocks;
    return S_OK;
}

uint32_t SafeArrayGetDim(const SAFEARRAY* array) {
    return array != nullptr ? array->cDims : 0;
}

uint32_t SafeArrayGetElemsize(const SAFEARRAY* array) {
    return array != nullptr ? array->cbElements : 0;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dimension != 1) {
        return DISP_E_BADINDEX;
    }
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

// First index 0 with 5 elements gives 0 + 5 - 1 = 4. The sum is made in 64 bits, so an empty array
// starting at 0 gives -1 and not a large unsigned number.
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) {
    if (array == nullptr || bound == nullptr) {
        return E_INVALIDARG;
    }
    if (dimension != 1) {
        return DISP_E_BADINDEX;
    }
    *bound = int32_t(int64_t(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1);
    return S_OK;
}
