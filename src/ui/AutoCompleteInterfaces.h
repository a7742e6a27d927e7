// The interfaces through which the auto-complete edit, its drop-down, its completion source and
// the edit's user talk, so that none knows more of the others than it needs.
#pragma once

#include "ui/LiteMessage.h"

#include <QRect>
#include <QString>

#include <cstdint>

class CAutoCompleteEditCtrl;
class CAutoCompleteEntry;
class CAutoCompleteListCtrl;

class IAutoCompleteProvider {
public:
    virtual ~IAutoCompleteProvider() = default;
    // Starts looking up completions of text; the answers reach the provider callback.
    virtual bool Query(const QString& text, uint32_t argument) = 0;
    // Waits for a running look-up to end; false when none was running.
    virtual bool Cancel() = 0;
    // Cancels and ends the worker.
    virtual bool Stop() = 0;
};

// Called on the completion source's worker thread.
class IAutoCompleteProviderCallback {
public:
    virtual ~IAutoCompleteProviderCallback() = default;
    virtual bool OnQueryBegin(const QString& query, uint32_t argument) = 0;
    virtual void OnQueryEnd(const QString& query, int count) = 0;
    // False stops the look-up.
    virtual bool OnEntryFound(CAutoCompleteEntry* entry) = 0;
};

class IAutoCompleteListCallback {
public:
    virtual ~IAutoCompleteListCallback() = default;
    virtual void OnListCreated(CAutoCompleteListCtrl* list) = 0;
    virtual void OnListDestroyed(CAutoCompleteListCtrl* list) = 0;
    virtual void PlaceList(CAutoCompleteListCtrl* list, QRect& rect) = 0;
    virtual void OnEntryChosen(CAutoCompleteListCtrl* list, CAutoCompleteEntry* entry,
                               bool final) = 0;
    virtual void OnListReserved(CAutoCompleteListCtrl*) {}
    virtual void OnListHidden(CAutoCompleteListCtrl* list) = 0;
};

// The user of an auto-complete edit. OnEditMouse, OnEditKeyDown and OnEditChar return true to
// let the edit go on with the event, false when the user handled it.
class IAutoCompleteEditCallback {
public:
    virtual ~IAutoCompleteEditCallback() = default;
    virtual void OnEditCreated(CAutoCompleteEditCtrl* edit) = 0;
    virtual void OnEditDestroyed(CAutoCompleteEditCtrl* edit) = 0;
    virtual void OnEditFocus(CAutoCompleteEditCtrl* edit, bool gained) = 0;
    virtual bool OnEditMouse(CAutoCompleteEditCtrl* edit, uint32_t message,
                             const QPoint& point) = 0;
    virtual bool OnEditKeyDown(CAutoCompleteEditCtrl* edit, int key, uint32_t keyData) = 0;
    virtual bool OnEditChar(CAutoCompleteEditCtrl* edit, QChar character, uint32_t keyData) = 0;
    virtual void OnEditCompleted(CAutoCompleteEditCtrl* edit, bool final) = 0;
};

class IAutoCompleteEditCallbackSink : public IAutoCompleteEditCallback {
public:
    void OnEditCreated(CAutoCompleteEditCtrl*) override {}
    void OnEditDestroyed(CAutoCompleteEditCtrl*) override {}
    void OnEditFocus(CAutoCompleteEditCtrl*, bool) override {}
    bool OnEditMouse(CAutoCompleteEditCtrl*, uint32_t, const QPoint&) override { return true; }
    bool OnEditKeyDown(CAutoCompleteEditCtrl*, int, uint32_t) override { return true; }
    bool OnEditChar(CAutoCompleteEditCtrl*, QChar, uint32_t) override { return true; }
    void OnEditCompleted(CAutoCompleteEditCtrl*, bool) override {}
};

class IAutoCompleteTagProviderDelegate {
public:
    virtual ~IAutoCompleteTagProviderDelegate() = default;
    virtual bool AcceptEntry(CAutoCompleteEntry* entry) = 0;
};
