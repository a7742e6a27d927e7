// A first-in, first-out list of deferred calls that any thread may add to.
#pragma once

#include "base/CriticalSection.h"

#include <cstddef>
#include <deque>

class CDeferredProcCall;
class CDeferredProcCallList;

// Watches a list: told when a call is added and when it is about to run.
class IDeferredProcCallListCallback {
public:
    virtual void OnCallAdded(CDeferredProcCallList* list, CDeferredProcCall* call) = 0;
    virtual void OnCallRunning(CDeferredProcCallList* list, CDeferredProcCall* call) = 0;

protected:
    ~IDeferredProcCallListCallback() = default;
};

class CDeferredProcCallList {
public:
    explicit CDeferredProcCallList(IDeferredProcCallListCallback* observer = nullptr)
        : m_observer(observer) {}
    // Releases every call still listed without running it.
    ~CDeferredProcCallList();
    CDeferredProcCallList(const CDeferredProcCallList&) = delete;
    CDeferredProcCallList& operator=(const CDeferredProcCallList&) = delete;

    // Tells the observer, then appends the call; the list owns it until it runs. A null call
    // is ignored.
    void Add(CDeferredProcCall* call);
    bool IsEmpty();
    size_t GetCount();
    // Takes the first call off the list and runs and releases it outside the lock, so it may
    // add further calls. False when the list was empty.
    bool RunOne();
    // Runs calls until the list is empty, including calls added while running.
    void RunAll();

private:
    IDeferredProcCallListCallback* m_observer;
    CCriticalSection m_lock;
    std::deque<CDeferredProcCall*> m_calls;
};
