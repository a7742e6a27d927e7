// One registry hive held in memory: its keys and typed values, read from and written to the
// text form that registry exports use, so a person can read and edit the file.
#pragma once

#include <cstddef>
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

// A key names only its last component and its parent, so a deep key costs no more than its
// own line of the file (a full path per key would grow with the square of the depth).
struct RegKey {
    std::u16string name;    // its own component; "" for the root
    size_t parent = SIZE_MAX; // index of the parent key in Keys(); SIZE_MAX for the root
    std::vector<RegValue> values;
};

// Keys and value names compare without regard to ASCII case; a key keeps the spelling it was
// first created with.
class CRegHive {
public:
    // rootName is the section prefix of every key in the file ("HKEY_CURRENT_USER").
    explicit CRegHive(std::u16string rootName);

    // Keys deeper than this are refused: no settings file needs them, and every read of a
    // deeper one would cost more than the file is worth.
    static constexpr size_t kMaxDepth = 512;

    // Replaces the contents with the parsed text, in time linear in its length. Empty text is
    // an empty hive. On failure the hive is left empty and error says which line is wrong and
    // why (also for a key deeper than kMaxDepth or a name with a control character); false.
    bool Parse(std::string_view utf8, std::string& error);
    // The whole hive as UTF-8 text in the export format, parents before their subkeys; a key
    // without values that has subkeys is implied by them and not written. Parse of it gives
    // the same hive. False when a name cannot be written as text (out is then unspecified).
    bool Serialize(std::string& out) const;
    std::string Serialize() const;

    // The key, or null when it does not exist.
    RegKey* FindKey(std::u16string_view path);
    const RegKey* FindKey(std::u16string_view path) const;
    // The key, created with every missing parent; created tells whether the key itself was new.
    // The path must be valid (IsValidPath). References to keys last until the next change.
    RegKey& CreateKey(std::u16string_view path, bool* created = nullptr);
    // The key's path from the root, components joined by "\"; "" for the root.
    std::u16string PathOf(const RegKey& key) const;
    // Removes the key with all its subkeys; false when it did not exist. The root stays but
    // loses its values and subkeys.
    bool DeleteTree(std::u16string_view path);
    // Removes every subkey of the key and its values; false when the key does not exist.
    bool ClearKey(std::u16string_view path);
    // Names of the key's direct subkeys in file order; empty when there are none.
    std::vector<std::u16string> SubKeyNames(std::u16string_view path) const;

    // The value of the key, or null.
    static RegValue* FindValue(RegKey& key, std::u16string_view name);
    // Sets a value, replacing one of the same name (keeping that name's spelling).
    static void SetValue(RegKey& key, std::u16string_view name, uint32_t type, const uint8_t* data,
                         size_t size);
    // Removes a value; false when it did not exist.
    static bool DeleteValue(RegKey& key, std::u16string_view name);

    // True when the key path is well formed: no empty component, no leading or trailing "\",
    // no control character, at most kMaxDepth components.
    static bool IsValidPath(std::u16string_view path);
    // True when a value name can be written to the file: valid UTF-16, no control characters.
    static bool IsValidName(std::u16string_view name);
    static bool NamesEqual(std::u16string_view a, std::u16string_view b);

    const std::u16string& RootName() const { return m_rootName; }
    const std::vector<RegKey>& Keys() const { return m_keys; }

private:
    // Index of the key's child of that name, or SIZE_MAX.
    size_t FindChild(size_t parent, std::u16string_view name) const;
    size_t FindIndex(std::u16string_view path) const;
    // Keeps the keys for which keep[i] is true, with parents and the lookup renumbered.
    void Compact(const std::vector<bool>& keep);
    void Reset();

public:
    // Positions of named entries (keys among their siblings, values within their key) by owner
    // and name compared without regard to ASCII case, with neither a node nor a copy of the
    // name per entry: open addressing over positions, names compared where they are stored.
    // nameOf(owner, position) gives the stored name of an entry.
    class CFoldedIndex {
    public:
        void Clear() {
            m_slots.clear();
            m_count = 0;
        }
        template <class NameOf>
        size_t Find(size_t owner, std::u16string_view name, NameOf nameOf) const {
            if (m_slots.empty()) {
                return SIZE_MAX;
            }
            const uint32_t hash = Hash(owner, name);
            const size_t mask = m_slots.size() - 1;
            for (size_t at = hash & mask;; at = (at + 1) & mask) {
                const Slot& slot = m_slots[at];
                if (slot.position == kEmpty) {
                    return SIZE_MAX;
                }
                if (slot.hash == hash && slot.owner == owner &&
                    NamesEqual(nameOf(slot.owner, slot.position), name)) {
                    return slot.position;
                }
            }
        }
        // Adds an entry the index does not have yet.
        void Add(size_t owner, std::u16string_view name, size_t position);

    private:
        static constexpr uint32_t kEmpty = UINT32_MAX;
        struct Slot {
            uint32_t owner;
            uint32_t position = kEmpty;
            uint32_t hash;
        };
        static uint32_t Hash(size_t owner, std::u16string_view name);
        void Insert(const Slot& slot);

        std::vector<Slot> m_slots; // a power of two of them, at most half full
        size_t m_count = 0;
    };

private:
    std::u16string_view ChildNameOf(size_t, size_t position) const {
        return m_keys[position].name;
    }

    std::u16string m_rootName;
    std::vector<RegKey> m_keys; // creation order, parents first; the root is always the first
    CFoldedIndex m_children; // the keys by parent and name
};

namespace detail {
// Strict UTF-8 <-> UTF-16 for hive text (the platform layer sits below the text helpers).
// Both return false on invalid input: a bad sequence or a lone surrogate.
bool RegUtf8ToUtf16(std::string_view in, std::u16string& out);
bool RegUtf16ToUtf8(std::u16string_view in, std::string& out);
} // namespace detail
