// The main thread's event loop as the service shell sees it: it owns the main window's
// messages, runs idle-time work and ends with an exit code. The message loop of the platform
// layer drives it until the user interface brings its own toolkit's loop.
#pragma once

#include "platform/MessageLoop.h"

#include <functional>

class IServiceLoop {
public:
    virtual ~IServiceLoop() = default;
    // The thread that owns the main window.
    virtual IWindowThread* GetWindowThread() = 0;
    // Runs until Quit; the exit code given to Quit.
    virtual int Run() = 0;
    // Any thread.
    virtual void Quit(int exitCode) = 0;
    // Runs the call on the loop's thread; any thread. False when the loop has ended.
    virtual bool PostTask(std::function<void()> task) = 0;
    // Called whenever the loop is about to wait; before Run.
    virtual void SetIdleHandler(std::function<void()> handler) = 0;
};

class CPlatformServiceLoop : public IServiceLoop {
public:
    IWindowThread* GetWindowThread() override { return &m_loop; }
    int Run() override { return m_loop.Run(); }
    void Quit(int exitCode) override { m_loop.Quit(exitCode); }
    bool PostTask(std::function<void()> task) override {
        return m_loop.PostTask(std::move(task));
    }
    void SetIdleHandler(std::function<void()> handler) override {
        m_loop.SetIdleHandler(std::move(handler));
    }

private:
    CMessageLoop m_loop;
};
