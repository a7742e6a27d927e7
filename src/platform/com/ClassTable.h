// Object creation by class id through an in-process table of the classes the program carries.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

// Server contexts; only the in-process one exists here.
enum : uint32_t {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = 0x17,
};

// Makes a new object and stores it as interface iid with one reference in *object; on failure
// stores null and returns the failure.
using ClassFactoryFn = HRESULT (*)(REFIID iid, void** object);

// Adds or replaces the class; E_INVALIDARG for a null factory.
HRESULT CoRegisterClass(REFCLSID clsid, ClassFactoryFn factory);
// Removes the class; S_FALSE when it was not registered.
HRESULT CoRevokeClass(REFCLSID clsid);

// Creates an object of the class as interface iid. E_POINTER for a null object;
// CO_E_NOTINITIALIZED outside an apartment; CLASS_E_NOAGGREGATION for an outer object;
// REGDB_E_CLASSNOTREG for a class that is not in the table or a context without the in-process
// server; otherwise the factory's result. *object is null after every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object);
