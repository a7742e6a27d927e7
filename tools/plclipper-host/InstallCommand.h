// The install-browser and uninstall-browser commands of plclip: write and remove the host
// manifests that let Chromium, Chrome and Firefox start plclipper-host for the extension.
#pragma once

#include <string_view>
#include <vector>

namespace host {

inline constexpr std::string_view kInstallUsage =
    "install-browser [--host PATH] [--chromium-dir DIR]... [--firefox-dir DIR]...";
inline constexpr std::string_view kUninstallUsage =
    "uninstall-browser [--chromium-dir DIR]... [--firefox-dir DIR]...";

// Each returns the process exit code: 0 done, 1 failed (one "error:" line per failure on
// standard error), 2 bad arguments.
int RunInstallBrowser(const std::vector<std::string_view>& args);
int RunUninstallBrowser(const std::vector<std::string_view>& args);

} // namespace host
