// Idle-time deferred calls on the Qt event loop.
#include "ui/IdleRunner.h"

#include "base/OnIdleHandler.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

// Runs the deferred calls of COnIdleHandler each time the current thread's event dispatcher is
// about to block, until the destructor disconnects it; RunPending drains events and calls by hand.
CIdleRunner::CIdleRunner() {
    if (auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread())) {
        m_connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                        [] { COnIdleHandler::GetInstance()->RunAll(); });
    }
}

CIdleRunner::~CIdleRunner() {
    QObject::disconnect(m_connection);
}

void CIdleRunner::RunPending() {
    // The limit of 100 rounds ends the loop even if the calls keep queuing new ones.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::processEvents();
        COnIdleHandler* idle = COnIdleHandler::GetInstance();
        if (idle->GetList().IsEmpty()) {
            QCoreApplication::processEvents();
            if (idle->GetList().IsEmpty()) {
                return;
            }
        }
        idle->RunAll();
    }
}
