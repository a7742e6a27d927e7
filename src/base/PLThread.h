// A thread object whose entry runs under the program's crash filter.
//
// No crash reporter exists on Linux, so the filter lets an exception take its ordinary course:
// an exception that escapes entry reaches the C++ run time, which calls std::terminate and
// aborts the process (SIGABRT, with a core dump where enabled). Hardware faults take their
// ordinary course as signals. Termination by CThread::Terminate is not an exception and still
// works as for CThread.
#pragma once

#include "base/Thread.h"

class CPLThread : public CThread {
public:
    CPLThread() = default;
    ~CPLThread() { Close(); }

    // Stores entry and param and starts the thread as CThread::Start does.
    bool Start(EntryFunction entry, void* param);

    EntryFunction GetEntry() const { return m_entry; }
    void* GetParam() const { return m_param; }

private:
    EntryFunction m_entry = nullptr;
    void* m_param = nullptr;
};
