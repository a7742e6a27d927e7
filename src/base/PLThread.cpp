// A thread object whose entry runs under the program's crash filter.
#include "base/PLThread.h"

bool CPLThread::Start(EntryFunction entry, void* param) {
    m_entry = entry;
    m_param = param;
    // The new thread gets its own copy of entry and param, so restarting or destroying this
    // object while it runs cannot pull them from under it.
    return StartThread(entry, param);
}
