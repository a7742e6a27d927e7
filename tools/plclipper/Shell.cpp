// The language module and the autostart entry.
#include "Shell.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "app/AppStrings.h"
#include "base/Utf8.h"
#include "platform/Folders.h"
#include "platform/LastError.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Chooses the user-interface language, loads the shared library with its strings when the
// program's own will not do, and writes the desktop entry that starts the service with the
// session. A locale from the environment, or the language setting, passes from ChooseLanguage to
// LoadLanguageModule, which checks it before it becomes part of a file path. The string table
// comes from inside the loaded library, so UnloadLanguageModule withdraws the table before it
// closes the handle. PutAutostartEntry uses none of this: a flag in the application settings is
// what keeps it from repeating its work.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? char16_t(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Without a slash, find_last_of gives npos and the added 1 wraps to 0, so the whole path is the
// name. Only the last extension goes, and a leading dot is not taken for one: "clipper.bin" gives
// "clipper", ".hidden" stays.
std::string BaseNameWithoutExtension(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

std::u16string LocaleToLanguage(std::string_view locale) {
    // Cutting before the comparison makes "C.UTF-8" count as "C". With neither sign present the
    // position is npos and the whole locale is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    std::u16string language;
    for (char c : locale) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == '_' || c == '-') {
            language += u'-';
        } else if (plain) {
            language += char16_t(c);
        } else {
            return {}; // a module name is built from it: nothing else may get in
        }
    }
    return language;
}

bool IsBuiltInLanguage(std::u16string_view language) {
    return language.empty() || EqualsNoCase(language, u"English") ||
           EqualsNoCase(language, u"en-US");
}

std::u16string ChooseLanguage() {
    std::u16string language;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable with a value decides, even if it yields no language: LC_ALL=C with
        // LANG=de_DE.UTF-8 ends as "en-US".
        if (value != nullptr && *value != '\0') {
            language = LocaleToLanguage(value);
            break;
        }
    }
    if (IsBuiltInLanguage(language)) {
        language = u"en-US";
    }
    g_AppGlobal.GetApplicationLanguage(language);
    return language;
}

std::string LanguageModulePath(const std::string& exePath, std::u16string_view language) {
    std::string folder = exePath.substr(0, exePath.find_last_of('/'));
    return folder + "/Intl/" + BaseNameWithoutExtension(exePath) + "." +
           Utf16ToUtf8(language) + ".so";
}

void* LoadLanguageModule() {
    std::u16string language = ChooseLanguage();
    // A language from the settings has not been through LocaleToLanguage, so it must come out of
    // it unchanged before it may become part of a path. "de-DE" does; "de_DE" turns into "de-DE"
    // and is refused.
    if (IsBuiltInLanguage(language) || LocaleToLanguage(Utf16ToUtf8(language)) != language) {
        return nullptr;
    }
    std::string path = LanguageModulePath(GetModulePath(), language);
    // RTLD_NOW makes a module with unresolved symbols fail here, not at a later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return nullptr;
    }
    auto table = reinterpret_cast<PlStringTableFn>(dlsym(module, kPlStringTableSymbol));
    size_t count = 0;
    const AppStringDef* strings = table ? table(&count) : nullptr;
    // A module without a usable table is closed at once, so a returned handle means that its table
    // is in use.
    if (strings == nullptr || count == 0) {
        dlclose(module);
        return nullptr;
    }
    SetAppStringModule(strings, count);
    return module;
}

void UnloadLanguageModule(void* module) {
    if (module != nullptr) {
        SetAppStringModule(nullptr, 0);
        dlclose(module);
    }
}

std::string AutostartEntryText(const std::string& exePath) {
    // The Exec key quotes its argument; inside quotes ", `, $ and \ are escaped.
    std::string quoted = "\"";
    // Two levels of escaping follow each other: a $ in the path becomes \$ here and \\$ in the
    // second loop, while a single backslash ends up as four.
    for (char c : exePath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string exec;
    for (char c : quoted) {
        exec += c;
        if (c == '\\') {
            exec += '\\'; // the desktop-entry string level escapes the backslash once more
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pennloft Clipper\n"
           "Comment=Turns web clips into Pennloft notes\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void PutAutostartEntry() {
    if (g_AppGlobal.IsShortcutCreated()) {
        return;
    }
    std::string configHome = GetConfigHome();
    std::string folder = configHome.empty() ? std::string() : configHome + "/autostart";
    // mkdir makes one level at a time, so the parent comes first; a folder that already exists is
    // fine.
    if (folder.empty() || (mkdir(configHome.c_str(), 0700) != 0 && errno != EEXIST) ||
        (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        g_AppLog.Log(u"Unable to get path to Startup folder: %s\n",
                     g_AppLog.FormatError(folder.empty() ? ERROR_PATH_NOT_FOUND
                                                         : SetLastErrorFromErrno())
                         .c_str());
    } else {
        std::string old = folder + "/Pennloft Clipper.desktop";
        struct stat info;
        // lstat does not follow links, so only a regular file is deleted; a link of that name
        // stays.
        if (lstat(old.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            g_AppLog.Log(u"Found old shortcut: deleting.\n");
            unlink(old.c_str());
        }
    }
    // Only an empty folder ends the attempt here, as the entry's path would then start at the
    // root. After a failed mkdir the open below decides.
    if (folder.empty()) {
        return;
    }
    std::string exePath = GetModulePath();
    std::string entry = folder + "/" + BaseNameWithoutExtension(exePath) + ".desktop";
    struct stat info;
    // lstat also finds a dangling link, which would make the O_EXCL open below fail.
    if (lstat(entry.c_str(), &info) == 0) {
        g_AppLog.Log(u"Shortcut already exists: replacing.\n");
        if (unlink(entry.c_str()) != 0) {
            g_AppLog.Log(u"Error deletig existing shortcut.\n");
            return;
        }
    }
    std::string text = AutostartEntryText(exePath);
    int fd = open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) {
        // close comes first in the expression so that it runs even after a failed write; its own
        // failure counts too.
        written = close(fd) == 0 && written;
    }
    if (written) {
        // Recorded only after a complete write, so a failed attempt is repeated at the next start.
        g_AppGlobal.SetShortcutCreated();
    } else {
        g_AppLog.Log(u"Error creating shortcut.\n");
    }
}
