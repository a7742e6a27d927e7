// Typed access to the settings key; every call opens and closes its own registry handle.
#include "app/SettingsKey.h"

#include "app/AppLog.h"
#include "base/Utf8.h"
#include "platform/registry/Registry.h"

#include <cstdio>
#include <vector>

namespace {

// Every public call of CSettingsKey builds a short-lived CKeyHandle, which opens or creates the
// key and closes it again when the call returns. Reads go through Query, which fetches the raw
// type and bytes, and then through AsDword or AsString, which reject a wrong type. Writes encode
// the value and hand it to Set. Only the path is kept between calls, so a change made by another
// process is seen by the next read.
constexpr uint32_t kAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// A registry failure other than a missing value is worth one line: a hive edited into nonsense
// otherwise turns every setting into its default without a word. Before the log exists (its
// own folder is a setting) the line goes to standard error.
void Report(const char* what, const char16_t* name, LSTATUS status) {
    std::u16string detail = Utf8ToUtf16(RegGetErrorDetail());
    if (detail::IsAppLogReady()) {
        // In this UTF-16 format %S takes the narrow text and %s the char16_t ones. The name is
        // null when the call came from Create, hence the empty fallback.
        g_AppLog.Log(u"Settings: cannot %S \"%s\": %s %s", what, name ? name : u"",
                     g_AppLog.FormatError(uint32_t(status)).c_str(), detail.c_str());
    } else {
        std::fprintf(stderr, "Settings: cannot %s \"%s\": error %d %s\n", what,
                     Utf16ToUtf8(name ? name : u"").c_str(), int(status),
                     RegGetErrorDetail().c_str());
    }
}

// The settings key or one of its subkeys, open for the length of one call.
class CKeyHandle {
public:
    // A null or empty subKey stays on the product key itself; otherwise
    // "Software\Pennloft\Pennloft5" and "PlClipper" give "Software\Pennloft\Pennloft5\PlClipper".
    CKeyHandle(const std::u16string& keyPath, const char16_t* subKey, const char16_t* name) {
        std::u16string path = keyPath;
        if (subKey && *subKey) {
            path += u"\\";
            path += subKey;
        }
        // This creates what is missing, so even a plain read leaves the key behind, though not the
        // value.
        LSTATUS status = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_NON_VOLATILE,
                                        kAccess, &m_key);
        if (status != ERROR_SUCCESS) {
            // The destructor and operator bool both go by null, so a failed open must not leave
            // anything else here.
            m_key = nullptr;
            Report("open the key of", name, status);
        }
    }
    ~CKeyHandle() {
        if (m_key) {
            RegCloseKey(m_key);
        }
    }
    // A copy would close the same handle a second time.
    CKeyHandle(const CKeyHandle&) = delete;
    CKeyHandle& operator=(const CKeyHandle&) = delete;

    explicit operator bool() const { return m_key != nullptr; }

    // The value's type and bytes; false when it is missing or cannot be read.
    bool Query(const char16_t* name, uint32_t& type, std::vector<uint8_t>& data) const {
        // Another process may grow the value between asking its size and reading it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The size is asked anew on each attempt, because the last failed read was made with
            // an outdated one.
            uint32_t size = 0;
            LSTATUS status = RegQueryValueEx(m_key, name, &type, nullptr, &size);
            if (status == ERROR_SUCCESS) {
                data.resize(size);
                status = RegQueryValueEx(m_key, name, &type, data.data(), &size);
                if (status == ERROR_SUCCESS) {
                    // The value may have shrunk since its size was asked; this drops the bytes
                    // that were not filled.
                    data.resize(size);
                    return true;
                }
            }
            // Only a value that outgrew the buffer is worth another attempt; other failures end
            // the read here.
            if (status != ERROR_MORE_DATA) {
                // A missing value is the normal case of a setting left at its default, so it is
                // not reported.
                if (status != ERROR_FILE_NOT_FOUND) {
                    Report("read", name, status);
                }
                return false;
            }
        }
        // Reached when the value outgrew its buffer three times running; callers then treat it as
        // missing.
        return false;
    }

    bool Set(const char16_t* name, uint32_t type, const uint8_t* data, uint32_t size) const {
        LSTATUS status = RegSetValueEx(m_key, name, type, data, size);
        if (status != ERROR_SUCCESS) {
            Report("write", name, status);
        }
        return status == ERROR_SUCCESS;
    }

private:
    HKEY m_key = nullptr;
};

// Writes value only on success, which lets GetDWORD pass the caller's variable straight in and
// keep its default otherwise.
bool AsDword(uint32_t type, const std::vector<uint8_t>& data, uint32_t& value) {
    if (type != REG_DWORD || data.size() != 4) {
        return false;
    }
    // The lowest byte comes first: 05 01 00 00 gives 5 + 256 = 261. The top byte is widened to
    // unsigned before the shift, since 0x80 or more would not fit a signed int.
    value = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
    return true;
}

bool AsString(uint32_t type, const std::vector<uint8_t>& data, std::u16string& value) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return false;
    }
    value.clear();
    // Takes two bytes per character, low byte first, and ignores an odd last byte. Data without a
    // terminating NUL simply ends with its last full pair.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0) {
            break;
        }
        value.push_back(c);
    }
    return true;
}

} // namespace

CSettingsKey::CSettingsKey(const char16_t* company, const char16_t* product)
    : m_keyPath(std::u16string(u"Software\\") + company + u"\\" + product) {}

bool CSettingsKey::Create() const {
    return bool(CKeyHandle(m_keyPath, nullptr, nullptr));
}

bool CSettingsKey::GetDWORD(uint32_t& value, const char16_t* name, const char16_t* subKey,
                            bool create) const {
    CKeyHandle key(m_keyPath, subKey, name);
    if (!key) {
        return false;
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // A value of the wrong type takes the same way as a missing one, so with create set it is
    // replaced by the default.
    if (key.Query(name, type, data) && AsDword(type, data, value)) {
        return true;
    }
    if (create) {
        std::vector<uint8_t> bytes = RegDwordBytes(value);
        key.Set(name, REG_DWORD, bytes.data(), 4);
    }
    // False even when the default was just written: the result tells whether the value was found,
    // not whether the write worked.
    return false;
}

bool CSettingsKey::SetDWORD(uint32_t value, const char16_t* name, const char16_t* subKey,
                            bool onlyIfChanged) const {
    CKeyHandle key(m_keyPath, subKey, name);
    if (!key) {
        return false;
    }
    uint32_t type = 0, current = 0;
    std::vector<uint8_t> data;
    // A value of another type never counts as equal, so it is rewritten as REG_DWORD.
    if (onlyIfChanged && key.Query(name, type, data) && AsDword(type, data, current) &&
        current == value) {
        return true;
    }
    std::vector<uint8_t> bytes = RegDwordBytes(value);
    return key.Set(name, REG_DWORD, bytes.data(), 4);
}

bool CSettingsKey::GetString(std::u16string& value, const char16_t* name, const char16_t* subKey,
                             bool create) const {
    CKeyHandle key(m_keyPath, subKey, name);
    if (!key) {
        return false;
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    std::u16string text;
    // Decoded into a local because AsString clears its target; the caller's default survives until
    // the read has succeeded.
    if (key.Query(name, type, data) && AsString(type, data, text)) {
        value = std::move(text);
        return true;
    }
    if (create) {
        std::vector<uint8_t> bytes = RegStringBytes(value);
        key.Set(name, REG_SZ, bytes.data(), uint32_t(bytes.size()));
    }
    return false;
}

bool CSettingsKey::SetString(const std::u16string& value, const char16_t* name,
                             const char16_t* subKey, bool onlyIfChanged) const {
    CKeyHandle key(m_keyPath, subKey, name);
    if (!key) {
        return false;
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    std::u16string current;
    // Compares the decoded text only, so a REG_EXPAND_SZ value with the same text counts as
    // unchanged and keeps its type.
    if (onlyIfChanged && key.Query(name, type, data) && AsString(type, data, current) &&
        current == value) {
        return true;
    }
    std::vector<uint8_t> bytes = RegStringBytes(value);
    return key.Set(name, REG_SZ, bytes.data(), uint32_t(bytes.size()));
}
