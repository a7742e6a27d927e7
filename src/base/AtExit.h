// Items to be run at process end, and the process-wide registry that collects them.
//
// The program never runs the registry: the singletons that register items live until the
// process ends.
#pragma once

#include "base/DeferredProcCall.h"

class CDeferredProcCallList;

class CAtExit : public CDeferredProcCall {
protected:
    CAtExit() = default;
};

// Adds the item to the at-exit registry, which owns it from then on. A null item is ignored.
void RegisterAtExit(CAtExit* item);
// The process-wide at-exit registry, created on first use.
CDeferredProcCallList& GetAtExitList();
