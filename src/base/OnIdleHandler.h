// The process-wide queue of calls to run when a user-interface thread's event loop is idle.
#pragma once

#include "base/DeferredProcCallList.h"
#include "base/SingletonT.h"

class COnIdleDPC;

class COnIdleHandler : public CSingletonT<COnIdleHandler>, public IDeferredProcCallListCallback {
public:
    ~COnIdleHandler() override = default;

    // Takes a reference on the call and queues it; any thread may post. A null call is ignored.
    void Post(COnIdleDPC* call);
    // The idle routine: runs every queued call, those posted meanwhile included, in order.
    // Returns false: no further idle time is wanted.
    bool RunAll();
    CDeferredProcCallList& GetList() { return m_list; }

    void OnCallAdded(CDeferredProcCallList*, CDeferredProcCall*) override {}
    void OnCallRunning(CDeferredProcCallList*, CDeferredProcCall*) override {}

private:
    friend class CSingletonT<COnIdleHandler>;
    COnIdleHandler() : m_list(this) {}

    CDeferredProcCallList m_list;
};
