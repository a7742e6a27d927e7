// The credentials file is small: it is read whole and written whole, so a crash leaves either
// the old or the new file and never half of one.
#include "store/Credentials.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

namespace {

std::string PathOf(const std::string& folder) {
    return folder + "/" + kCredentialsFileName;
}

// Reads the whole file if it may be trusted; true with empty text when it does not exist.
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    // With O_NOFOLLOW a link as the last part of the path makes open fail with an error other than
    // ENOENT, so it is reported and not taken for a missing file.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = path + ": " + strerror(errno);
        return false;
    }
    struct stat info {};
    // The checks use the open descriptor, so they apply to the very file that is read below. Mode
    // 0600 leaves nothing under the mask 077; 0640 leaves 040 and is refused.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        // Someone else could have planted or read the tokens.
        error = path + ": not a private file of this user; ignored";
        close(fd);
        return false;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, size_t(got));
    }
    close(fd);
    // read gives 0 at the end of the file and -1 on failure.
    return got == 0;
}

std::vector<std::pair<std::string, std::string>> ParseLines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        // Only the first tab separates, so a token may contain tabs. Lines without a name or a
        // token are skipped, and so disappear at the next write.
        if (tab != std::string::npos && tab > 0 && tab + 1 < line.size()) {
            entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    return entries;
}

} // namespace

std::string ReadCachedToken(const std::string& folder, const std::string& user,
                            std::string* error) {
    std::string text;
    std::string why;
    // No lock is needed to read: the rename in WriteCachedToken swaps the whole file at once.
    if (!ReadFile(PathOf(folder), text, why)) {
        if (error != nullptr) {
            *error = why;
        }
        return {};
    }
    for (auto& [name, token] : ParseLines(text)) {
        if (name == user) {
            return token;
        }
    }
    return {};
}

bool WriteCachedToken(const std::string& folder, const std::string& user, const std::string& token,
                      std::string& error) {
    std::string path = PathOf(folder);
    std::string lockPath = path + ".lock";
    // The lock is on a file of its own because the rename replaces the credentials file. It is
    // held from reading to renaming, so that two writers cannot drop each other's lines.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        error = lockPath + ": " + strerror(errno);
        if (lock >= 0) {
            close(lock);
        }
        return false;
    }
    std::string text;
    std::string ignored;
    // An untrusted old file is replaced rather than read.
    ReadFile(path, text, ignored);
    std::string out;
    for (auto& [name, oldToken] : ParseLines(text)) {
        if (name != user) {
            out += name + "\t" + oldToken + "\n";
        }
    }
    if (!token.empty()) {
        out += user + "\t" + token + "\n";
    }
    std::string temp = path + ".tmp";
    // A temp file left by an interrupted run would make the O_EXCL open fail.
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The data must reach the disk before the rename makes it the current file.
    bool ok = fd >= 0 && write(fd, out.data(), out.size()) == ssize_t(out.size()) && fsync(fd) == 0;
    if (fd >= 0) {
        ok = close(fd) == 0 && ok;
    }
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // The message is built before unlink, which may change errno.
        error = path + ": " + strerror(errno);
        unlink(temp.c_str());
    }
    close(lock);
    return ok;
}
