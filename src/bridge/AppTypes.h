// The main application's automation interfaces as the bridge uses them, and the apartment
// calls around them.
#pragma once

#include "platform/com/ComPtr.h"
#include "store/Automation.h"

// Enters a single-threaded apartment on the calling thread: S_OK the first time, S_FALSE when
// nested; each success is matched by LeaveApartment.
HRESULT EnterApartment();
void LeaveApartment();
// A new application object of the main application; the failure result when none is made.
HRESULT CreateApplication(CComPtr<IPLApplication>& app);
