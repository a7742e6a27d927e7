// An intrusive reference count, as a base of the class T it counts; T has a virtual destructor.
#pragma once

#include <atomic>
#include <cstdint>

template <typename T> class CRefCount {
public:
    // Takes a reference; returns the new count.
    long AddRef() { return long(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1); }
    // Drops a reference; at zero the T is deleted and 0 returned, else the new count.
    long Release() {
        int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete static_cast<T*>(this);
        return long(left);
    }
    long GetRefCount() const { return long(m_refCount.load(std::memory_order_relaxed)); }

protected:
    // Starts at 0: the creator takes the first reference.
    CRefCount() = default;
    ~CRefCount() = default;
    CRefCount(const CRefCount&) = delete;
    CRefCount& operator=(const CRefCount&) = delete;

private:
    std::atomic<int32_t> m_refCount{0};
};
