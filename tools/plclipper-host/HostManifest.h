// The host manifests through which browsers find plclipper-host: one JSON file per browser in
// its per-user folder, naming the host's absolute path and the one extension allowed to use it.
#pragma once

#include <string>
#include <vector>

namespace host {

enum class BrowserKind { Chromium, Firefox };

struct SManifestFolder {
    std::string path; // the folder the browser reads host manifests from
    BrowserKind kind;
};

// The per-user folders: Chromium's and Chrome's under the configuration folder, Firefox's under
// the home folder. Empty when neither folder can be found.
std::vector<SManifestFolder> DefaultManifestFolders();

// The manifest text for the host at hostPath.
std::string ManifestText(const std::string& hostPath, BrowserKind kind);

// Writes the manifest into each folder (created when missing), replacing an older one whole;
// false with a message per failed folder in errors (the others are still written).
bool InstallManifests(const std::string& hostPath, const std::vector<SManifestFolder>& folders,
                      std::vector<std::string>& written, std::vector<std::string>& errors);
// Removes the manifest from each folder where there is one; false with messages when one
// cannot be removed.
bool UninstallManifests(const std::vector<SManifestFolder>& folders,
                        std::vector<std::string>& removed, std::vector<std::string>& errors);

} // namespace host
