// Parsing of security descriptor strings.
#include "platform/SecurityDescriptor.h"

#include "platform/LastError.h"

#include <cstdlib>
#include <string_view>

namespace {

// What is kept of a parsed descriptor: nothing on this platform reads more.
struct ParsedDescriptor {
    // Bytes in this struct, three 4-byte fields and so 12; the caller receives the same number
    // through *size.
    uint32_t size;
    // Bit set of the parts that were present: 1 for O, 2 for G, 4 for D, 8 for S.
    uint32_t parts;
    // Entries of the D and S lists added together.
    uint32_t aceCount;
};

constexpr std::string_view kAceTypes[] = {"A",  "D",  "OA", "OD", "AU", "AL", "OU", "OL",
                                          "ML", "XA", "XD", "RA", "SP", "XU", "ZA", "SC"};
constexpr std::string_view kAceFlags[] = {"CI", "OI", "NP", "IO", "ID", "SA", "FA", "TP", "CR"};
// TokenRun cuts its input into pairs, so an entry here or in kAceFlags must be exactly two letters
// long to be matched.
constexpr std::string_view kRights[] = {"GA", "GR", "GW", "GX", "RC", "SD", "WD", "WO", "RP",
                                        "WP", "CC", "DC", "LC", "SW", "LO", "DT", "CR", "FA",
                                        "FR", "FW", "FX", "KA", "KR", "KW", "KX", "NR", "NW",
                                        "NX"};
constexpr std::string_view kSidAliases[] = {
    "AA", "AC", "AN", "AO", "AP", "AU", "BA", "BG", "BO", "BU", "CA", "CD", "CG", "CN", "CO",
    "CY", "DA", "DC", "DD", "DG", "DU", "EA", "ED", "ER", "ES", "HA", "HI", "IS", "IU", "LA",
    "LG", "LS", "LW", "ME", "MP", "MU", "NO", "NS", "NU", "OW", "PA", "PO", "PS", "PU", "RA",
    "RC", "RD", "RE", "RM", "RO", "RS", "RU", "SA", "SI", "SO", "SS", "SU", "SY", "UD", "WD",
    "WR"};
// These differ in length, so IsAcl strips them as prefixes instead of using TokenRun. None is a
// prefix of another, so their order does not matter; a new flag that broke this would have to
// stand after the longer one.
constexpr std::string_view kAclFlags[] = {"NO_ACCESS_CONTROL", "AI", "AR", "P"};

template <size_t N> bool InTable(const std::string_view (&table)[N], std::string_view s) {
    for (std::string_view entry : table)
        if (entry == s)
            return true;
    return false;
}

// A run of two-letter tokens, each in the table (an empty run is allowed).
template <size_t N> bool TokenRun(const std::string_view (&table)[N], std::string_view s) {
    // An odd length cannot be a run of pairs; ruling it out here means each substr below yields
    // two full characters.
    if (s.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < s.size(); i += 2)
        if (!InTable(table, s.substr(i, 2)))
            return false;
    return true;
}

// An empty string is refused, which is how IsSid catches a doubled dash such as "S-1-5--32".
bool IsDigits(std::string_view s, bool hex) {
    if (s.empty())
        return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') ||
                  (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok)
            return false;
    }
    return true;
}

// An alias or "S-1-<authority>-<sub>...".
bool IsSid(std::string_view s) {
    if (InTable(kSidAliases, s))
        return true;
    if (s.substr(0, 4) != "S-1-")
        return false;
    // What remains is split at the dashes: "S-1-5-32" leaves "5-32", giving the parts "5" and
    // "32". With nothing after the prefix the loop does not run and the count of zero fails the
    // test at the end.
    s.remove_prefix(4);
    size_t parts = 0;
    while (!s.empty()) {
        size_t dash = s.find('-');
        std::string_view part = s.substr(0, dash);
        if (!IsDigits(part, false))
            return false;
        ++parts;
        s = dash == std::string_view::npos ? std::string_view() : s.substr(dash + 1);
        // A dash with nothing behind it would otherwise end the loop as if the text were complete,
        // and "S-1-5-" would pass.
        if (dash != std::string_view::npos && s.empty())
            return false;
    }
    return parts >= 1;
}

bool IsGuid(std::string_view s) {
    // Both GUID fields of an entry may be left blank, as in "(A;;GA;;;WD)".
    if (s.empty())
        return true;
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        // Dashes stand at these offsets because the groups have 8, 4, 4, 4 and 12 hex digits: 8 +
        // 1 + 4 = 13, then 18 and 23, for 36 characters in all.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !IsDigits(s.substr(i, 1), true))
            return false;
    }
    return true;
}

bool IsRights(std::string_view s) {
    // Ten characters are "0x" and at most eight hex digits, the width of a 32-bit mask.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return s.size() <= 10 && IsDigits(s.substr(2), true);
    if (IsDigits(s, false))
        return s.size() <= 10;
    // TokenRun accepts an empty run, but an entry must name some rights, hence the separate test
    // for emptiness.
    return !s.empty() && TokenRun(kRights, s);
}

// "(type;flags;rights;guid;guid;sid)" without the parentheses.
bool IsAce(std::string_view s) {
    // Splitting keeps empty fields, since position gives them their meaning: "A;;GA;;;WD" yields
    // "A", "", "GA", "", "" and "WD", six fields with the SID last.
    std::string_view fields[7];
    size_t count = 0;
    while (count < 7) {
        size_t semi = s.find(';');
        fields[count++] = s.substr(0, semi);
        if (semi == std::string_view::npos)
            break;
        s.remove_prefix(semi + 1);
    }
    // A seventh field holds resource attributes, which only some entry types carry.
    if (count < 6 || (count == 7 && s.find(';') != std::string_view::npos))
        return false;
    return InTable(kAceTypes, fields[0]) && TokenRun(kAceFlags, fields[1]) &&
           IsRights(fields[2]) && IsGuid(fields[3]) && IsGuid(fields[4]) && IsSid(fields[5]);
}

// ACL flags, then entries; counts the entries.
bool IsAcl(std::string_view s, uint32_t& aces) {
    size_t open = s.find('(');
    std::string_view flags = s.substr(0, open);
    // Flags are taken off the front one by one, so "PAI" goes as "P" and then "AI". Text that
    // matches no flag fails the whole list.
    while (!flags.empty()) {
        bool matched = false;
        for (std::string_view f : kAclFlags) {
            if (flags.substr(0, f.size()) == f) {
                flags.remove_prefix(f.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    // Without a parenthesis there are no entries, and a list of flags alone or an entirely empty
    // one is accepted.
    if (open == std::string_view::npos)
        return true;
    s.remove_prefix(open);
    while (!s.empty()) {
        if (s[0] != '(')
            return false;
        size_t close = s.find(')');
        if (close == std::string_view::npos || !IsAce(s.substr(1, close - 1)))
            return false;
        // The caller's counter is added to and not reset, so the D and S parts share one total.
        ++aces;
        s.remove_prefix(close + 1);
    }
    return true;
}

bool IsPartStart(std::string_view s, size_t i) {
    return i + 1 < s.size() && s[i + 1] == ':' &&
           (s[i] == 'O' || s[i] == 'G' || s[i] == 'D' || s[i] == 'S');
}

// Splits the text into parts and hands each body to IsSid or IsAcl. "O:BAD:(A;;GA;;;WD)" gives the
// bodies "BA" and "(A;;GA;;;WD)", so parts is 1 + 4 = 5 and aceCount is 1. The parts may come in
// any order.
bool Parse(std::string_view s, ParsedDescriptor& out) {
    uint32_t seen = 0;
    while (!s.empty()) {
        if (!IsPartStart(s, 0))
            return false;
        char kind = s[0];
        uint32_t bit = kind == 'O' ? 1 : kind == 'G' ? 2 : kind == 'D' ? 4 : 8;
        if (seen & bit)
            return false;
        seen |= bit;
        s.remove_prefix(2);
        // A part runs to the next part's letter outside an entry.
        size_t end = 0;
        // Nesting depth of parentheses; a letter and colon inside an entry do not start a new
        // part.
        int depth = 0;
        for (; end < s.size(); ++end) {
            if (s[end] == '(')
                ++depth;
            else if (s[end] == ')')
                --depth;
            else if (depth == 0 && IsPartStart(s, end) && (end == 0 || s[end - 1] != '-'))
                break;
        }
        std::string_view body = s.substr(0, end);
        s.remove_prefix(end);
        bool ok = (kind == 'O' || kind == 'G') ? IsSid(body) : IsAcl(body, out.aceCount);
        if (!ok)
            return false;
    }
    out.parts = seen;
    return seen != 0;
}

} // namespace

bool ConvertStringSecurityDescriptorToSecurityDescriptor(const char16_t* text, uint32_t revision,
                                                         PSECURITY_DESCRIPTOR* descriptor,
                                                         uint32_t* size) {
    // Cleared before the checks, so a caller that passed a pointer finds null there after any
    // failure.
    if (descriptor)
        *descriptor = nullptr;
    if (revision != SDDL_REVISION_1) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return false;
    }
    if (!text || !descriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string narrow;
    for (const char16_t* p = text; *p; ++p) {
        // Limits the text to printable ASCII, which makes the narrowing cast below lossless. Tabs
        // and line breaks are refused, while spaces are dropped wherever they stand.
        if (*p > 0x7E || *p < 0x20) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if (*p != u' ')
            narrow.push_back(char(*p));
    }
    ParsedDescriptor parsed{sizeof(ParsedDescriptor), 0, 0};
    if (!Parse(narrow, parsed)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    auto* block = static_cast<ParsedDescriptor*>(malloc(sizeof parsed));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    *block = parsed;
    *descriptor = block;
    if (size)
        *size = parsed.size;
    return true;
}

void* LocalFree(void* memory) {
    free(memory);
    return nullptr;
}
