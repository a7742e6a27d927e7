// Path helpers of the settings store and the log. The string helpers are pure and accept both
// "\" and "/" as separators; paths the program builds on this platform use "/".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The separator AddBackslash appends.
inline constexpr char16_t kPathSeparator = u'/';

constexpr bool IsPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Appends the separator unless the path already ends in "\" or "/" (an empty path gets one).
void AddBackslash(std::u16string& path);
// Removes one trailing "\" or "/"; false when there was none.
bool RemoveBackslash(std::u16string& path);
// Cuts the path at its last separator, keeping a root ("C:\", "\", "/") whole; false when the
// path did not change (no separator, or only a root).
bool RemoveFileSpec(std::u16string& path);
// Offset of the file name: the text after the last "/", ":" or "\" that is followed by more
// text; 0 when there is none.
size_t FindFileName(std::u16string_view path);
// Offset of the extension: the last "." with no space or separator after it; path.size() when
// there is none.
size_t FindExtension(std::u16string_view path);
// Replaces the extension (or appends one when there is none); ext includes its ".".
void RenameExtension(std::u16string& path, std::u16string_view ext);

// Creates the folder with every missing level (mode 0700). The path must be absolute ("/...");
// anything else, including an empty path or a drive letter, fails with ERROR_BAD_PATHNAME.
// An existing folder is success. On failure the last error says why.
bool CreateDirectoryTree(const std::u16string& path);
// Makes sure the folder exists (failures are ignored) and returns it unchanged.
std::u16string EnsureFolder(const std::u16string& folder);

// "*:" at the start of folder (followed by a separator or nothing) takes the drive letter of
// modulePath; without a drive letter there (as on this platform) the folder stays as it is.
std::u16string ReplaceDriveWildcard(const std::u16string& folder, std::u16string_view modulePath);
// ReplaceDriveWildcard with the program's own path, then EnsureFolder; returns the folder.
std::u16string ExpandDriveWildcard(const std::u16string& folder);
