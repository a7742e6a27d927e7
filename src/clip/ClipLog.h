// Log lines of the clip conversion: one line per failing step, written to the application log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace detail {

// Formats a printf-style UTF-16 line (Format.h rules) and writes it to the log.
void ClipLog(const char16_t* format, ...);
// Step-by-step progress; accepts the same arguments as ClipLog and writes nothing.
inline void ClipTrace(const char16_t*, ...) {}

// "0x%X:%s" with a system error or result code and its text, as the log writes codes.
std::u16string FormatErrorCode(uint32_t code);

// Test seam: while a sink is set every line goes to it instead of the log. Returns the previous
// sink.
using ClipLogSink = std::function<void(const std::u16string& line)>;
ClipLogSink SetClipLogSink(ClipLogSink sink);

} // namespace detail
