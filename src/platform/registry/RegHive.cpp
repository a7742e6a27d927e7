// Registry hive in memory, with the parser and writer of its export-style text form.
#include "platform/registry/RegHive.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimRight(std::string_view s) {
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
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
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
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return detail::RegUtf16ToUtf8(name, out);
}

// A REG_SZ that is plain text (one terminating NUL, none inside, no control characters) is
// written in quotes; anything else keeps its exact bytes as hex(1).
bool StringValueAsText(const std::vector<uint8_t>& data, std::string& utf8) {
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0) {
        return false;
    }
    std::u16string text;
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

// True when key is ancestor itself or lies somewhere below it ("" is above every key).
bool IsSelfOrBelow(std::u16string_view key, std::u16string_view ancestor) {
    if (ancestor.empty()) {
        return true;
    }
    return key.size() >= ancestor.size() &&
           CRegHive::NamesEqual(key.substr(0, ancestor.size()), ancestor) &&
           (key.size() == ancestor.size() || key[ancestor.size()] == u'\\');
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
    m_keys.push_back(RegKey{});
}

bool CRegHive::NamesEqual(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

bool CRegHive::IsValidName(std::u16string_view name) {
    std::string utf8;
    return NameToUtf8(name, utf8);
}

bool CRegHive::IsValidPath(std::u16string_view path) {
    if (path.empty()) {
        return true;
    }
    if (!IsValidName(path)) {
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t end = path.find(u'\\', start);
        size_t len = (end == std::u16string_view::npos ? path.size() : end) - start;
        if (len == 0) {
            return false;
        }
        if (end == std::u16string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

RegKey* CRegHive::FindKey(std::u16string_view path) {
    for (RegKey& key : m_keys) {
        if (NamesEqual(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

const RegKey* CRegHive::FindKey(std::u16string_view path) const {
    return const_cast<CRegHive*>(this)->FindKey(path);
}

RegKey& CRegHive::CreateKey(std::u16string_view path, bool* created) {
    if (created) {
        *created = false;
    }
    if (RegKey* key = FindKey(path)) {
        return *key;
    }
    size_t slash = path.rfind(u'\\');
    if (slash != std::u16string_view::npos) {
        CreateKey(path.substr(0, slash));
    }
    // A parent's spelling wins over the caller's for the components that already exist.
    std::u16string spelled;
    if (slash != std::u16string_view::npos) {
        spelled = FindKey(path.substr(0, slash))->path;
        spelled.append(path.substr(slash));
    } else {
        spelled.assign(path);
    }
    m_keys.push_back(RegKey{std::move(spelled), {}});
    if (created) {
        *created = true;
    }
    return m_keys.back();
}

bool CRegHive::DeleteTree(std::u16string_view path) {
    if (!FindKey(path)) {
        return false;
    }
    if (path.empty()) {
        m_keys.clear();
        m_keys.push_back(RegKey{});
        return true;
    }
    std::erase_if(m_keys, [&](const RegKey& key) { return IsSelfOrBelow(key.path, path); });
    return true;
}

std::vector<std::u16string> CRegHive::SubKeyNames(std::u16string_view path) const {
    std::vector<std::u16string> names;
    for (const RegKey& key : m_keys) {
        if (key.path.size() == path.size() || !IsSelfOrBelow(key.path, path)) {
            continue;
        }
        std::u16string rest = key.path.substr(path.empty() ? 0 : path.size() + 1);
        if (rest.find(u'\\') == std::u16string::npos) {
            names.push_back(std::move(rest));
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
    m_keys.clear();
    m_keys.push_back(RegKey{});
    error.clear();
    auto fail = [&](size_t line, std::string_view what) {
        error = LineError(line, what);
        m_keys.clear();
        m_keys.push_back(RegKey{});
        return false;
    };
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines = SplitLines(text);
    std::string rootUtf8;
    detail::RegUtf16ToUtf8(m_rootName, rootUtf8);
    bool sawHeader = false;
    RegKey* current = nullptr;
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
            if (NamesEqual(full, m_rootName)) {
                path = {};
            } else if (full.size() > m_rootName.size() && full[m_rootName.size()] == u'\\' &&
                       NamesEqual(std::u16string_view(full).substr(0, m_rootName.size()),
                                  m_rootName)) {
                path = std::u16string_view(full).substr(m_rootName.size() + 1);
            } else {
                return fail(n, "the key is not under " + rootUtf8);
            }
            if (!IsValidPath(path)) {
                return fail(n, "the key name has an empty part or a control character");
            }
            current = &CreateKey(path);
            continue;
        }
        if (line.front() != '"' && line.front() != '@') {
            return fail(n, "expected [key], \"name\"=value or @=value");
        }
        if (!current) {
            return fail(n, "a value before the first [key] line");
        }
        std::string nameUtf8;
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else if (!ParseQuoted(line, nameUtf8, rest, error)) {
            return fail(n, "value name: " + error);
        }
        std::u16string name;
        if (!detail::RegUtf8ToUtf16(nameUtf8, name)) {
            return fail(n, "the value name is not valid UTF-8");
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
            std::vector<uint8_t> bytes = Utf16Bytes(value, true);
            SetValue(*current, name, REG_SZ, bytes.data(), bytes.size());
        } else if (data.starts_with("dword:")) {
            uint32_t v;
            if (!ParseHexNumber(data.substr(6), 8, v)) {
                return fail(n, "dword: needs one to eight hexadecimal digits");
            }
            uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
            SetValue(*current, name, REG_DWORD, bytes, 4);
        } else if (data.starts_with("hex")) {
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
                if (++n >= lines.size()) {
                    return fail(first, "the hex list continues past the end of the file");
                }
                list = TrimLeft(lines[n]);
            }
            SetValue(*current, name, type, bytes.data(), bytes.size());
        } else if (data == "-") {
            return fail(n, "value deletions (=-) do not belong in a hive");
        } else {
            return fail(n, "the data must be \"text\", dword:, hex: or hex(N):");
        }
    }
    return true;
}

std::string CRegHive::Serialize() const {
    std::string out(kHeader);
    out += "\n";
    std::string root;
    detail::RegUtf16ToUtf8(m_rootName, root);
    for (const RegKey& key : m_keys) {
        if (key.path.empty() && key.values.empty()) {
            continue;
        }
        std::string path;
        NameToUtf8(key.path, path); // paths are checked when keys are created
        out += "\n[" + root + (key.path.empty() ? "" : "\\") + path + "]\n";
        for (const RegValue& value : key.values) {
            if (value.name.empty()) {
                out += "@";
            } else {
                std::string name;
                NameToUtf8(value.name, name);
                AppendQuoted(out, name);
            }
            out += "=";
            std::string text;
            if (value.type == REG_SZ && StringValueAsText(value.data, text)) {
                AppendQuoted(out, text);
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                char dword[16];
                std::snprintf(dword, sizeof dword, "dword:%08x",
                              unsigned(value.data[0] | (value.data[1] << 8) |
                                       (value.data[2] << 16) | (uint32_t(value.data[3]) << 24)));
                out += dword;
            } else if (value.type == REG_BINARY) {
                AppendHex(out, "hex:", value.data);
            } else {
                char prefix[24];
                std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
                AppendHex(out, prefix, value.data);
            }
            out += "\n";
        }
    }
    return out;
}
