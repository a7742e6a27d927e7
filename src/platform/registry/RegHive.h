// One registry hive held in memory: its keys and typed values, read from and written to the
// text form that registry exports use, so a person can read and edit the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Value types the hive knows by name; any other type number is kept as raw bytes.
enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
};

struct RegValue {
    std::u16string name; // empty for the key's default value ("@" in the file)
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data; // as the registry stores it: strings UTF-16LE with their NUL
};

struct RegKey {
    std::u16string path; // relative to the hive's root, components joined by "\"; "" = root
    std::vector<RegValue> values;
};

// Keys and value names compare without regard to ASCII case; a key keeps the spelling it was
// first created with.
class CRegHive {
public:
    // rootName is the section prefix of every key in the file ("HKEY_CURRENT_USER").
    explicit CRegHive(std::u16string rootName);

    // Replaces the contents with the parsed text. Empty text is an empty hive. On failure the
    // hive is left empty and error says which line is wrong and why; returns false.
    bool Parse(std::string_view utf8, std::string& error);
    // The whole hive as UTF-8 text in the export format; Parse of it gives the same hive.
    std::string Serialize() const;

    // The key, or null when it does not exist.
    RegKey* FindKey(std::u16string_view path);
    const RegKey* FindKey(std::u16string_view path) const;
    // The key, created with every missing parent; created tells whether the key itself was new.
    RegKey& CreateKey(std::u16string_view path, bool* created = nullptr);
    // Removes the key with all its subkeys; false when it did not exist. The root stays but
    // loses its values and subkeys.
    bool DeleteTree(std::u16string_view path);
    // Names of the key's direct subkeys in file order; empty when there are none.
    std::vector<std::u16string> SubKeyNames(std::u16string_view path) const;

    // The value of the key, or null.
    static RegValue* FindValue(RegKey& key, std::u16string_view name);
    // Sets a value, replacing one of the same name (keeping that name's spelling).
    static void SetValue(RegKey& key, std::u16string_view name, uint32_t type, const uint8_t* data,
                         size_t size);
    // Removes a value; false when it did not exist.
    static bool DeleteValue(RegKey& key, std::u16string_view name);

    // True when the key path is well formed: no empty component, no leading or trailing "\".
    static bool IsValidPath(std::u16string_view path);
    // True when a value name can be written to the file: valid UTF-16, no control characters.
    static bool IsValidName(std::u16string_view name);
    static bool NamesEqual(std::u16string_view a, std::u16string_view b);

    const std::u16string& RootName() const { return m_rootName; }
    const std::vector<RegKey>& Keys() const { return m_keys; }

private:
    std::u16string m_rootName;
    std::vector<RegKey> m_keys; // file order; the root key (path "") is always the first
};

namespace detail {
// Strict UTF-8 <-> UTF-16 for hive text (the platform layer sits below the text helpers).
// Both return false on invalid input: a bad sequence or a lone surrogate.
bool RegUtf8ToUtf16(std::string_view in, std::u16string& out);
bool RegUtf16ToUtf8(std::u16string_view in, std::string& out);
} // namespace detail
