// CComPtr: holds one reference to a COM object and releases it when it lets go.
#pragma once

#include "platform/com/Unknown.h"

#include <cstddef>
#include <utility>

template <class T> class CComPtr {
public:
    CComPtr() = default;
    CComPtr(std::nullptr_t) {}
    // Takes a reference of its own; the caller keeps the one it had.
    explicit CComPtr(T* p) : m_p(p) { AddRefIf(); }
    CComPtr(const CComPtr& other) : m_p(other.m_p) { AddRefIf(); }
    CComPtr(CComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(const CComPtr& other) {
        CComPtr(other).Swap(*this);
        return *this;
    }
    CComPtr& operator=(CComPtr&& other) noexcept {
        CComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    CComPtr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }

    // Adopts a reference the caller owned (a new object, an out parameter filled elsewhere).
    void Attach(T* p) {
        Release();
        m_p = p;
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Release() {
        if (T* p = std::exchange(m_p, nullptr)) {
            p->Release();
        }
    }
    void Swap(CComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases what is held and gives the slot for an out parameter that delivers a reference.
    T** Put() {
        Release();
        return &m_p;
    }

    // Asks the held object for interface U; null target and the failure result when it has
    // none, E_POINTER when nothing is held.
    template <class U> HRESULT QueryInterface(CComPtr<U>& target) const {
        if (m_p == nullptr) {
            target = nullptr;
            return E_POINTER;
        }
        return m_p->QueryInterface(U::kIid, reinterpret_cast<void**>(target.Put()));
    }

private:
    void AddRefIf() {
        if (m_p != nullptr) {
            m_p->AddRef();
        }
    }

    T* m_p = nullptr;
};

template <class T, class U> bool operator==(const CComPtr<T>& a, const CComPtr<U>& b) {
    return a.Get() == b.Get();
}
template <class T> bool operator==(const CComPtr<T>& a, std::nullptr_t) {
    return !a;
}
