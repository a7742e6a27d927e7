// One completion offered in the auto-complete drop-down.
#pragma once

#include "base/RefCount.h"

#include <QString>

// Carries one completion's text and the flags for drawing it, shared by reference count between
// the look-up that finds it and the drop-down that draws it. CAutoCompleteEntryRef does the
// counting for its holders.
class CAutoCompleteEntry : public CRefCount<CAutoCompleteEntry> {
public:
    explicit CAutoCompleteEntry(QString text = {}, int image = -1)
        : text(std::move(text)), image(image) {}
    virtual ~CAutoCompleteEntry() = default;

    QString text;
    QString secondary;
    // Index of the cell in the list's image strip; a negative value draws none.
    int image = -1;
    bool boldText = false;
    bool italicSecondary = false;
    bool rightAlignSecondary = false;
    // Horizontal offset its user asks for when the entry is shown.
    int displayOffset = 0;
};

// Holds one reference on an entry.
class CAutoCompleteEntryRef {
public:
    CAutoCompleteEntryRef() = default;
    explicit CAutoCompleteEntryRef(CAutoCompleteEntry* entry) : m_entry(entry) {
        if (m_entry) {
            m_entry->AddRef();
        }
    }
    CAutoCompleteEntryRef(const CAutoCompleteEntryRef& other)
        : CAutoCompleteEntryRef(other.m_entry) {}
    CAutoCompleteEntryRef& operator=(const CAutoCompleteEntryRef& other) {
        // The new entry is referenced before the old one is released, so assigning a reference to
        // itself does not drop the entry.
        CAutoCompleteEntryRef copy(other);
        std::swap(m_entry, copy.m_entry);
        return *this;
    }
    ~CAutoCompleteEntryRef() {
        if (m_entry) {
            m_entry->Release();
        }
    }
    // The pointer is borrowed: it holds only as long as some reference does.
    CAutoCompleteEntry* get() const { return m_entry; }
    CAutoCompleteEntry* operator->() const { return m_entry; }

private:
    CAutoCompleteEntry* m_entry = nullptr;
};
