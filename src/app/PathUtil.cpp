// Path helpers: string rules shared by both separators, folder creation on the file system.
#include "app/PathUtil.h"

#include "base/Utf8.h"
#include "platform/Folders.h"
#include "platform/LastError.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace {

// Edits path strings and creates folders with mkdir. The string helpers work on either separator
// without touching the disk, whereas folder creation accepts only paths that begin with "/".
// ExpandDriveWildcard joins both halves: ReplaceDriveWildcard fills in the drive letter, then
// EnsureFolder creates the tree and hands the string back. CreateDirectoryTree reports failures
// through the last error, which EnsureFolder puts back to its former value.
bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool HasDrive(std::u16string_view path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':';
}

bool MakeFolder(const std::string& path) {
    // EEXIST lets levels pass that are already there or that another process has just made.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
        return true;
    }
    SetLastErrorFromErrno();
    return false;
}

} // namespace

void AddBackslash(std::u16string& path) {
    if (path.empty() || !IsPathSeparator(path.back())) {
        path.push_back(kPathSeparator);
    }
}

bool RemoveBackslash(std::u16string& path) {
    if (!path.empty() && IsPathSeparator(path.back())) {
        path.pop_back();
        return true;
    }
    return false;
}

bool RemoveFileSpec(std::u16string& path) {
    size_t last = path.find_last_of(u"\\/");
    if (last == std::u16string::npos) {
        return false;
    }
    size_t keep = last;
    // "C:\data" becomes "C:\" and "/tmp" becomes "/", while "/a/b" loses its separator and becomes
    // "/a".
    if (last == 0 || (last == 2 && HasDrive(path))) {
        keep = last + 1; // a root stays whole
    }
    if (keep == path.size()) {
        return false;
    }
    path.resize(keep);
    return true;
}

size_t FindFileName(std::u16string_view path) {
    size_t name = 0;
    // Stops one short of the end, so a trailing separator starts no name: "/usr/lib/" gives 5, the
    // offset of "lib/".
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if ((IsPathSeparator(path[i]) || path[i] == u':') && !IsPathSeparator(path[i + 1])) {
            name = i + 1;
        }
    }
    return name;
}

size_t FindExtension(std::u16string_view path) {
    size_t dot = std::u16string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == u'.') {
            dot = i;
        } else if (path[i] == u' ' || IsPathSeparator(path[i])) {
            // A dot in a folder name does not count: "/v1.2/app" has no extension.
            dot = std::u16string_view::npos;
        }
    }
    return dot == std::u16string_view::npos ? path.size() : dot;
}

void RenameExtension(std::u16string& path, std::u16string_view ext) {
    // "run.exe" is cut to "run"; a name without an extension keeps its full length, and ext is
    // simply appended.
    path.resize(FindExtension(path));
    path.append(ext);
}

bool CreateDirectoryTree(const std::u16string& path) {
    if (path.empty() || path[0] != u'/') {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    std::string bytes = Utf16ToUtf8(path);
    // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already too
    // long.
    if (bytes.size() >= PATH_MAX) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    if (mkdir(bytes.c_str(), 0700) == 0 || errno == EEXIST) {
        return true;
    }
    if (errno == ENAMETOOLONG) {
        SetLastErrorFromErrno();
        return false;
    }
    // Some level is missing: create them one by one from the top.
    if (bytes.back() != '/') {
        bytes.push_back('/');
    }
    // Starts behind the root, and the slash added at the end brings in the last level. "/a//b/"
    // makes "/a", then "/a//b"; the second of two slashes is skipped.
    for (size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i] == '/' && bytes[i - 1] != '/' && !MakeFolder(bytes.substr(0, i))) {
            return false;
        }
    }
    return true;
}

std::u16string EnsureFolder(const std::u16string& folder) {
    std::u16string path = folder;
    AddBackslash(path);
    // Together with the line above this strips a trailing separator: "/a/b" and "/a/b/" both give
    // "/a/b", and "/" stays.
    RemoveFileSpec(path);
    uint32_t saved = GetLastError();
    CreateDirectoryTree(path);
    SetLastError(saved);
    return folder;
}

std::u16string ReplaceDriveWildcard(const std::u16string& folder, std::u16string_view modulePath) {
    if (folder.size() >= 2 && folder[0] == u'*' && folder[1] == u':' &&
        (folder.size() == 2 || IsPathSeparator(folder[2])) && HasDrive(modulePath)) {
        std::u16string expanded = folder;
        // "*:\data" with a module on drive D becomes "D:\data".
        expanded[0] = modulePath[0];
        return expanded;
    }
    return folder;
}

std::u16string ExpandDriveWildcard(const std::u16string& folder) {
    return EnsureFolder(ReplaceDriveWildcard(folder, Utf8ToUtf16(GetModulePath())));
}
