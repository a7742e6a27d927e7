// The default beep of the user interface, which tests can observe.
#pragma once

#include <functional>

// Sounds the default beep (or calls the handler installed instead).
void UiBeep();
// Installs a handler for UiBeep; an empty one restores the system beep. GUI thread only.
void SetUiBeepHandler(std::function<void()> handler);
