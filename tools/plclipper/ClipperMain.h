// The service's entry function and its exit codes.
#pragma once

#include <cstdint>

enum ClipperExitCode : int {
    kExitNormal = 0,         // ended normally, or disabled
    kExitComFailed = 1,      // the main thread's apartment could not be entered
    kExitMutexFailed = 3,    // the single-instance mutex could not be created
    kExitDialogFailed = 4,   // the main window could not be created
    kExitAlreadyRunning = 6, // another instance runs
};

// Runs the service until it ends; the exit code. The arguments go to the user interface.
int ClipperMain(int& argc, char** argv);
