// The service's event loop on Qt's GUI thread.
#include "QtServiceLoop.h"

#include "ui/GuiThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QThread>

CQtServiceLoop::CQtServiceLoop() : m_context(std::make_unique<QObject>()) {}

CQtServiceLoop::~CQtServiceLoop() {
    QObject::disconnect(m_idleConnection);
    std::deque<Item> left;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gone = true;
        left.swap(m_queue);
    }
    // The invocations still queued for the context are dropped with it.
    m_context.reset();
    for (Item& item : left) {
        if (item.work) {
            item.work->Cancel();
        }
    }
}

int CQtServiceLoop::Run() {
    SetGuiLoopEnded(false);
    const int result = QCoreApplication::exec();
    // Dialogs and notifications asked for from now on get their default answers.
    SetGuiLoopEnded(true);
    return result;
}

void CQtServiceLoop::Quit(int exitCode) {
    PostTask([exitCode] { QCoreApplication::exit(exitCode); });
}

bool CQtServiceLoop::PostTask(std::function<void()> task) {
    return Queue({nullptr, std::move(task)});
}

bool CQtServiceLoop::Post(IWindowWork* work) {
    return Queue({work, {}});
}

bool CQtServiceLoop::Queue(Item item) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_gone) {
        return false;
    }
    m_queue.push_back(std::move(item));
    // One invocation per item keeps the order of posting and lets a nested event loop (a
    // dialog's) go on serving the window.
    QMetaObject::invokeMethod(m_context.get(), [this] { RunOne(); }, Qt::QueuedConnection);
    return true;
}

void CQtServiceLoop::RunOne() {
    Item item;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_queue.empty()) {
            return;
        }
        item = std::move(m_queue.front());
        m_queue.pop_front();
    }
    if (item.work) {
        item.work->Run();
    } else if (item.task) {
        item.task();
    }
}

void CQtServiceLoop::SetIdleHandler(std::function<void()> handler) {
    QObject::disconnect(m_idleConnection);
    m_idleHandler = std::move(handler);
    if (!m_idleHandler) {
        return;
    }
    if (auto* dispatcher = QAbstractEventDispatcher::instance(m_context->thread())) {
        m_idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                            m_context.get(), [this] {
                                                if (m_idleHandler) {
                                                    m_idleHandler();
                                                }
                                            });
    }
}

bool CQtServiceLoop::IsOwnerThread() const {
    return QThread::currentThread() == m_context->thread();
}
