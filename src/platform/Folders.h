// Per-user and per-program folders: the session folder for pipes, named events and window
// sockets, the XDG configuration and data folders, and the program's own path.
#pragma once

#include <string>

// The session folder ("$XDG_RUNTIME_DIR/pennloft", or "/tmp/pennloft-<uid>" without an absolute
// XDG_RUNTIME_DIR), created with mode 0700 when missing. The folder is refused unless it is a
// real folder (not a link) owned by the calling user that gives no access to group or others,
// since other users could otherwise plant or read the sockets in it. Returns false with the
// last error set (ERROR_ACCESS_DENIED when refused) and path empty on failure. Read afresh on
// every call, so a changed environment takes effect.
bool GetSessionFolder(std::string& path);

// The per-user configuration folder: $XDG_CONFIG_HOME when absolute, else "$HOME/.config".
// Empty when neither can be found. Not created.
std::string GetConfigHome();
// The per-user data folder: $XDG_DATA_HOME when absolute, else "$HOME/.local/share". Empty
// when neither can be found. Not created.
std::string GetDataHome();

// The absolute path of the running program (from /proc/self/exe); empty on failure.
std::string GetModulePath();
// The folder of the running program, without a trailing "/"; empty on failure.
std::string GetModuleFolder();
