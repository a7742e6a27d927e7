// The class table: a small list under a lock, since classes are registered once at start-up and
// creations may come from any thread.
#include "platform/com/ClassTable.h"

#include "platform/com/Apartment.h"

#include <mutex>
#include <vector>

namespace {

// Maps class ids to factory functions and creates objects through them. CoRegisterClass and
// CoRevokeClass edit the table, and CoCreateInstance checks its arguments and the apartment before
// FindFactory looks the class up. All of them reach the one table under the one lock.
struct ClassEntry {
    CLSID clsid;
    ClassFactoryFn factory;
};

// A function-local static is built on first use, so a registration made during static
// initialisation elsewhere still finds a ready lock.
std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

std::vector<ClassEntry>& Table() {
    static std::vector<ClassEntry> table;
    return table;
}

// Returns the pointer by value and drops the lock on return, so a factory runs unlocked and may
// create or register classes itself without deadlock.
ClassFactoryFn FindFactory(REFCLSID clsid) {
    std::lock_guard<std::mutex> hold(TableLock());
    for (const ClassEntry& entry : Table()) {
        if (entry.clsid == clsid) {
            return entry.factory;
        }
    }
    return nullptr;
}

} // namespace

HRESULT CoRegisterClass(REFCLSID clsid, ClassFactoryFn factory) {
    if (factory == nullptr) {
        return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(TableLock());
    for (ClassEntry& entry : Table()) {
        if (entry.clsid == clsid) {
            entry.factory = factory;
            return S_OK;
        }
    }
    Table().push_back({clsid, factory});
    return S_OK;
}

HRESULT CoRevokeClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> hold(TableLock());
    std::vector<ClassEntry>& table = Table();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->clsid == clsid) {
            table.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!IsInApartment()) {
        return CO_E_NOTINITIALIZED;
    }
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    // CLSCTX_ALL (0x17) includes bit 0x1 and leads to a lookup; CLSCTX_LOCAL_SERVER (0x4) does
    // not, so even a registered class is refused.
    ClassFactoryFn factory = (context & CLSCTX_INPROC_SERVER) != 0 ? FindFactory(clsid) : nullptr;
    if (factory == nullptr) {
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT hr = factory(iid, object);
    // Keeps *object null on failure even if the factory left something there.
    if (FAILED(hr)) {
        *object = nullptr;
    }
    return hr;
}
