// The process-wide at-exit registry.
#include "base/AtExit.h"

#include "base/DeferredProcCallList.h"

CDeferredProcCallList& GetAtExitList() {
    // Never destroyed: items registered late in static destruction must still find it.
    static CDeferredProcCallList* list = new CDeferredProcCallList(nullptr);
    return *list;
}

void RegisterAtExit(CAtExit* item) {
    GetAtExitList().Add(item);
}
