// A first-in, first-out list of deferred calls.
#include "base/DeferredProcCallList.h"

#include "base/DeferredProcCall.h"

// Queues calls under a lock and runs them outside it, on whichever thread calls RunOne or RunAll.
// Ownership passes to the list in Add and ends with Release, after the run or in this destructor.
CDeferredProcCallList::~CDeferredProcCallList() {
    CCriticalSectionLock lock(m_lock);
    for (CDeferredProcCall* call : m_calls)
        call->Release();
    m_calls.clear();
}

void CDeferredProcCallList::Add(CDeferredProcCall* call) {
    if (!call)
        return;
    // At this point the call is not yet listed, so GetCount inside the callback leaves it out.
    if (m_observer)
        m_observer->OnCallAdded(this, call);
    CCriticalSectionLock lock(m_lock);
    m_calls.push_back(call);
}

bool CDeferredProcCallList::IsEmpty() {
    CCriticalSectionLock lock(m_lock);
    return m_calls.empty();
}

size_t CDeferredProcCallList::GetCount() {
    CCriticalSectionLock lock(m_lock);
    return m_calls.size();
}

bool CDeferredProcCallList::RunOne() {
    CDeferredProcCall* call = nullptr;
    {
        CCriticalSectionLock lock(m_lock);
        if (m_calls.empty())
            return false;
        call = m_calls.front();
        // Unlinked under the lock, so two threads draining the list cannot take the same call.
        m_calls.pop_front();
    }
    if (m_observer)
        m_observer->OnCallRunning(this, call);
    call->Run();
    call->Release();
    return true;
}

void CDeferredProcCallList::RunAll() {
    while (RunOne()) {
    }
}
