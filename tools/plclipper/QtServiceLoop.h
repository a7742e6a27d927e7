// The main thread's event loop on Qt: the main window's messages, posted calls and idle-time
// work all run on the GUI thread, beside the dialogs and notifications of the user interface.
#pragma once

#include "ServiceLoop.h"

#include <QMetaObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class CQtServiceLoop : public IServiceLoop, public IWindowThread {
public:
    // On the GUI thread, once the application object exists.
    CQtServiceLoop();
    // Cancels the work still queued; posting fails from then on.
    ~CQtServiceLoop() override;
    CQtServiceLoop(const CQtServiceLoop&) = delete;
    CQtServiceLoop& operator=(const CQtServiceLoop&) = delete;

    IWindowThread* GetWindowThread() override { return this; }
    int Run() override;
    // Queued behind the work already posted, so that work still runs.
    void Quit(int exitCode) override;
    bool PostTask(std::function<void()> task) override;
    void SetIdleHandler(std::function<void()> handler) override;

    bool Post(IWindowWork* work) override;
    bool IsOwnerThread() const override;

private:
    struct Item {
        IWindowWork* work = nullptr;
        std::function<void()> task;
    };
    bool Queue(Item item);
    void RunOne();

    // Owns nothing but the queued invocations: they go with it, and the items they stood for
    // are cancelled by the destructor.
    std::unique_ptr<QObject> m_context;
    std::mutex m_lock;
    std::deque<Item> m_queue;
    bool m_gone = false;
    std::function<void()> m_idleHandler;
    QMetaObject::Connection m_idleConnection;
};
