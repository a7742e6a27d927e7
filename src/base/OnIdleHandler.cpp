// The process-wide queue of idle-time calls.
#include "base/OnIdleHandler.h"

#include "base/OnIdleDPC.h"

void COnIdleHandler::Post(COnIdleDPC* call) {
    if (!call)
        return;
    call->AddRef();
    m_list.Add(call);
}

bool COnIdleHandler::RunAll() {
    m_list.RunAll();
    return false;
}
