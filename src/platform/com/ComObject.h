// CComObjectRoot: the reference count and interface lookup of an object that implements one
// interface (with IUnknown and, for automation interfaces, IDispatch as its bases).
#pragma once

#include "platform/com/Dispatch.h"

#include <atomic>
#include <type_traits>

template <class I> class CComObjectRoot : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == I::kIid ||
            (std::is_base_of_v<IDispatch, I> && iid == IID_IDispatch)) {
            *object = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    // A new object holds the one reference of its creator.
    CComObjectRoot() = default;
    virtual ~CComObjectRoot() = default;

private:
    std::atomic<uint32_t> m_refs{1};
};
