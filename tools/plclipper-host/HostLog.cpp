// The host writes to the service's daily log, each line marked as its own.
#include "HostLog.h"

#include "app/AppLog.h"
#include "base/Utf8.h"

#include <string>

namespace host {

void HostLog(std::string_view line) {
    const std::u16string text = Utf8ToUtf16(line);
    g_AppLog.Log(u"plclipper-host: %s", text.c_str());
}

} // namespace host
