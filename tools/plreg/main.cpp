// plreg: the administrator's way to read and change the registry hives from a shell, with the
// commands and switches of the usual registry console tool.
//
//   plreg query  KEY [/v NAME | /ve]
//   plreg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] [/f]
//   plreg delete KEY [/v NAME | /ve | /va] [/f]
//
// KEY begins with HKCU, HKLM or their long names. Exit 0 on success, 1 with one "ERROR:" line.
#include "base/Utf8.h"
#include "platform/Heap.h"
#include "platform/LastError.h"
#include "platform/registry/Registry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// ParseKey accepts either name in any letter case; output uses the long one.
struct RootName {
    const char* shortName;
    const char* longName;
    HKEY root;
};

constexpr RootName kRoots[] = {
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
};

// The table serves both directions: TypeText looks up a name for any listed type, while EncodeData
// takes only entries with canAdd set.
struct TypeName {
    const char* name;
    uint32_t type;
    bool canAdd;
};

constexpr TypeName kTypes[] = {
    {"REG_NONE", REG_NONE, false},          {"REG_SZ", REG_SZ, true},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ, true}, {"REG_BINARY", REG_BINARY, false},
    {"REG_DWORD", REG_DWORD, true},
};

// ParseArgs fills this once and the commands only read it. A value without content means no value
// switch was given, which differs from an empty name, the default value. value and allValues are
// never both set after a successful parse.
struct Args {
    std::string command;
    // Stays null until ParseKey recognizes the root, which is how it detects an unknown one.
    HKEY root = nullptr;
    std::string rootName;                // long form, for output
    std::u16string path;                 // below the root
    std::optional<std::u16string> value; // /v NAME, or "" for /ve
    bool allValues = false;              // /va
    std::string type = "REG_SZ";
    // Kept as typed until EncodeData knows the type; without /d that type decides the default.
    std::optional<std::string> data;
    bool force = false;
};

// The one-line reason the command failed; every step returns false after setting it.
thread_local std::string g_error;

// The constant false lets callers write "return Fail(...)" or chain it with ||. main prints the
// text.
bool Fail(std::string text) {
    g_error = std::move(text);
    return false;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The registry's own detail replaces the general text for a missing key or value; with other
// errors it follows in parentheses.
std::string StatusText(LSTATUS status) {
    std::string detail = RegGetErrorDetail();
    if (status == ERROR_FILE_NOT_FOUND && !detail.empty()) {
        return detail; // "the key does not exist" says it better than a file-system text
    }
    std::string text = Utf16ToUtf8(GetErrorText(uint32_t(status)));
    return detail.empty() ? text : text + " (" + detail + ")";
}

// Turns a registry status into the true-or-false form of the other steps and records the reason on
// failure.
bool Check(LSTATUS status) {
    return status == ERROR_SUCCESS || Fail(StatusText(status));
}

// Utf8ToString returning 0 counts as a failure here, so empty text, which is valid, is handled
// without calling it. The what argument names the bad part in the error.
bool FromUtf8(const std::string& text, const char* what, std::u16string& out) {
    out.clear();
    if (!text.empty() && Utf8ToString(text, out) == 0) {
        return Fail(std::string(what) + " is not valid UTF-8");
    }
    return true;
}

// Splits at the first backslash: "HKCU\Software\A" gives the root HKCU and the path "Software\A".
// With no backslash, substr takes the whole text as the root and the path stays empty, meaning the
// root key itself.
bool ParseKey(const std::string& key, Args& args) {
    size_t slash = key.find('\\');
    std::string root = key.substr(0, slash);
    for (const RootName& r : kRoots) {
        if (EqualsNoCase(root, r.shortName) || EqualsNoCase(root, r.longName)) {
            args.root = r.root;
            args.rootName = r.longName;
        }
    }
    if (!args.root) {
        return Fail("the key must begin with HKCU or HKLM (got \"" + root +
                    "\"); quote it, "
                    "since the shell removes unquoted backslashes");
    }
    if (slash != std::string::npos) {
        if (!FromUtf8(key.substr(slash + 1), "the key", args.path)) {
            return false;
        }
        // Trailing backslashes go, so "HKCU\A\" and "HKCU\A" name the same key. It also turns
        // "HKCU\" into an empty path, which Delete relies on to refuse a whole hive.
        while (!args.path.empty() && args.path.back() == u'\\') {
            args.path.pop_back();
        }
    }
    return true;
}

// Expects the command, then the key, then switches in any order, each with / or - and in any
// letter case. When a switch is repeated, the last one counts.
bool ParseArgs(int argc, char** argv, Args& args) {
    if (argc < 3) {
        return Fail("usage: plreg query|add|delete KEY [/v NAME | /ve | /va] [/t TYPE] "
                    "[/d DATA] [/f]");
    }
    args.command = argv[1];
    for (char& c : args.command) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (args.command != "query" && args.command != "add" && args.command != "delete") {
        return Fail("unknown command \"" + std::string(argv[1]) + "\"; use query, add or delete");
    }
    if (!ParseKey(argv[2], args)) {
        return false;
    }
    for (int i = 3; i < argc; ++i) {
        std::string sw = argv[i];
        // Only switches reach this test, because operands are consumed in the branches below. That
        // is why "/d -1" is taken as data and not as a switch.
        if (sw.size() < 2 || (sw[0] != '/' && sw[0] != '-')) {
            return Fail("unexpected argument \"" + sw + "\"");
        }
        sw = sw.substr(1);
        bool takesOperand = EqualsNoCase(sw, "v") || EqualsNoCase(sw, "t") || EqualsNoCase(sw, "d");
        // Checked ahead of the branches, so each argv[++i] below stays within argc.
        if (takesOperand && i + 1 >= argc) {
            return Fail("/" + sw + " needs a value");
        }
        if (EqualsNoCase(sw, "v")) {
            args.value.emplace();
            if (!FromUtf8(argv[++i], "the value name", *args.value)) {
                return false;
            }
        } else if (EqualsNoCase(sw, "ve")) {
            args.value = u"";
        } else if (EqualsNoCase(sw, "va") && args.command == "delete") {
            args.allValues = true;
        } else if (EqualsNoCase(sw, "t") && args.command == "add") {
            args.type = argv[++i];
        } else if (EqualsNoCase(sw, "d") && args.command == "add") {
            args.data = argv[++i];
        } else if (EqualsNoCase(sw, "f") && args.command != "query") {
            args.force = true;
        } else {
            // A known switch used with the wrong command also lands here, since the branches test
            // the command too: "query KEY /f" is refused.
            return Fail("the switch /" + sw + " does not belong to " + args.command);
        }
    }
    if (args.allValues && args.value) {
        return Fail("/va cannot be combined with /v or /ve");
    }
    return true;
}

// Asks on the terminal; anything but yes (or no terminal at all) cancels.
bool Confirm(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) ||
        (!EqualsNoCase(answer, "y") && !EqualsNoCase(answer, "yes"))) {
        return Fail("the operation was cancelled; use /f to skip the question");
    }
    return true;
}

// The result points either into the table or into buf, so it must not outlive buf. A type outside
// the table is shown by number: 11 becomes "REG_0xB".
const char* TypeText(uint32_t type, char* buf, size_t size) {
    for (const TypeName& t : kTypes) {
        if (t.type == type) {
            return t.name;
        }
    }
    std::snprintf(buf, size, "REG_0x%X", unsigned(type));
    return buf;
}

// Strings are stored as UTF-16 with the low byte first, so the bytes 41 00 become "A". Data whose
// size doesn't fit its type falls through to the hex form, so damaged values can still be shown.
std::string DataText(uint32_t type, const std::vector<uint8_t>& data) {
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0) {
        std::u16string text;
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
        }
        // Cuts at the first terminator. Without one, find returns npos and the whole text is kept.
        return Utf16ToUtf8(text.substr(0, text.find(u'\0')));
    }
    char buf[16];
    if (type == REG_DWORD && data.size() == 4) {
        // The top byte is made unsigned before the shift, because a promoted int would move its
        // high bit into the sign. The bytes 01 00 00 00 give 0x1.
        uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
        std::snprintf(buf, sizeof buf, "0x%x", unsigned(v));
        return buf;
    }
    std::string hex;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return hex;
}

void PrintValue(const std::u16string& name, uint32_t type, const std::vector<uint8_t>& data) {
    // Large enough for the longest generated name, "REG_0xFFFFFFFF", with its terminator.
    char buf[24];
    std::cout << "    " << (name.empty() ? "(Default)" : Utf16ToUtf8(name)) << "    "
              << TypeText(type, buf, sizeof buf) << "    " << DataText(type, data) << "\n";
}

// The path is passed apart from args because Query also names subkeys with it. An empty path gives
// the root name without a backslash.
std::string FullName(const Args& args, const std::u16string& path) {
    return args.rootName + (path.empty() ? "" : "\\" + Utf16ToUtf8(path));
}

// On success the caller owns key and must close it; on failure there is nothing to close.
bool OpenKey(const Args& args, uint32_t access, HKEY& key) {
    key = nullptr;
    return Check(RegOpenKeyEx(args.root, args.path.c_str(), 0, access, &key));
}

// With a value name it prints that value alone. Otherwise it prints the key's values and then the
// names of its direct subkeys, without descending into them.
bool Query(const Args& args) {
    HKEY key = nullptr;
    if (!OpenKey(args, KEY_READ, key)) {
        return false;
    }
    if (args.value) {
        uint32_t type = 0, size = 0;
        // The first call passes no buffer and only learns the size; the second fills a buffer of
        // that size.
        LSTATUS status = RegQueryValueEx(key, args.value->c_str(), &type, nullptr, &size);
        std::vector<uint8_t> data(size);
        if (status == ERROR_SUCCESS) {
            status = RegQueryValueEx(key, args.value->c_str(), &type, data.data(), &size);
        }
        // Closed before the status is checked, so a failed lookup releases the key too.
        RegCloseKey(key);
        if (!Check(status)) {
            return false;
        }
        data.resize(size);
        std::cout << "\n" << FullName(args, args.path) << "\n";
        PrintValue(*args.value, type, data);
        return true;
    }
    std::cout << "\n" << FullName(args, args.path) << "\n";
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; RegEnumValue(key, i, name, &type, &data) == ERROR_SUCCESS; ++i) {
        PrintValue(name, type, data);
    }
    for (uint32_t i = 0; RegEnumKeyEx(key, i, name) == ERROR_SUCCESS; ++i) {
        // Under a root the name stands alone, since joining it to an empty path would print two
        // backslashes.
        std::cout << "\n"
                  << FullName(args, args.path.empty() ? name : args.path + u"\\" + name) << "\n";
    }
    RegCloseKey(key);
    return true;
}

// Finds the type and turns the text of /d into the bytes to store, without touching the registry.
// REG_BINARY is in the table but can't be added, so it gets the same error as an unknown name.
bool EncodeData(const Args& args, uint32_t& type, std::vector<uint8_t>& bytes) {
    const TypeName* found = nullptr;
    for (const TypeName& t : kTypes) {
        if (EqualsNoCase(args.type, t.name) && t.canAdd) {
            found = &t;
        }
    }
    if (!found) {
        return Fail("the type must be REG_SZ, REG_EXPAND_SZ or REG_DWORD (got \"" + args.type +
                    "\")");
    }
    type = found->type;
    // Without /d, a REG_DWORD becomes 0 and a string becomes empty.
    std::string data = args.data.value_or(type == REG_DWORD ? "0" : "");
    if (type == REG_DWORD) {
        // strtoull sets errno on overflow but never clears it, so an older error would look like a
        // bad number.
        errno = 0;
        char* end = nullptr;
        // Base 16 needs a digit after the prefix: "0x10" is 16, while a bare "0x" is read as
        // decimal, stops at the x and is refused. Leading zeros don't mean octal, so "010" is 10.
        bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
        unsigned long long v = std::strtoull(data.c_str(), &end, hex ? 16 : 10);
        // The signs are refused by hand because strtoull accepts them and wraps "-1" to a huge
        // value. *end catches trailing text, errno a number beyond 64 bits, and the last test one
        // beyond 32, such as 4294967296.
        if (data.empty() || data[0] == '-' || data[0] == '+' || *end || errno || v > UINT32_MAX) {
            return Fail("REG_DWORD data must be a number from 0 to 4294967295 (or 0x...)");
        }
        bytes = RegDwordBytes(uint32_t(v));
        return true;
    }
    std::u16string text;
    if (!FromUtf8(data, "the data", text)) {
        return false;
    }
    bytes = RegStringBytes(text);
    return true;
}

std::string ValueLabel(const std::u16string& name) {
    return name.empty() ? "(Default)" : Utf16ToUtf8(name);
}

// Without /v or /ve it only makes sure the key exists. The key is created before the overwrite
// question, and a refusal there leaves the value as it was.
bool Add(const Args& args) {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> bytes;
    if (!EncodeData(args, type, bytes)) { // refuse bad data before any change
        return false;
    }
    HKEY key = nullptr;
    if (!Check(RegCreateKeyEx(args.root, args.path.c_str(), 0, KEY_ALL_ACCESS, &key))) {
        return false;
    }
    bool ok = true;
    if (args.value) {
        uint32_t size = 0;
        // Only the status matters here: success means the value exists. With /f the lookup is
        // skipped.
        if (!args.force &&
            RegQueryValueEx(key, args.value->c_str(), nullptr, nullptr, &size) == ERROR_SUCCESS) {
            ok = Confirm("Value " + ValueLabel(*args.value) + " exists, overwrite");
        }
        // A refused question skips the write but still reaches RegCloseKey.
        ok = ok && Check(RegSetValueEx(key, args.value->c_str(), type, bytes.data(),
                                       uint32_t(bytes.size())));
    }
    RegCloseKey(key);
    return ok;
}

// Removes one value, all values of a key, or the key with everything below it. /f skips the
// question in each case, but not the check for a whole hive.
bool Delete(const Args& args) {
    if (args.value || args.allValues) {
        HKEY key = nullptr;
        if (!OpenKey(args, KEY_ALL_ACCESS, key)) {
            return false;
        }
        bool ok;
        if (args.value) {
            ok = (args.force || Confirm("Delete the registry value " + ValueLabel(*args.value))) &&
                 Check(RegDeleteValue(key, args.value->c_str()));
        } else {
            ok = args.force ||
                 Confirm("Delete all values under the registry key " + FullName(args, args.path));
            std::u16string name;
            // The index stays 0 because each deletion moves the remaining values down. With values
            // a, b and c, going on to index 1 after deleting a would skip b. A failed deletion
            // clears ok, which keeps the loop from retrying the same value forever.
            while (ok && RegEnumValue(key, 0, name, nullptr, nullptr) == ERROR_SUCCESS) {
                ok = Check(RegDeleteValue(key, name.c_str()));
            }
        }
        RegCloseKey(key);
        return ok;
    }
    if (args.path.empty()) {
        return Fail("a whole hive cannot be deleted; name a key below it");
    }
    HKEY key = nullptr;
    if (!OpenKey(args, KEY_READ, key)) { // a missing key fails before the question
        return false;
    }
    // The key was opened only to see that it exists; RegDeleteTree works from the root and the
    // path.
    RegCloseKey(key);
    return (args.force ||
            Confirm("Permanently delete the registry key " + FullName(args, args.path))) &&
           Check(RegDeleteTree(args.root, args.path.c_str()));
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedHeap();
    Args args;
    bool ok = ParseArgs(argc, argv, args);
    if (ok && args.command == "query") {
        ok = Query(args);
    } else if (ok) {
        ok = args.command == "add" ? Add(args) : Delete(args);
        if (ok) {
            std::cout << "The operation completed successfully.\n";
        }
    }
    if (!ok) {
        // Puts an unanswered question or partial output ahead of the error line when both streams
        // go to the same place.
        std::cout << std::flush;
        std::cerr << "ERROR: " << g_error << "\n";
        return 1;
    }
    return 0;
}
