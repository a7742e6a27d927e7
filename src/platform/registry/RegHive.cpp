// Registry hive in memory, with the parser and writer of its export-style text form.
#include "platform/registry/RegHive.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Parse compares the first line that is neither blank nor a comment with this text exactly, after
// trimming, and Serialize writes it back as the first line.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Only A to Z are folded, so names that differ in the case of other letters are different names.
// Hash and NamesEqual must share this fold, or equal names would land on different hashes.
char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimRight(std::string_view s) {
    // SplitLines cuts at '\n' only, so the '\r' of a CRLF file is still on the line and is dropped
    // here.
    while (!s.empty() && (IsSpace(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parses 1..maxDigits hex digits that make up the whole of text.
bool ParseHexNumber(std::string_view text, size_t maxDigits, uint32_t& out) {
    // The length limit keeps the shift below from pushing digits out: eight digits exactly fill 32
    // bits. out is written only on success.
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    uint32_t v = 0;
    for (char c : text) {
        int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        v = (v << 4) | uint32_t(d);
    }
    out = v;
    return true;
}

// Low byte first, as registry strings are stored: "A" with its NUL becomes 41 00 00 00.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool withNul) {
    std::vector<uint8_t> out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    if (withNul) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// A quoted string starting at s[0] == '"' with the escapes \\ and \" that exports use. On
// success text holds the UTF-8 contents and rest what follows the closing quote.
bool ParseQuoted(std::string_view s, std::string& text, std::string_view& rest,
                 std::string& error) {
    text.clear();
    // Starts after the opening quote. Going byte by byte works for UTF-8, because every byte of a
    // multi-byte character is 0x80 or above and cannot look like a quote or backslash.
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
                // The increment consumes the escaped character as well, so an escaped quote does
                // not end the string.
                text.push_back(s[++i]);
                continue;
            }
            error = "a backslash inside quotes must be written \\\\ (or \\\" for a quote)";
            return false;
        }
        text.push_back(c);
    }
    error = "missing closing quote";
    return false;
}

// The inverse of ParseQuoted. It has no escape for line breaks, so the text must have passed
// NameToUtf8 first, as it has at both calls in Serialize.
void AppendQuoted(std::string& out, std::string_view utf8) {
    out.push_back('"');
    for (char c : utf8) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// The UTF-8 form of a name or key path for the file; false when it cannot be written as text.
bool NameToUtf8(std::u16string_view name, std::string& out) {
    for (char16_t c : name) {
        // The file format is read line by line, so a line break inside a name would cut its entry
        // in two when read back.
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return detail::RegUtf16ToUtf8(name, out);
}

// A REG_SZ that is plain text (one terminating NUL, none inside, no control characters) is
// written in quotes; anything else keeps its exact bytes as hex(1).
bool StringValueAsText(const std::vector<uint8_t>& data, std::string& utf8) {
    // The data must be whole 16-bit units ending in a zero unit. Parse adds exactly one terminator
    // to quoted text, so data without one, or of odd length, would come back changed.
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0) {
        return false;
    }
    std::u16string text;
    // Stops before the terminator: for 41 00 00 00 only i = 0 runs and gives "A". A NUL further
    // inside is copied and then refused by NameToUtf8 as a control character.
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    }
    return NameToUtf8(text, utf8);
}

void AppendHex(std::string& out, std::string_view prefix, const std::vector<uint8_t>& data) {
    // Wrapped like an export: lines under 80 columns, continued with "\" and two spaces.
    size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    out += prefix;
    column += prefix.size();
    char hex[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        bool last = i + 1 == data.size();
        // The 3 stands for two digits and a comma. Stopping at column 77 leaves room for the
        // backslash, and the last byte needs no comma, so it may end at 79. After a long value
        // name the break can come before the first byte.
        if (column + 3 > 77 && !last) {
            out += "\\\n  ";
            column = 2;
        }
        out += hex;
        column += 2;
        if (!last) {
            out.push_back(',');
            ++column;
        }
    }
}

// Lines of the text, without their line breaks; one number per line for messages.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A final '\n' leaves start equal to the size and adds no extra line, so "a\n" is one line and
    // "a\n\nb" is three. The views point into text, which must outlive them.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) {
                lines.push_back(text.substr(start));
            }
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Calls fn with each component of a key path ("" has none).
template <class Fn> void ForEachComponent(std::u16string_view path, Fn fn) {
    size_t start = 0;
    // "A\B" gives "A" and "B". A doubled backslash would give an empty name, which is why
    // PathProblem refuses such paths before Parse creates a key.
    while (start < path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = path.size();
        }
        fn(path.substr(start, end - start));
        start = end + 1;
    }
}

// Why a key path cannot be a key, or null when it can.
const char* PathProblem(std::u16string_view path) {
    if (path.empty()) {
        return nullptr;
    }
    std::string utf8;
    if (!NameToUtf8(path, utf8)) {
        return "the key name has a control character or is not valid text";
    }
    if (path.front() == u'\\' || path.back() == u'\\' ||
        path.find(u"\\\\") != std::u16string_view::npos) {
        return "the key name has an empty part";
    }
    // A path with n backslashes has n + 1 parts, so exactly kMaxDepth parts pass and one more is
    // refused. The root is not counted.
    if (size_t(std::count(path.begin(), path.end(), u'\\')) >= CRegHive::kMaxDepth) {
        return "the key is nested deeper than 512 levels";
    }
    return nullptr;
}

std::string LineError(size_t line, std::string_view what) {
    return "line " + std::to_string(line + 1) + ": " + std::string(what);
}

} // namespace

namespace detail {

bool RegUtf8ToUtf16(std::string_view in, std::u16string& out) {
    return pl::detail::WidenUtf8Strict(in, out);
}

bool RegUtf16ToUtf8(std::u16string_view in, std::string& out) {
    return pl::detail::NarrowUtf16Strict(in, out);
}

} // namespace detail

CRegHive::CRegHive(std::u16string rootName) : m_rootName(std::move(rootName)) {
    // Entry 0 is the root, and path lookups start from it, so m_keys must never be empty; Reset
    // puts it back after clearing.
    m_keys.push_back(RegKey{});
}

uint32_t CRegHive::CFoldedIndex::Hash(size_t owner, std::u16string_view name) {
    // FNV-1a over the folded name, then the owner mixed in.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char16_t c : name) {
        hash = (hash ^ FoldAscii(c)) * 0x100000001B3ull;
    }
    // Mixing in the parent spreads equal names under different keys over the table. The + 1 makes
    // owner 0 change the hash too.
    hash ^= (uint64_t(owner) + 1) * 0x9E3779B97F4A7C15ull;
    return uint32_t(hash ^ (hash >> 32));
}

void CRegHive::CFoldedIndex::Insert(const Slot& slot) {
    const size_t mask = m_slots.size() - 1;
    size_t at = slot.hash & mask;
    // Probes forward, wrapping at the end, until a slot is free. The loop ends only because Add
    // keeps at least half the table empty, and the mask needs a power-of-two size.
    while (m_slots[at].position != kEmpty) {
        at = (at + 1) & mask;
    }
    m_slots[at] = slot;
}

void CRegHive::CFoldedIndex::Add(size_t owner, std::u16string_view name, size_t position) {
    // Grows before the table is more than half full: 16 slots take 8 entries, and the ninth gives
    // 18 > 16 and doubles it to 32. The first Add on an empty table allocates 16.
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(std::max<size_t>(16, m_slots.size() * 2));
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.position != kEmpty) {
                // The stored hash is used again with the wider mask, so no name has to be looked
                // up while growing.
                Insert(slot);
            }
        }
    }
    // Does not check for an entry with the same name, so callers look it up first. Owner and
    // position are stored in 32 bits.
    Insert(Slot{uint32_t(owner), uint32_t(position), Hash(owner, name)});
    ++m_count;
}

// Pointers and references to keys obtained earlier are invalid after this.
void CRegHive::Reset() {
    m_keys.clear();
    m_keys.push_back(RegKey{});
    m_children.Clear();
}

bool CRegHive::NamesEqual(std::u16string_view a, std::u16string_view b) {
    // The sizes must be compared first, because std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

bool CRegHive::IsValidName(std::u16string_view name) {
    std::string utf8;
    return NameToUtf8(name, utf8);
}

bool CRegHive::IsValidPath(std::u16string_view path) {
    return PathProblem(path) == nullptr;
}

size_t CRegHive::FindChild(size_t parent, std::u16string_view name) const {
    // The index holds hashes and positions but no names, so the callback supplies the stored name
    // for the comparison.
    return m_children.Find(parent, name, [this](size_t owner, size_t position) {
        return ChildNameOf(owner, position);
    });
}

size_t CRegHive::FindIndex(std::u16string_view path) const {
    size_t index = 0;
    ForEachComponent(path, [&](std::u16string_view name) {
        // ForEachComponent cannot be stopped early, so once a part is missing SIZE_MAX is carried
        // through the rest. An empty path runs no step and yields 0, the root.
        if (index != SIZE_MAX) {
            index = FindChild(index, name);
        }
    });
    return index;
}

RegKey* CRegHive::FindKey(std::u16string_view path) {
    size_t index = FindIndex(path);
    // Points into m_keys, so it holds only until a key is created or the keys are compacted or
    // reset.
    return index == SIZE_MAX ? nullptr : &m_keys[index];
}

const RegKey* CRegHive::FindKey(std::u16string_view path) const {
    // The non-const overload only reads, so casting const away here modifies nothing.
    return const_cast<CRegHive*>(this)->FindKey(path);
}

// Takes the path as it is given; Parse runs PathProblem before calling this. The returned
// reference points into m_keys and does not survive the next key that is added.
RegKey& CRegHive::CreateKey(std::u16string_view path, bool* created) {
    bool made = false;
    size_t index = 0;
    ForEachComponent(path, [&](std::u16string_view name) {
        size_t child = FindChild(index, name);
        // Overwritten for each part, so in the end it tells whether the last key is new. Below a
        // new key all further parts are new too.
        made = child == SIZE_MAX;
        if (made) {
            // A parent's spelling wins over the caller's for the components that already exist.
            child = m_keys.size();
            // New keys are always appended, so a parent has a lower index than its children.
            // Compact, DeleteTree, ClearKey and SubKeyNames depend on this order.
            m_keys.push_back(RegKey{std::u16string(name), index, {}});
            m_children.Add(index, name, child);
        }
        index = child;
    });
    if (created) {
        *created = made;
    }
    return m_keys[index];
}

std::u16string CRegHive::PathOf(const RegKey& key) const {
    std::vector<const RegKey*> chain;
    // Climbs from the key to the root, whose parent is SIZE_MAX and whose name is left out, so the
    // root's path is empty. The chain is then read backwards.
    for (const RegKey* k = &key; k->parent != SIZE_MAX; k = &m_keys[k->parent]) {
        chain.push_back(k);
    }
    std::u16string path;
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
        if (!path.empty()) {
            path.push_back(u'\\');
        }
        path += (*k)->name;
    }
    return path;
}

// keep needs one entry per key, must keep the root, and must drop the whole subtree of a dropped
// key, or a child would lose its parent. With keep = {1, 0, 1, 1} the new numbers are 0, none, 1,
// 2, and a key 3 with parent 2 becomes key 2 with parent 1.
void CRegHive::Compact(const std::vector<bool>& keep) {
    std::vector<size_t> renumbered(m_keys.size(), SIZE_MAX);
    size_t next = 0;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (!keep[i]) {
            continue;
        }
        renumbered[i] = next;
        // next never exceeds i, so the move only fills a place already vacated or dropped; the
        // test avoids moving a key onto itself.
        if (next != i) {
            m_keys[next] = std::move(m_keys[i]);
        }
        RegKey& key = m_keys[next];
        if (key.parent != SIZE_MAX) {
            key.parent = renumbered[key.parent]; // parents come first, so already renumbered
        }
        ++next;
    }
    m_keys.resize(next);
    // The index stores positions in m_keys, which have just shifted, so it is rebuilt from the
    // surviving keys.
    m_children.Clear();
    for (size_t i = 1; i < m_keys.size(); ++i) {
        m_children.Add(m_keys[i].parent, m_keys[i].name, i);
    }
}

bool CRegHive::DeleteTree(std::u16string_view path) {
    size_t target = FindIndex(path);
    if (target == SIZE_MAX) {
        return false;
    }
    // The root itself cannot go, so deleting it means emptying the hive.
    if (target == 0) {
        Reset();
        return true;
    }
    std::vector<bool> keep(m_keys.size(), true);
    for (size_t i = 1; i < m_keys.size(); ++i) {
        // The parent's entry is already settled when its child is reached, so a single pass marks
        // the whole subtree.
        keep[i] = i != target && keep[m_keys[i].parent];
    }
    Compact(keep);
    return true;
}

bool CRegHive::ClearKey(std::u16string_view path) {
    size_t target = FindIndex(path);
    if (target == SIZE_MAX) {
        return false;
    }
    m_keys[target].values.clear();
    std::vector<bool> keep(m_keys.size(), true);
    std::vector<bool> inside(m_keys.size(), false);
    // The target counts as inside for its children's sake, but its own keep entry stays true
    // because the loop starts after it. Descendants always have higher indices.
    inside[target] = true;
    for (size_t i = target + 1; i < m_keys.size(); ++i) {
        inside[i] = inside[m_keys[i].parent];
        keep[i] = !inside[i];
    }
    Compact(keep);
    return true;
}

std::vector<std::u16string> CRegHive::SubKeyNames(std::u16string_view path) const {
    std::vector<std::u16string> names;
    size_t parent = FindIndex(path);
    if (parent == SIZE_MAX) {
        return names;
    }
    // Children come after their parent, so earlier keys need no look. The names come out in
    // creation order.
    for (size_t i = parent + 1; i < m_keys.size(); ++i) {
        if (m_keys[i].parent == parent) {
            names.push_back(m_keys[i].name);
        }
    }
    return names;
}

RegValue* CRegHive::FindValue(RegKey& key, std::u16string_view name) {
    for (RegValue& value : key.values) {
        if (NamesEqual(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

void CRegHive::SetValue(RegKey& key, std::u16string_view name, uint32_t type, const uint8_t* data,
                        size_t size) {
    // An existing value keeps its place and the spelling of its name; only type and data are
    // replaced. data must not point into that value's own bytes, because assign does not allow a
    // range from the same vector.
    RegValue* value = FindValue(key, name);
    if (!value) {
        key.values.push_back(RegValue{std::u16string(name), type, {}});
        value = &key.values.back();
    }
    value->type = type;
    value->data.assign(data, data + size);
}

bool CRegHive::DeleteValue(RegKey& key, std::u16string_view name) {
    return std::erase_if(key.values,
                         [&](const RegValue& value) { return NamesEqual(value.name, name); }) != 0;
}

bool CRegHive::Parse(std::string_view text, std::string& error) {
    Reset();
    error.clear();
    auto fail = [&](size_t line, std::string_view what) {
        // what may be a view of error itself, as when a ParseQuoted message is passed on.
        // LineError builds the complete new string before error is overwritten.
        error = LineError(line, what);
        // A failed parse leaves only the empty root, never the keys read up to the bad line.
        Reset();
        return false;
    };
    // Kept as an index, not a pointer, because CreateKey may move the whole vector.
    size_t current = SIZE_MAX; // the key of the last [key] line
    // The values read so far by key and folded name, so a large key costs no search per line.
    CFoldedIndex values;
    auto valueName = [this](size_t owner, size_t position) -> std::u16string_view {
        return m_keys[owner].values[position].name;
    };
    auto setValue = [&](std::u16string& name, uint32_t type, const uint8_t* data, size_t size) {
        RegKey& key = m_keys[current];
        size_t found = values.Find(current, name, valueName);
        if (found == SIZE_MAX) {
            found = key.values.size();
            // Has to come before the push_back below, which moves name away. If the name occurs
            // again, the later type and data win and the first spelling stays.
            values.Add(current, name, found);
            key.values.push_back(RegValue{std::move(name), type, {}});
        }
        RegValue& value = key.values[found];
        value.type = type;
        value.data.assign(data, data + size);
    };
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines = SplitLines(text);
    std::string rootUtf8;
    detail::RegUtf16ToUtf8(m_rootName, rootUtf8);
    bool sawHeader = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = TrimLeft(TrimRight(lines[n]));
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (!sawHeader) {
            if (line != kHeader) {
                return fail(n, "the file must begin with \"" + std::string(kHeader) + "\"");
            }
            sawHeader = true;
            continue;
        }
        if (line.front() == '[') {
            // This also refuses a lone "[", so the line has at least two characters when the
            // brackets are cut off below.
            if (line.back() != ']') {
                return fail(n, "a key line must end with ']'");
            }
            std::string_view inner = line.substr(1, line.size() - 2);
            if (inner.starts_with('-')) {
                return fail(n, "key deletions ([-...]) do not belong in a hive");
            }
            std::u16string full;
            if (!detail::RegUtf8ToUtf16(inner, full)) {
                return fail(n, "the key name is not valid UTF-8");
            }
            std::u16string_view path;
            // With a root named R, "R" and "R\" both select the root and "R\A" gives the path "A".
            // "RX\A" is refused, because a backslash must follow the root name directly.
            if (NamesEqual(full, m_rootName)) {
                path = {};
            } else if (full.size() > m_rootName.size() && full[m_rootName.size()] == u'\\' &&
                       NamesEqual(std::u16string_view(full).substr(0, m_rootName.size()),
                                  m_rootName)) {
                path = std::u16string_view(full).substr(m_rootName.size() + 1);
            } else {
                return fail(n, "the key is not under " + rootUtf8);
            }
            if (const char* problem = PathProblem(path)) {
                return fail(n, problem);
            }
            // CreateKey returns the existing key when the path was seen before, so a repeated
            // [key] line continues that key.
            current = size_t(&CreateKey(path) - m_keys.data());
            continue;
        }
        if (line.front() != '"' && line.front() != '@') {
            return fail(n, "expected [key], \"name\"=value or @=value");
        }
        if (current == SIZE_MAX) {
            return fail(n, "a value before the first [key] line");
        }
        std::string nameUtf8;
        std::string_view rest;
        // '@' stands for the value with the empty name, so nameUtf8 simply stays empty.
        if (line.front() == '@') {
            rest = line.substr(1);
        } else if (!ParseQuoted(line, nameUtf8, rest, error)) {
            return fail(n, "value name: " + error);
        }
        std::u16string name;
        if (!detail::RegUtf8ToUtf16(nameUtf8, name)) {
            return fail(n, "the value name is not valid UTF-8");
        }
        if (!IsValidName(name)) {
            // Such a name could not be written back: the next change would lose the value.
            return fail(n, "the value name has a control character");
        }
        rest = TrimLeft(rest);
        if (!rest.starts_with('=')) {
            return fail(n, "expected '=' after the value name");
        }
        std::string_view data = TrimLeft(rest.substr(1));
        if (data.starts_with('"')) {
            std::string textUtf8;
            std::string_view after;
            if (!ParseQuoted(data, textUtf8, after, error)) {
                return fail(n, error);
            }
            if (!TrimLeft(after).empty()) {
                return fail(n, "text after the closing quote");
            }
            std::u16string value;
            if (!detail::RegUtf8ToUtf16(textUtf8, value)) {
                return fail(n, "the text is not valid UTF-8");
            }
            // The terminator is not in the file but belongs to the stored data: "A" is kept as
            // four bytes, the form StringValueAsText turns back into quotes.
            std::vector<uint8_t> bytes = Utf16Bytes(value, true);
            setValue(name, REG_SZ, bytes.data(), bytes.size());
        } else if (data.starts_with("dword:")) {
            uint32_t v;
            if (!ParseHexNumber(data.substr(6), 8, v)) {
                return fail(n, "dword: needs one to eight hexadecimal digits");
            }
            // Stored low byte first: dword:12345678 becomes 78 56 34 12, and Serialize puts the
            // number together again in the same order.
            uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
            setValue(name, REG_DWORD, bytes, 4);
        } else if (data.starts_with("hex")) {
            // Plain hex: means binary; a number in parentheses replaces the type, so hex(7): gives
            // type 7.
            uint32_t type = REG_BINARY;
            std::string_view list = data.substr(3);
            if (list.starts_with('(')) {
                size_t close = list.find(')');
                if (close == std::string_view::npos ||
                    !ParseHexNumber(list.substr(1, close - 1), 8, type)) {
                    return fail(n, "hex(N): needs a hexadecimal type number");
                }
                list = list.substr(close + 1);
            }
            if (!list.starts_with(':')) {
                return fail(n, "expected ':' after hex");
            }
            list = list.substr(1);
            std::vector<uint8_t> bytes;
            // If the file ends inside the list, the error names the line where the value began.
            // Bad bytes are reported at the continuation line that holds them.
            size_t first = n;
            while (true) {
                list = TrimRight(list);
                bool more = list.ends_with('\\');
                if (more) {
                    list.remove_suffix(1);
                }
                size_t pos = 0;
                while (pos < list.size()) {
                    size_t comma = list.find(',', pos);
                    std::string_view token = TrimLeft(TrimRight(
                        list.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
                    uint32_t byte;
                    // Nothing but blanks after the last comma is accepted, since a wrapped line
                    // ends in ",\" once its break is cut off. An empty place before a comma, as in
                    // "01,,02", fails.
                    if (!token.empty() || comma != std::string_view::npos) {
                        if (!ParseHexNumber(token, 2, byte)) {
                            return fail(n, "hex bytes must be two-digit pairs separated by ','");
                        }
                        bytes.push_back(uint8_t(byte));
                    }
                    if (comma == std::string_view::npos) {
                        break;
                    }
                    pos = comma + 1;
                }
                if (!more) {
                    break;
                }
                // Advances the counter of the outer loop, so continuation lines are not read again
                // as entries of their own.
                if (++n >= lines.size()) {
                    return fail(first, "the hex list continues past the end of the file");
                }
                list = TrimLeft(lines[n]);
            }
            setValue(name, type, bytes.data(), bytes.size());
        } else if (data == "-") {
            return fail(n, "value deletions (=-) do not belong in a hive");
        } else {
            return fail(n, "the data must be \"text\", dword:, hex: or hex(N):");
        }
    }
    return true;
}

std::string CRegHive::Serialize() const {
    std::string out;
    Serialize(out);
    return out;
}

// Returns false when a key or value name cannot be written as text. out then holds only the part
// written so far and must not be stored as a hive.
bool CRegHive::Serialize(std::string& out) const {
    out.assign(kHeader);
    out += "\n";
    std::string root;
    detail::RegUtf16ToUtf8(m_rootName, root);
    // Subkeys in creation order, as index lists per key.
    std::vector<size_t> firstChild(m_keys.size(), SIZE_MAX), nextSibling(m_keys.size(), SIZE_MAX);
    std::vector<size_t> lastChild(m_keys.size(), SIZE_MAX);
    // One pass links the children of every key by index, so the walk below need not search all
    // keys for each parent.
    for (size_t i = 1; i < m_keys.size(); ++i) {
        size_t parent = m_keys[i].parent;
        if (lastChild[parent] == SIZE_MAX) {
            firstChild[parent] = i;
        } else {
            nextSibling[lastChild[parent]] = i;
        }
        lastChild[parent] = i;
    }
    // Depth first, so that a key left out because its subkeys imply it is made again by its
    // first subkey's line, at its own place among its siblings.
    std::string path;                   // UTF-8 path of the key being written
    std::vector<size_t> lengths;        // path length before each open level
    // An explicit stack replaces recursion; the root starts it at depth 0.
    std::vector<size_t> stack{0};
    std::vector<size_t> depthOf(m_keys.size(), 0);
    while (!stack.empty()) {
        size_t index = stack.back();
        stack.pop_back();
        const RegKey& key = m_keys[index];
        if (index != 0) {
            size_t depth = depthOf[index];
            lengths.resize(depth - 1); // the lengths of the ancestors' paths
            // Cuts the path back to the parent's. After "A\B" lengths is {1, 3}; for a sibling C
            // at depth 2 it shrinks to {1}, the path to "A", and the result is "A\C".
            path.resize(depth <= 1 ? 0 : lengths[depth - 2]);
            std::string name;
            if (!NameToUtf8(key.name, name)) {
                return false;
            }
            if (!path.empty()) {
                path += "\\";
            }
            path += name;
            lengths.push_back(path.size());
        }
        // Children pushed in reverse so that the first is written first.
        size_t childCount = 0;
        for (size_t c = firstChild[index]; c != SIZE_MAX; c = nextSibling[c]) {
            depthOf[c] = depthOf[index] + 1;
            stack.push_back(c);
            ++childCount;
        }
        std::reverse(stack.end() - ptrdiff_t(childCount), stack.end());
        // A key without values is left out only if a subkey's line will create it again. An empty
        // key without subkeys must be written or it would be lost, while the root exists after any
        // Reset.
        bool implied = childCount != 0 || index == 0;
        if (key.values.empty() && implied) {
            continue;
        }
        out += "\n[" + root + (index == 0 ? "" : "\\") + path + "]\n";
        for (const RegValue& value : key.values) {
            if (value.name.empty()) {
                out += "@";
            } else {
                std::string name;
                if (!NameToUtf8(value.name, name)) {
                    return false;
                }
                AppendQuoted(out, name);
            }
            out += "=";
            std::string text;
            // The order of the cases matters: a string that is not plain text, or a REG_DWORD that
            // is not four bytes long, falls through to hex(N), which keeps type and bytes exactly.
            if (value.type == REG_SZ && StringValueAsText(value.data, text)) {
                AppendQuoted(out, text);
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                char dword[16];
                // The bytes 78 56 34 12 print as dword:12345678. The top byte is widened to
                // uint32_t first, because shifting it as an int could reach the sign bit.
                std::snprintf(dword, sizeof dword, "dword:%08x",
                              unsigned(value.data[0] | (value.data[1] << 8) |
                                       (value.data[2] << 16) | (uint32_t(value.data[3]) << 24)));
                out += dword;
            } else if (value.type == REG_BINARY) {
                AppendHex(out, "hex:", value.data);
            } else {
                char prefix[24];
                std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
                // Empty data writes the prefix alone, which Parse reads back as a value of the
                // same type with no bytes.
                AppendHex(out, prefix, value.data);
            }
            out += "\n";
        }
    }
    return true;
}
