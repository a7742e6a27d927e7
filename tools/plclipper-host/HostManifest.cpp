// Writing and removing the host manifests. Each file is written beside its final name and
// renamed over it, so a browser never reads half a manifest.
#include "HostManifest.h"

#include "HostIdentity.h"

#include "platform/Folders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Installing and uninstalling both build the file name here, so they act on the same file.
std::string ManifestPath(const SManifestFolder& folder) {
    return folder.path + "/" + std::string(kHostName) + ".json";
}

// Creates path and its missing parents (mode 0755); false with errno set when one cannot be.
bool MakeFolders(const std::string& path) {
    // Starting at 1 skips the leading slash: "/a/b" makes "/a" at 2 and "/a/b" at 4, each parent
    // before its child.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    // mkdir also reports EEXIST for a plain file, so the end result is checked to be a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteWhole(const std::string& path, const std::string& text) {
    // The temporary file shares the folder, and so normally the file system, which rename needs to
    // swap the file in one step.
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0 && errno != EINTR) {
            close(fd);
            unlink(temporary.c_str());
            return false;
        }
        // A write may take only part: if 100 of 300 bytes go through, the next starts at 100 with
        // 200 left. An interrupted one adds nothing and is tried again.
        done += put > 0 ? size_t(put) : 0;
    }
    // The order matters: the text is forced to disk and the file closed before the rename makes it
    // visible under the final name.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::vector<SManifestFolder> DefaultManifestFolders() {
    std::vector<SManifestFolder> folders;
    const std::string config = GetConfigHome();
    if (!config.empty()) {
        folders.push_back({config + "/chromium/NativeMessagingHosts", BrowserKind::Chromium});
        folders.push_back({config + "/google-chrome/NativeMessagingHosts", BrowserKind::Chromium});
    }
    const char* home = std::getenv("HOME");
    // A relative HOME would place the folder under whatever the current directory is, so it is
    // skipped.
    if (home != nullptr && home[0] == '/') {
        folders.push_back(
            {std::string(home) + "/.mozilla/native-messaging-hosts", BrowserKind::Firefox});
    }
    return folders;
}

std::string ManifestText(const std::string& hostPath, BrowserKind kind) {
    nlohmann::ordered_json manifest = {
        {"name", kHostName}, {"description", kDescription}, {"path", hostPath}, {"type", "stdio"}};
    if (kind == BrowserKind::Chromium) {
        // The braces make a list with one entry, the form browsers expect here.
        manifest["allowed_origins"] = {kChromiumOrigin};
    } else {
        manifest["allowed_extensions"] = {kGeckoExtensionId};
    }
    // Invalid UTF-8 in hostPath becomes a replacement character; the default handler would throw.
    return manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool InstallManifests(const std::string& hostPath, const std::vector<SManifestFolder>& folders,
                      std::vector<std::string>& written, std::vector<std::string>& errors) {
    bool ok = true;
    for (const SManifestFolder& folder : folders) {
        const std::string path = ManifestPath(folder);
        // The file is written only once its folder exists, as the second call is skipped when the
        // first fails.
        if (!MakeFolders(folder.path) || !WriteWhole(path, ManifestText(hostPath, folder.kind))) {
            errors.push_back(path + ": " + std::strerror(errno));
            ok = false;
            continue;
        }
        written.push_back(path);
    }
    return ok;
}

bool UninstallManifests(const std::vector<SManifestFolder>& folders,
                        std::vector<std::string>& removed, std::vector<std::string>& errors) {
    bool ok = true;
    for (const SManifestFolder& folder : folders) {
        const std::string path = ManifestPath(folder);
        // A manifest that is not there is neither listed as removed nor an error, so a second
        // uninstall still returns true.
        if (unlink(path.c_str()) == 0) {
            removed.push_back(path);
        } else if (errno != ENOENT) {
            errors.push_back(path + ": " + std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

} // namespace host
