// One registry key of settings (Software\<company>\<product> under the current user) and the
// typed reads and writes of its values and of values in its subkeys.
#pragma once

#include <cstdint>
#include <string>

class CSettingsKey {
public:
    CSettingsKey(const char16_t* company, const char16_t* product);

    // Creates the key if it is missing; false when it cannot be opened or created.
    bool Create() const;

    // Each call opens the key (with "\" and subKey appended when subKey is non-null), creating
    // every missing key on the way, and closes it again. A key that cannot be opened makes the
    // read return false and leaves the caller's value alone.

    // Reads a REG_DWORD; a value of another type counts as missing. Missing: value keeps its
    // default, which is written when create is set; returns false.
    bool GetDWORD(uint32_t& value, const char16_t* name, const char16_t* subKey = nullptr,
                  bool create = false) const;
    // Writes a REG_DWORD; with onlyIfChanged nothing is written when it already holds value.
    bool SetDWORD(uint32_t value, const char16_t* name, const char16_t* subKey = nullptr,
                  bool onlyIfChanged = false) const;
    // Reads a REG_SZ or REG_EXPAND_SZ (references not expanded), cut at its first NUL; other
    // types count as missing. Missing: value keeps its default, written as REG_SZ when create is
    // set; returns false.
    bool GetString(std::u16string& value, const char16_t* name, const char16_t* subKey = nullptr,
                   bool create = false) const;
    // Writes a REG_SZ; with onlyIfChanged nothing is written when it already holds value.
    bool SetString(const std::u16string& value, const char16_t* name,
                   const char16_t* subKey = nullptr, bool onlyIfChanged = false) const;

    const std::u16string& KeyPath() const { return m_keyPath; }

private:
    std::u16string m_keyPath;
};
