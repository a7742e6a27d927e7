// Window handles of this process are the widgets' addresses; a handle counts as a window only
// while a widget of that address exists.
#pragma once

#include "app/WindowSystem.h"

class QWidget;

inline HWND HandleFromWidget(QWidget* widget) {
    return reinterpret_cast<HWND>(widget);
}
inline HWND HandleFromPointer(void* pointer) {
    return static_cast<HWND>(pointer);
}
// The widget of a handle, or null when no widget of the process has it (GUI thread only).
QWidget* WidgetFromHandle(HWND window);
