// plclip install-browser / uninstall-browser. By default the manifests go to the per-user
// folders of every supported browser; --chromium-dir and --firefox-dir name other folders
// instead (a browser profile started with its own user-data folder reads
// <user-data-dir>/NativeMessagingHosts).
#include "InstallCommand.h"

#include "HostIdentity.h"
#include "HostManifest.h"

#include "platform/Folders.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace host {

namespace {

// Printed with fputs, so it is never read as a format string. It goes to standard output for
// --help and to standard error after a bad argument.
constexpr char kInstallHelp[] =
    "usage: plclip install-browser [--host PATH] [--chromium-dir DIR]... [--firefox-dir DIR]...\n"
    "Lets the browsers start plclipper-host for the Pennloft Clipper extension: writes the host\n"
    "manifest com.pennloft.clipper.json, naming the host's absolute path and only this\n"
    "extension, into\n"
    "  $XDG_CONFIG_HOME/chromium/NativeMessagingHosts/       (Chromium; ~/.config by default)\n"
    "  $XDG_CONFIG_HOME/google-chrome/NativeMessagingHosts/  (Chrome)\n"
    "  ~/.mozilla/native-messaging-hosts/                     (Firefox)\n"
    "  --host PATH         the host program (default: plclipper-host beside plclip)\n"
    "  --chromium-dir DIR  write a Chromium manifest into DIR instead of the default folders\n"
    "  --firefox-dir DIR   write a Firefox manifest into DIR instead of the default folders\n";

// Has no --host line because uninstalling only needs the folders; RunUninstallBrowser has Parse
// reject that option.
constexpr char kUninstallHelp[] =
    "usage: plclip uninstall-browser [--chromium-dir DIR]... [--firefox-dir DIR]...\n"
    "Removes the host manifest com.pennloft.clipper.json from the folders install-browser\n"
    "writes to (or from the folders given).\n";

// What Parse read from the command line. Empty fields mean "not given": without a host, installing
// takes plclipper-host beside the running module, and without folders both commands take
// DefaultManifestFolders.
struct Arguments {
    std::string host;
    std::vector<SManifestFolder> folders;
    bool help = false;
};

// Walks the arguments once, left to right, filling out as it goes. On false the error line is
// already printed, and the caller adds the help text and returns 2. With allowHost false, --host
// is refused like any unknown word.
bool Parse(const std::vector<std::string_view>& args, bool allowHost, Arguments& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Help wins at once: arguments after it are not looked at, so a mistake behind --help
            // is not reported.
            out.help = true;
            return true;
        }
        const bool takesValue =
            arg == "--chromium-dir" || arg == "--firefox-dir" || (allowHost && arg == "--host");
        // An option that stands last has no value and ends here too: for the single argument
        // --chromium-dir, i + 1 is 1, not below the size 1, and the option itself is named in the
        // error.
        if (!takesValue || i + 1 >= args.size()) {
            std::fprintf(stderr, "error: unexpected argument %.*s\n", int(arg.size()), arg.data());
            return false;
        }
        // Steps i past the value, so the loop does not read it as an option. The value is taken as
        // it stands, even if it begins with dashes.
        const std::string value(args[++i]);
        if (arg == "--host") {
            out.host = value;
        } else {
            // One folder given here is enough to leave out all the default ones, since the callers
            // fall back only when the list is empty.
            out.folders.push_back(
                {value, arg == "--firefox-dir" ? BrowserKind::Firefox : BrowserKind::Chromium});
        }
    }
    return true;
}

// The absolute form of a path (relative to the working folder).
std::string Absolute(const std::string& path) {
    // Only joins the text: bin/host in /work becomes /work/bin/host, and dots or links stay in it
    // until realpath resolves them in RunInstallBrowser. If the working folder cannot be read, the
    // path comes back unchanged.
    if (path.starts_with("/")) {
        return path;
    }
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

} // namespace

int RunInstallBrowser(const std::vector<std::string_view>& args) {
    Arguments arguments;
    if (!Parse(args, true, arguments)) {
        std::fputs(kInstallHelp, stderr);
        return 2;
    }
    if (arguments.help) {
        std::fputs(kInstallHelp, stdout);
        return 0;
    }
    std::string hostPath =
        arguments.host.empty() ? GetModuleFolder() + "/plclipper-host" : Absolute(arguments.host);
    // The browser runs whatever the manifest names, so it must name the real, executable host.
    char resolved[4096];
    // The order matters: access looks at resolved, which is filled only when realpath succeeded. A
    // path that does not exist fails in realpath, one without execute permission in access.
    if (realpath(hostPath.c_str(), resolved) == nullptr || access(resolved, X_OK) != 0) {
        std::fprintf(stderr, "error: %s is not an executable program\n", hostPath.c_str());
        return 1;
    }
    hostPath = resolved;
    if (arguments.folders.empty()) {
        arguments.folders = DefaultManifestFolders();
    }
    // Asked again because the default list can be empty as well.
    if (arguments.folders.empty()) {
        std::fputs("error: no home or configuration folder to install into\n", stderr);
        return 1;
    }
    std::vector<std::string> written, errors;
    const bool ok = InstallManifests(hostPath, arguments.folders, written, errors);
    // Both lists are printed whatever ok says, so after a partial failure the user still sees
    // which manifests were written.
    for (const std::string& path : written) {
        std::printf("%s\n", path.c_str());
    }
    for (const std::string& error : errors) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
    }
    if (ok) {
        // The ids are string views, which carry a length and need not end in a zero byte, hence
        // the precision argument.
        std::printf("Host %s installed for the extension %.*s (Chromium) and %.*s (Firefox).\n",
                    hostPath.c_str(), int(kChromiumExtensionId.size()), kChromiumExtensionId.data(),
                    int(kGeckoExtensionId.size()), kGeckoExtensionId.data());
    }
    return ok ? 0 : 1;
}

int RunUninstallBrowser(const std::vector<std::string_view>& args) {
    Arguments arguments;
    if (!Parse(args, false, arguments)) {
        std::fputs(kUninstallHelp, stderr);
        return 2;
    }
    if (arguments.help) {
        std::fputs(kUninstallHelp, stdout);
        return 0;
    }
    if (arguments.folders.empty()) {
        arguments.folders = DefaultManifestFolders();
    }
    std::vector<std::string> removed, errors;
    const bool ok = UninstallManifests(arguments.folders, removed, errors);
    // As when installing, what was done goes to standard output and what failed to standard error,
    // even when both happened in one run.
    for (const std::string& path : removed) {
        std::printf("removed %s\n", path.c_str());
    }
    for (const std::string& error : errors) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
    }
    return ok ? 0 : 1;
}

} // namespace host
