// A mutex with a condition variable on the monotonic clock.
#include "base/Monitor.h"

#include <ctime>

namespace pl::detail {

Monitor::Monitor() {
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Waits must not stretch or shrink when someone sets the wall clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
}

Monitor::~Monitor() {
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

timespec Monitor::Deadline(uint32_t milliseconds) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (milliseconds == 0xFFFFFFFF)
        return t;
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

} // namespace pl::detail
