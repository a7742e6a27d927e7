// Log lines of the clip conversion.
#include "clip/ClipLog.h"

#include "app/AppLog.h"
#include "platform/Format.h"

#include <cstdarg>
#include <mutex>

namespace detail {

namespace {
// ClipLog holds this lock while the sink runs, so a sink must not call ClipLog or SetClipLogSink:
// one thread cannot lock a std::mutex twice.
std::mutex g_sinkLock;
ClipLogSink& Sink() {
    static ClipLogSink sink;
    return sink;
}
} // namespace

void ClipLog(const char16_t* format, ...) {
    if (!format || !*format) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::u16string line = FormatV(format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> hold(g_sinkLock);
        if (Sink()) {
            Sink()(line);
            return;
        }
    }
    // The finished line is passed as an argument, so a percent sign in it is not read as a
    // conversion again.
    g_AppLog.Log(u"%s", line.c_str());
}

std::u16string FormatErrorCode(uint32_t code) {
    return g_AppLog.FormatError(code);
}

ClipLogSink SetClipLogSink(ClipLogSink sink) {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    ClipLogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

} // namespace detail
