// Carrying a call over to the GUI thread and waiting for its result.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <type_traits>

// True on the thread of the application object.
inline bool IsGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

namespace detail {
inline std::atomic<bool>& GuiLoopEnded() {
    static std::atomic<bool> ended{false};
    return ended;
}
} // namespace detail

// Set once the GUI thread's event loop has returned for good (cleared when one starts again):
// a call that no loop will take from then on is answered with its default result instead of
// leaving its thread waiting forever.
inline void SetGuiLoopEnded(bool ended) {
    detail::GuiLoopEnded().store(ended);
}

// Runs the call on the GUI thread and returns its result. When the GUI loop has ended before
// the call was taken, returns a default-constructed result (the "cancelled" answer).
template <typename F> auto RunOnGuiThread(F&& call) -> decltype(call()) {
    using Result = decltype(call());
    if (IsGuiThread() || !QCoreApplication::instance()) {
        return call();
    }
    // Whoever claims the call first owns it: the GUI thread runs it, or the waiter gives it up.
    // The queued lambda may outlive this frame, so it touches `call` only once it has claimed it.
    struct SState {
        std::atomic<bool> claimed{false};
        std::promise<Result> promise;
    };
    auto state = std::make_shared<SState>();
    auto future = state->promise.get_future();
    F* callPtr = &call;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, callPtr] {
            if (state->claimed.exchange(true)) {
                return;
            }
            if constexpr (std::is_void_v<Result>) {
                (*callPtr)();
                state->promise.set_value();
            } else {
                state->promise.set_value((*callPtr)());
            }
        },
        Qt::QueuedConnection);
    // No loop will take the call once the application object is gone either: it drops its
    // queued calls unrun, which breaks the promise.
    auto cancelled = [] {
        if constexpr (!std::is_void_v<Result>) {
            return Result{};
        }
    };
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if ((detail::GuiLoopEnded().load() || !QCoreApplication::instance()) &&
            !state->claimed.exchange(true)) {
            return cancelled();
        }
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return cancelled();
    }
}
