// What a request processor asks of the service shell: a signed-in application object for its
// own session, and the announcement of notes that add_note added.
#pragma once

#include "bridge/AppTypes.h"
#include "bridge/ImportReport.h"

class IRequestProcessorCallback {
public:
    virtual ~IRequestProcessorCallback() = default;
    // Signs in a new application object in the calling thread; null when that fails. The
    // caller owns the one reference returned.
    virtual IPennloftApplication* GetApplication() = 0;
    // Announces an import the way a clip's import is announced.
    virtual void NotesAdded(const CImportReport& report) = 0;
};
