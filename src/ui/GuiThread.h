// Carrying a call over to the GUI thread and waiting for its result.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <future>
#include <type_traits>

// True on the thread of the application object.
inline bool IsGuiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

template <typename F> auto RunOnGuiThread(F&& call) -> decltype(call()) {
    using Result = decltype(call());
    if (IsGuiThread() || !QCoreApplication::instance()) {
        return call();
    }
    std::promise<Result> promise;
    auto future = promise.get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            if constexpr (std::is_void_v<Result>) {
                call();
                promise.set_value();
            } else {
                promise.set_value(call());
            }
        },
        Qt::QueuedConnection);
    return future.get();
}
