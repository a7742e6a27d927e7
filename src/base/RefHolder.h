// Holds one reference on a reference-counted object for a scope.
#pragma once

template <typename T> class CRefHolder {
public:
    // Takes a reference when p is not null.
    explicit CRefHolder(T* p = nullptr) : m_p(p) {
        if (m_p)
            m_p->AddRef();
    }
    // Drops the reference, which may delete the object.
    ~CRefHolder() {
        if (m_p)
            m_p->Release();
    }
    CRefHolder(const CRefHolder&) = delete;
    CRefHolder& operator=(const CRefHolder&) = delete;

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};
