// Per-user and per-program folders.
#include "platform/Folders.h"

#include "platform/LastError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Works out folders from the environment, the user database and /proc, and prepares the session
// folder. An absolute XDG variable wins; without one, the configuration and data folders fall back
// to the home folder and the session folder to a per-user name in /tmp. GetSessionFolder creates
// before it checks, because a folder that already exists may belong to someone else. Nothing is
// cached between calls.
std::string AbsoluteEnv(const char* name) {
    const char* value = getenv(name);
    // XDG says relative paths are invalid and must be ignored.
    if (!value || value[0] != '/')
        return {};
    std::string s = value;
    // Stopping at one character keeps the root "/"; "/run/user/1000//" becomes "/run/user/1000",
    // ready for a name to be appended.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // A user without an entry gives 0 with a null result, hence the separate test. The strings of
    // the entry lie in buffer, so the folder must be copied out before returning.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

// Creates each missing folder of path with mode 0700; existing ones are left as they are.
bool MakeFolders(const std::string& path) {
    // Starts at 1 because the empty text before the leading "/" cannot be created. "/run/user" is
    // made as "/run", then "/run/user".
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The folder must be ours alone: opened without following a link, a folder, owned by us, with
// no access bits for group or others.
bool CheckPrivateFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP/ENOTDIR: a link or a file stands where the folder belongs.
        if (errno == ELOOP || errno == ENOTDIR)
            SetLastError(ERROR_ACCESS_DENIED);
        else
            SetLastErrorFromErrno();
        return false;
    }
    struct stat st;
    // fstat examines the folder already opened, so replacing the path afterwards cannot change
    // what is checked. Mode 0755 fails, since 0755 & 077 is 055.
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
              (st.st_mode & 077) == 0;
    close(fd);
    if (!ok)
        SetLastError(ERROR_ACCESS_DENIED);
    return ok;
}

} // namespace

bool GetSessionFolder(std::string& path) {
    path.clear();
    std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    std::string folder;
    if (!runtime.empty()) {
        if (!MakeFolders(runtime)) {
            SetLastErrorFromErrno();
            return false;
        }
        folder = runtime + "/pennloft";
    } else {
        folder = "/tmp/pennloft-" + std::to_string(getuid());
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno();
        return false;
    }
    if (!CheckPrivateFolder(folder))
        return false;
    path = folder;
    return true;
}

std::string GetConfigHome() {
    std::string s = AbsoluteEnv("XDG_CONFIG_HOME");
    if (!s.empty())
        return s;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string GetDataHome() {
    std::string s = AbsoluteEnv("XDG_DATA_HOME");
    if (!s.empty())
        return s;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string GetModulePath() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            SetLastErrorFromErrno();
            return {};
        }
        // readlink adds no NUL and cuts silently, so a full buffer may hold only part of the path:
        // it is doubled, 256 to 512, and read again.
        if (size_t(n) < buffer.size()) {
            buffer.resize(size_t(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetModuleFolder() {
    std::string path = GetModulePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // "/usr/bin/app" gives "/usr/bin"; "/app" has its only slash at 0 and gives "/" instead of
    // empty text, which would mean failure.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
