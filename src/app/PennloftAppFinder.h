// Finding and launching the main application's program, and waiting for its listener window.
#pragma once

#include "platform/WindowMessage.h"

#include <cstdint>
#include <string>

// Show commands a launch may pass on.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
};

// The product's uninstall key under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr char16_t kPennloftUninstallKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{6C1F4A57-2B3E-4D8A-9F21-7E5B0C3D9A14}";
// The main application's program name when none is given.
inline constexpr char16_t kPennloftExeName[] = u"pennloft";

class CPennloftAppFinder {
public:
    // The program's path: beside this program, then the App Paths entry of the name under
    // HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, then the InstallLocation of the uninstall key
    // under HKEY_CURRENT_USER; the first that names an existing file wins. Last the
    // InstallLocation under HKEY_LOCAL_MACHINE, taken whether or not the file exists. name
    // null or empty means kPennloftExeName. False when nothing was found.
    static bool FindExe(const char16_t* uninstallKey, std::u16string& path, const char16_t* name);
    // Launches the program (path empty: the one FindExe finds) with the parameters, split at
    // spaces outside double quotes and never given to a shell, as a process of its own
    // session, then looks for the listener window every 100 ms until limit (0: 5000) is used
    // up at 25 per look. Returns the window, with the last error 0 when the new process owns
    // it and ERROR_ALREADY_EXISTS when another does. Null with ERROR_FILE_NOT_FOUND when no
    // program was found, the launch's error when it failed, or ERROR_NOT_READY when no window
    // came.
    static HWND ExecExe(const std::u16string& path, const std::u16string& parameters, int show,
                        uint32_t limit);
};

// Formats printf-style (the layer's Format rules) and writes the text to standard error when
// the environment variable PL_DEBUG_OUTPUT is set, as a debugger would show it; never to the log.
void DebugPrint(const char16_t* format, ...);
