// Settings read afresh from the per-user registry with their defaults, the data and log folders,
// and the message box and window helpers over a fake window system.
#include "AppTestFolders.h"

#include "app/AppGlobal.h"
#include "app/AppStrings.h"
#include "base/Utf8.h"
#include "platform/registry/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// These tests plant raw values in a per-test registry hive and check what CAppGlobal and
// CSettingsKey make of them. SetRaw, Dword and Text write bytes without going through the settings
// classes, and TypeOf and KeyExists look without creating anything, so the tests can tell a
// created key from a created value. CTestFolders has to be declared before the CAppGlobal object,
// whose construction already creates the product key. The window tests swap in CFakeWindows, a
// table of made-up handles, and take it out again before it is destroyed.
constexpr const char16_t* kProduct = u"Software\\Pennloft\\Pennloft5";

std::u16string Under(const char16_t* subKey) {
    return subKey ? std::u16string(kProduct) + u"\\" + subKey : std::u16string(kProduct);
}

// Returns void because ASSERT_EQ leaves the function with a plain return. A failure here therefore
// ends only this helper, while the calling test is marked failed and runs on.
void SetRaw(const char16_t* subKey, const char16_t* name, uint32_t type,
            const std::vector<uint8_t>& data) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Under(subKey).c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, type, data.data(), uint32_t(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Lowest byte first, as a REG_DWORD is stored: 7 becomes 07 00 00 00.
std::vector<uint8_t> Dword(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Two bytes per character, low byte first, with the terminating NUL included: "0" becomes 30 00 00
// 00.
std::vector<uint8_t> Text(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text + u'\0') {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

// The value's type, or -1 when it (or its key) is missing.
int64_t TypeOf(const char16_t* subKey, const char16_t* name) {
    HKEY key = nullptr;
    // Opens without creating, so that looking for a value cannot make the key whose absence a test
    // may want to see.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, Under(subKey).c_str(), 0, KEY_READ, &key) != 0) {
        return -1;
    }
    uint32_t type = 0, size = 0;
    LSTATUS status = RegQueryValueEx(key, name, &type, nullptr, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? int64_t(type) : -1;
}

bool KeyExists(const char16_t* subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, Under(subKey).c_str(), 0, KEY_READ, &key) != 0) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// One flag getter, as a member pointer, with the registry place it should read and its default.
struct FlagCase {
    const char* name;
    bool (CAppGlobal::*get)() const;
    const char16_t* value;
    const char16_t* subKey;
    bool byDefault;
};

// Names, subkeys and defaults are spelled out here instead of being taken from kFlagSettings, so
// an unintended change in that table makes the test fail.
const FlagCase kFlags[] = {
    {"Disabled", &CAppGlobal::IsDisabled, u"Disabled", u"PlClipper", false},
    {"SkipDialog", &CAppGlobal::IsSkipDialog, u"SkipDialog", u"PlClipper", false},
    {"StripStyles", &CAppGlobal::IsStripStyles, u"StripStyles", u"PlClipper", false},
    {"OpenInNewWindow", &CAppGlobal::IsOpenInNewWindow, u"OpenInNewWindow", u"PlClipper", true},
    {"ShowNotifications", &CAppGlobal::IsShowNotifications, u"ShowNotifications", u"PlClipper",
     true},
    {"ShortcutCreated", &CAppGlobal::IsShortcutCreated, u"PlclipperShortcut", u"KeyPaths", false},
};

TEST(AppGlobal, FlagsHaveTheirDefaultsAndFollowTheRegistryAtOnce) {
    CTestFolders folders;
    CAppGlobal global(u"Pennloft", u"Pennloft5");
    EXPECT_TRUE(KeyExists(nullptr)) << "construction creates the product key";
    for (const FlagCase& f : kFlags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ((global.*f.get)(), f.byDefault);
        EXPECT_TRUE(KeyExists(f.subKey)) << "a read creates the key";
        EXPECT_EQ(TypeOf(f.subKey, f.value), -1) << "but not the value";

        // Plants the opposite of the default: 0 for a flag that is on, 7 for one that is off. The
        // 7 also shows that any non-zero number counts as true, not just 1.
        SetRaw(f.subKey, f.value, REG_DWORD, Dword(f.byDefault ? 0 : 7));
        EXPECT_EQ((global.*f.get)(), !f.byDefault) << "no caching";
        // A value of the wrong type counts as missing.
        SetRaw(f.subKey, f.value, REG_SZ, Text(f.byDefault ? u"0" : u"1"));
        // The planted text spells the opposite of the default, so a getter that parsed text would
        // give itself away here.
        EXPECT_EQ((global.*f.get)(), f.byDefault);
        SetRaw(f.subKey, f.value, REG_BINARY, {1, 0});
        EXPECT_EQ((global.*f.get)(), f.byDefault);
    }
    // The loop left this value as REG_BINARY, so the call has to replace both type and data; the
    // type check below confirms it.
    EXPECT_TRUE(global.SetShortcutCreated());
    EXPECT_TRUE(global.IsShortcutCreated());
    EXPECT_EQ(TypeOf(u"KeyPaths", u"PlclipperShortcut"), REG_DWORD);
}

TEST(AppGlobal, TextSettings) {
    CTestFolders folders;
    CAppGlobal global(u"Pennloft", u"Pennloft5");
    EXPECT_EQ(global.GetLastLogin(), u"");
    EXPECT_EQ(global.GetClipperLastLogin(), u"");
    // Reading LastLogin must not create it, unlike the launch parameter that follows.
    EXPECT_EQ(TypeOf(nullptr, u"LastLogin"), -1);

    // Only the launch parameter is created, empty, by reading it.
    EXPECT_EQ(global.GetOpenPennloftParam(), u"");
    EXPECT_EQ(TypeOf(u"TrayApplet", u"OpenPennloftParam"), REG_SZ);
    SetRaw(u"TrayApplet", u"OpenPennloftParam", REG_SZ, Text(u"/minimized"));
    EXPECT_EQ(global.GetOpenPennloftParam(), u"/minimized");

    // The name holds a character outside ASCII, so the round trip also shows that text survives
    // storage in the hive.
    EXPECT_TRUE(global.SetClipperLastLogin(u"m\u00FCller"));
    EXPECT_EQ(global.GetClipperLastLogin(), u"m\u00FCller");
    EXPECT_EQ(global.GetLastLogin(), u"") << "the product's own value is another one";
    // REG_EXPAND_SZ is accepted as text just like REG_SZ.
    SetRaw(nullptr, u"LastLogin", REG_EXPAND_SZ, Text(u"anna"));
    EXPECT_EQ(global.GetLastLogin(), u"anna");
    // Text is cut at its first NUL; the wrong type counts as missing.
    SetRaw(nullptr, u"LastLogin", REG_SZ, {'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0});
    // The bytes spell a, b, NUL, c, NUL; reading stops at the first NUL, so the c is lost.
    EXPECT_EQ(global.GetLastLogin(), u"ab");
    SetRaw(nullptr, u"LastLogin", REG_DWORD, Dword(1));
    EXPECT_EQ(global.GetLastLogin(), u"");

    // The getter takes the caller's default in the same variable, which must come back untouched
    // when the value is missing.
    std::u16string language = u"en-US";
    global.GetApplicationLanguage(language);
    EXPECT_EQ(language, u"en-US");
    // An empty value is present but still must not replace the caller's language.
    SetRaw(nullptr, u"ApplicationLanguage", REG_SZ, Text(u""));
    global.GetApplicationLanguage(language);
    EXPECT_EQ(language, u"en-US");
    SetRaw(nullptr, u"ApplicationLanguage", REG_SZ, Text(u"de-DE"));
    global.GetApplicationLanguage(language);
    EXPECT_EQ(language, u"de-DE");
}

TEST(AppGlobal, OnlyIfChangedLeavesAnEqualValueUnwritten) {
    CTestFolders folders;
    CSettingsKey key(u"Pennloft", u"Pennloft5");
    // Serves as a write detector: an equal inode number means that the hive was not replaced in
    // between.
    auto inode = [&] {
        struct stat st {};
        stat(folders.Hive().c_str(), &st);
        return st.st_ino; // every write renames a new file over the hive
    };
    ASSERT_TRUE(key.SetDWORD(5, u"n", u"Sub"));
    ASSERT_TRUE(key.SetString(u"t", u"s", u"Sub"));
    auto before = inode();
    // Both calls report success although they write nothing, since the value already is what was
    // asked for.
    EXPECT_TRUE(key.SetDWORD(5, u"n", u"Sub", true));
    EXPECT_TRUE(key.SetString(u"t", u"s", u"Sub", true));
    EXPECT_EQ(inode(), before);
    // With a different value the same flag must let the write through, which the changed inode and
    // the read below confirm.
    EXPECT_TRUE(key.SetDWORD(6, u"n", u"Sub", true));
    EXPECT_NE(inode(), before);
    uint32_t n = 0;
    EXPECT_TRUE(key.GetDWORD(n, u"n", u"Sub"));
    EXPECT_EQ(n, 6u);

    // create-if-missing writes the caller's default, of the getter's own type.
    uint32_t def = 9;
    // The result is false because the value was missing, even though the default 9 is written by
    // this very call.
    EXPECT_FALSE(key.GetDWORD(def, u"fresh", u"Sub", true));
    EXPECT_EQ(def, 9u);
    // The assignment yields def itself, so the getter receives the variable freshly reset to 0;
    // the 9 seen afterwards can only come from the registry.
    EXPECT_TRUE(key.GetDWORD(def = 0, u"fresh", u"Sub"));
    EXPECT_EQ(def, 9u);
}

TEST(AppGlobal, DataAndLogFolders) {
    CTestFolders folders;
    CAppGlobal global(u"Pennloft", u"Pennloft5");
    // The default data folder ends in Pennloft4 while the settings key ends in Pennloft5; the two
    // names are independent.
    fs::path data = folders.Root() / "data" / "Pennloft" / "Pennloft4";
    EXPECT_EQ(global.GetDataPath(), Utf8ToUtf16(data.string()));
    EXPECT_EQ(global.GetLogPath(), Utf8ToUtf16((data / "Logs").string()));
    EXPECT_TRUE(fs::is_directory(data / "Logs")) << "every missing level is created";

    fs::path own = folders.Root() / "own";
    // The trailing slash must be gone from the path returned.
    SetRaw(nullptr, u"PennloftPath", REG_SZ, Text(Utf8ToUtf16(own.string() + "/")));
    EXPECT_EQ(global.GetDataPath(), Utf8ToUtf16(own.string()));
    // LogPath is still unset, so the log folder follows the data folder to its new place.
    EXPECT_EQ(global.GetLogPath(), Utf8ToUtf16((own / "Logs").string()));
    EXPECT_TRUE(fs::is_directory(own / "Logs"));

    fs::path logs = folders.Root() / "logs here";
    // A trailing backslash is cut as well, and from here on LogPath wins over the folder below the
    // data path.
    SetRaw(nullptr, u"LogPath", REG_SZ, Text(Utf8ToUtf16(logs.string() + "\\")));
    EXPECT_EQ(global.GetLogPath(), Utf8ToUtf16(logs.string()));
    EXPECT_TRUE(fs::is_directory(logs));
    // No drive letter to put in place of the wildcard: the folder stays as written.
    SetRaw(nullptr, u"LogPath", REG_SZ, Text(u"*:\\Logs"));
    EXPECT_EQ(global.GetLogPath(), u"*:\\Logs");
}

TEST(AppGlobal, HiveEditedIntoNonsenseGivesDefaultsAndStaysAsItIs) {
    CTestFolders folders;
    CAppGlobal global(u"Pennloft", u"Pennloft5");
    // The text breaks off inside a key line, with no closing bracket.
    const std::string broken = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n";
    // The hive is damaged only after construction, which still needed a good one. The temporary
    // stream is closed at the end of this statement, so the text is on disk before the first read.
    std::ofstream(folders.Hive(), std::ios::binary) << broken;
    // This default is true, so the answer shows a real fallback and not just a false from a failed
    // read.
    EXPECT_TRUE(global.IsShowNotifications());
    EXPECT_FALSE(global.IsSkipDialog());
    // This is the one text setting that a read creates when missing; here that must not overwrite
    // the damaged hive.
    EXPECT_EQ(global.GetOpenPennloftParam(), u"");
    EXPECT_FALSE(global.SetClipperLastLogin(u"anna"));
    EXPECT_FALSE(global.SetShortcutCreated());
    // Read in binary so that the comparison covers the exact bytes.
    std::ifstream in(folders.Hive(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), broken);
}

// Windows as a table: handle -> {child, parent, owner, visible, minimised}.
class CFakeWindows : public CWindowSystem {
public:
    struct Window {
        bool child;
        HWND parent;
        HWND owner;
        bool visible;
        bool minimized;
    };
    std::map<HWND, Window> windows;
    // This handle is not in the table, so a search that ends at the desktop cannot be confused
    // with one that found a listed window.
    HWND desktop = Handle(1000);
    HWND foreground = nullptr;
    std::u16string lastText, lastCaption;
    uint32_t lastStyle = 0;

    // The handles are plain numbers used as map keys and are never dereferenced.
    static HWND Handle(uintptr_t n) { return reinterpret_cast<HWND>(n); }

    int MessageBox(HWND, const std::u16string& text, const std::u16string& caption,
                   uint32_t style) override {
        lastText = text;
        lastCaption = caption;
        lastStyle = style;
        // A box with only an OK button would not answer this by default, so a test seeing it knows
        // that the fake was asked.
        return IDCANCEL;
    }
    bool IsWindow(HWND w) override { return windows.count(w) != 0; }
    // IsWindow has to come first: operator[] on the map would add an unknown handle and so turn it
    // into a valid window.
    bool IsChildWindow(HWND w) override { return IsWindow(w) && windows[w].child; }
    HWND GetParent(HWND w) override { return IsWindow(w) ? windows[w].parent : nullptr; }
    HWND GetOwner(HWND w) override { return IsWindow(w) ? windows[w].owner : nullptr; }
    bool IsVisible(HWND w) override { return IsWindow(w) && windows[w].visible; }
    bool IsMinimized(HWND w) override { return IsWindow(w) && windows[w].minimized; }
    // Accepts any handle and records it, so refusing a bad window is left to the code under test.
    bool SetForegroundWindow(HWND w) override {
        foreground = w;
        return true;
    }
    HWND GetDesktopWindow() override { return desktop; }
};

TEST(AppGlobal, FindOwnerWindowAndBringToFront) {
    CTestFolders folders;
    CAppGlobal global(u"Pennloft", u"Pennloft5");
    auto h = CFakeWindows::Handle;
    EXPECT_EQ(global.FindOwnerWindow(h(1)), nullptr) << "no window system: the desktop";
    EXPECT_FALSE(global.BringToFront(h(1)));

    CFakeWindows fake;
    fake.windows = {
        {h(1), {false, nullptr, nullptr, true, false}}, // visible top-level
        {h(2), {true, h(3), nullptr, true, false}},     // child of a child of 1
        {h(3), {true, h(1), nullptr, true, false}},
        {h(4), {false, nullptr, h(1), true, false}},     // owned by 1
        {h(5), {false, nullptr, nullptr, false, false}}, // hidden
        {h(6), {false, nullptr, h(5), true, false}},     // owned by a hidden one
        {h(7), {false, nullptr, nullptr, true, true}},   // minimised
        {h(8), {false, nullptr, h(7), true, false}},     // owned by a minimised one
        {h(9), {true, h(5), nullptr, true, false}},      // child of a hidden one
        {h(10), {true, h(99), nullptr, true, false}},    // child of a vanished window
    };
    global.SetWindowSystem(&fake);
    // Pairs of start window and expected owner. From 2 the way leads over its parent 3 to 1, and 4
    // reaches 1 as its owner. Window 1 has nothing above it, and hidden, minimised or vanished
    // owners do not count, so those give the desktop, 1000. So do the unknown handle 42 and the
    // null handle 0.
    const struct {
        uintptr_t window, owner;
    } cases[] = {{2, 1},    {3, 1},    {4, 1},     {1, 1000},  {6, 1000},
                 {8, 1000}, {9, 1000}, {10, 1000}, {42, 1000}, {0, 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(global.FindOwnerWindow(h(c.window)), h(c.owner)) << c.window;
    }
    EXPECT_TRUE(global.BringToFront(h(4)));
    EXPECT_EQ(fake.foreground, h(4));
    EXPECT_FALSE(global.BringToFront(h(42)));
    // The refused window never reached the fake, which would have recorded 42.
    EXPECT_EQ(fake.foreground, h(4));
    // The fake is declared after global and is destroyed first, so it is taken out while it still
    // exists.
    global.SetWindowSystem(nullptr);
}

TEST(AppGlobal, ShowMessageFormatsTheStringAndAnswersWithTheDefaultButtonWithoutWindows) {
    CTestFolders folders;
    CAppGlobal global(u"Pennloft", u"Pennloft5");
    // No window system is installed yet, so the answer is the default button and nothing is shown.
    EXPECT_EQ(global.ShowMessage(nullptr, 142, MB_OK, 0x80004005u), IDOK);
    // The second button of a yes/no box is No: the style's 0x100 shifted down by 8 gives index 1
    // in that row.
    EXPECT_EQ(global.ShowMessage(nullptr, 139, MB_YESNO | MB_DEFBUTTON2, u"x"), IDNO);

    CFakeWindows fake;
    global.SetWindowSystem(&fake);
    EXPECT_EQ(global.ShowMessage(nullptr, 139, MB_OK, u"conversion failed"), IDCANCEL);
    EXPECT_EQ(fake.lastText,
              u"An error occurred while processing clipped data (conversion failed).");
    EXPECT_EQ(fake.lastCaption, u"Pennloft");
    // MB_USERICON was not passed in; ShowMessage adds it to the caller's style.
    EXPECT_EQ(fake.lastStyle, uint32_t(MB_OK | MB_USERICON));
    global.ShowMessage(nullptr, 142, MB_OK, 0x80004005u);
    // A number argument appears in the text as hexadecimal with its 0x prefix.
    EXPECT_EQ(fake.lastText, u"Unable to create Pennloft object (0x80004005).");
    global.SetWindowSystem(nullptr);

    const struct {
        uint32_t style;
        int button;
    } defaults[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, IDYES}, // no third button: the first
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_ICONERROR, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {0xE, IDOK},
    };
    // The icon bits must not disturb the choice: the abort/retry/ignore style is 0x112, of which 2
    // picks the row and 1 the button. Type 0xE lies beyond the seven rows and is answered like a
    // plain OK box.
    for (const auto& d : defaults) {
        EXPECT_EQ(DefaultMessageBoxButton(d.style), d.button) << std::hex << d.style;
    }
    EXPECT_EQ(LoadAppString(138), u"Pennloft");
    // An id without a string gives empty text.
    EXPECT_EQ(LoadAppString(1), u"");
}

} // namespace
