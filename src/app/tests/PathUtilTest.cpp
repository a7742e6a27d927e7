// Path string rules with both separators, and folder creation.
#include "app/PathUtil.h"
#include "base/Utf8.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Turns UTF-16 text into UTF-8 so that a failed check can print the path it was given. Most tests
// here run tables of paths through one or two functions and compare the changed string, and often
// the return value, with the expected one. Both separators are accepted wherever a path is split,
// and a drive letter is treated as text. Only the last test touches the disk, below a temporary
// folder of its own that it removes at the end.
std::string U8(const std::u16string& s) {
    return Utf16ToUtf8(s);
}

TEST(PathUtil, SeparatorsAreAddedAndRemovedOnce) {
    // Either separator at the end counts as present, and a missing one is added as "/". Removal
    // takes a single character, so "/home/u//" keeps one slash. An empty path becomes "/" when one
    // is added.
    const struct {
        std::u16string in, added, removed;
    } cases[] = {
        {u"C:\\dir", u"C:\\dir/", u"C:\\dir"},
        {u"C:\\dir\\", u"C:\\dir\\", u"C:\\dir"},
        {u"/home/u/", u"/home/u/", u"/home/u"},
        {u"/home/u//", u"/home/u//", u"/home/u/"},
        {u"", u"/", u""},
    };
    for (const auto& c : cases) {
        std::u16string added = c.in, removed = c.in;
        AddBackslash(added);
        EXPECT_EQ(added, c.added) << U8(c.in);
        bool didRemove = RemoveBackslash(removed);
        // The return value has to be true exactly when the string was changed.
        EXPECT_EQ(didRemove, c.removed != c.in) << U8(c.in);
        EXPECT_EQ(removed, c.removed) << U8(c.in);
    }
}

TEST(PathUtil, RemoveFileSpecKeepsRoots) {
    // The separator of a root belongs to the root: "C:\file" is cut to "C:\", and "C:\" itself is
    // left alone with a false result. A separator at the end counts as the start of an empty file
    // name, so "C:\dir\" loses only that. Without a separator nothing is cut.
    const struct {
        std::u16string in, out;
        bool changed;
    } cases[] = {
        {u"C:\\dir\\file.txt", u"C:\\dir", true},
        {u"C:/dir/file.txt", u"C:/dir", true},
        {u"C:\\dir\\", u"C:\\dir", true},
        {u"C:\\file", u"C:\\", true},
        {u"C:\\", u"C:\\", false},
        {u"\\file", u"\\", true},
        {u"/file", u"/", true},
        {u"/", u"/", false},
        {u"/home/u\\Logs/", u"/home/u\\Logs", true},
        {u"file", u"file", false},
        {u"", u"", false},
    };
    for (const auto& c : cases) {
        std::u16string path = c.in;
        EXPECT_EQ(RemoveFileSpec(path), c.changed) << U8(c.in);
        EXPECT_EQ(path, c.out) << U8(c.in);
    }
}

TEST(PathUtil, FileNameAndExtension) {
    // A separator at the very end starts no name, so "C:\dir\" gives "dir\". Only the last dot
    // after the last separator starts an extension, and a space behind it rules it out.
    const struct {
        std::u16string path, name, ext, renamed;
    } cases[] = {
        {u"C:\\prog\\plclipper.exe", u"plclipper.exe", u".exe", u"C:\\prog\\plclipper.log"},
        {u"/usr/bin/plclipper", u"plclipper", u"", u"/usr/bin/plclipper.log"},
        {u"/a.d/file", u"file", u"", u"/a.d/file.log"},
        {u"C:\\a.d\\file", u"file", u"", u"C:\\a.d\\file.log"},
        {u"C:\\dir\\", u"dir\\", u"", u"C:\\dir\\.log"},
        {u"archive.tar.gz", u"archive.tar.gz", u".gz", u"archive.tar.log"},
        {u"my file. txt", u"my file. txt", u"", u"my file. txt.log"},
        {u"C:name.txt", u"name.txt", u".txt", u"C:name.log"},
        {u"C:", u"C:", u"", u"C:.log"},
        {u"", u"", u"", u".log"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path.substr(FindFileName(c.path)), c.name) << U8(c.path);
        // Without an extension the function must return the length of the path, for which substr
        // gives an empty string; a larger index would throw.
        EXPECT_EQ(c.path.substr(FindExtension(c.path)), c.ext) << U8(c.path);
        std::u16string renamed = c.path;
        // Replaces the extension from its dot on, or appends the new one where there is none.
        RenameExtension(renamed, u".log");
        EXPECT_EQ(renamed, c.renamed) << U8(c.path);
    }
}

TEST(PathUtil, DriveWildcardTakesTheProgramsDrive) {
    // "*:" is replaced only when a separator or the end follows, and the program's path must begin
    // with a drive. The drive letter keeps its case.
    const struct {
        std::u16string folder, module, out;
    } cases[] = {
        {u"*:\\Logs", u"E:\\prog\\plclipper.exe", u"E:\\Logs"},
        {u"*:/Logs", u"E:\\prog\\plclipper.exe", u"E:/Logs"},
        {u"*:", u"d:\\x.exe", u"d:"},
        {u"*:Logs", u"E:\\prog\\plclipper.exe", u"*:Logs"},
        {u"C:\\Logs", u"E:\\prog\\plclipper.exe", u"C:\\Logs"},
        {u"*:\\Logs", u"/usr/bin/plclipper", u"*:\\Logs"}, // no drive to take
        {u"*:\\Logs", u"", u"*:\\Logs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceDriveWildcard(c.folder, c.module), c.out) << U8(c.folder);
    }
    // Uses the path of the running program, which has no drive here, so the folder comes back
    // unchanged.
    EXPECT_EQ(ExpandDriveWildcard(u"*:\\Logs"), u"*:\\Logs");
}

TEST(PathUtil, CreateDirectoryTreeMakesEveryLevel) {
    // The process id keeps test runs going on at the same time apart; the removal clears what an
    // earlier process with the same id may have left.
    fs::path root = fs::temp_directory_path() / ("pltree" + std::to_string(getpid()));
    fs::remove_all(root);
    std::u16string deep = Utf8ToUtf16((root / "a" / "b" / "c").string());
    EXPECT_TRUE(CreateDirectoryTree(deep));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
    EXPECT_TRUE(CreateDirectoryTree(deep + u"/")); // exists already
    // The path comes back as it was passed, with its trailing separator, once both levels exist.
    EXPECT_EQ(EnsureFolder(Utf8ToUtf16((root / "e" / "f").string()) + u"/"),
              Utf8ToUtf16((root / "e" / "f").string()) + u"/");
    EXPECT_TRUE(fs::is_directory(root / "e" / "f"));

    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(CreateDirectoryTree(Utf8ToUtf16((root / "file" / "sub").string())));

    for (const char16_t* bad : {u"", u"relative/dir", u"C:\\Logs", u"*:\\Logs", u"\\dir"}) {
        // Clears the code, so that one left by the previous round cannot satisfy the check below.
        SetLastError(0);
        EXPECT_FALSE(CreateDirectoryTree(bad)) << U8(bad);
        EXPECT_EQ(GetLastError(), uint32_t(ERROR_BAD_PATHNAME)) << U8(bad);
    }
    fs::remove_all(root);
}

} // namespace
