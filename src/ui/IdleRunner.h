// Runs the idle-time deferred calls whenever the GUI thread's event loop is about to wait.
#pragma once

#include <QMetaObject>

class CIdleRunner {
public:
    // Starts running the calls of COnIdleHandler at every idle moment of the current thread's
    // event loop, until destroyed.
    CIdleRunner();
    ~CIdleRunner();
    CIdleRunner(const CIdleRunner&) = delete;
    CIdleRunner& operator=(const CIdleRunner&) = delete;

    // Handles pending events, then runs the deferred calls, until neither is left (tests and
    // loops that never wait use it).
    static void RunPending();

private:
    QMetaObject::Connection m_connection;
};
