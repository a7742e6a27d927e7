// The default beep.
#include "ui/UiBeep.h"

#include <QApplication>

namespace {

// Sends each beep to the handler kept in a function-local static, or to Qt's beep when none is
// set.
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}

} // namespace

void UiBeep() {
    if (Handler()) {
        Handler()();
    } else {
        QApplication::beep();
    }
}

void SetUiBeepHandler(std::function<void()> handler) {
    Handler() = std::move(handler);
}
