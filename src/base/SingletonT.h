// Process-wide singletons created on first use, with the at-exit item each one registers.
#pragma once

#include "base/AtExit.h"

#include <atomic>
#include <mutex>

template <typename T> class CSingletonAtExit;

// A singleton T derives from CSingletonT<T> and makes this base a friend if its constructor is
// not public. The instance lives until the process ends.
template <typename T> class CSingletonT {
public:
    virtual ~CSingletonT() = default;

    // The instance, created on first use; two threads asking at once get the same one, and
    // creation registers exactly one at-exit item.
    static T* GetInstance() {
        T* p = s_instance.load(std::memory_order_acquire);
        if (p)
            return p;
        std::lock_guard<std::mutex> lock(s_creation);
        p = s_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = new T();
            s_instance.store(p, std::memory_order_release);
            RegisterAtExit(new CSingletonAtExit<T>());
        }
        return p;
    }

protected:
    CSingletonT() = default;
    CSingletonT(const CSingletonT&) = delete;
    CSingletonT& operator=(const CSingletonT&) = delete;

private:
    friend class CSingletonAtExit<T>;
    inline static std::atomic<T*> s_instance{nullptr};
    inline static std::mutex s_creation;
};

// Deletes the singleton's instance and clears it when run.
template <typename T> class CSingletonAtExit : public CAtExit {
public:
    void Run() override {
        std::lock_guard<std::mutex> lock(CSingletonT<T>::s_creation);
        delete CSingletonT<T>::s_instance.exchange(nullptr);
    }
};
