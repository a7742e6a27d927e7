// Which prefixes each log line gets.
#pragma once

#include <cstdint>

class CLogFmt {
public:
    enum : uint32_t {
        LOG_DATE = 0x01,     // "%04d/%02u/%02u"
        LOG_TIME = 0x02,     // "%02u:%02u", after the date with a space between
        LOG_SECONDS = 0x04,  // the time as "%02u:%02u:%02u"
        LOG_PROGRESS = 0x08, // "%u%% " of the progress counters
        LOG_SIZE = 0x10,     // FormatSize of the size counter and " "
        LOG_THREAD = 0x20,   // "[%u] " with the calling thread's id
    };

    explicit CLogFmt(uint32_t flags) : m_flags(flags) {}

    uint32_t GetFlags() const { return m_flags; }

protected:
    uint32_t m_flags;
};
