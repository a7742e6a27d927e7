// pennloft serve: the application's listener window.
#include "Command.h"

namespace pennloft {

int RunServe(CContext& context, const Args&) {
    return context.Error("the listener window is not available in this build yet");
}

} // namespace pennloft
