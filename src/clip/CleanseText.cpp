// CleanseText on PCRE2's POSIX interface in UTF-8 mode.
#include "clip/CleanseText.h"

#include "base/Buffer.h"
#include "base/Utf8.h"

#include <pcre2posix.h>

namespace {

// Unicode White_Space within the Basic Multilingual Plane.
bool IsWhiteSpace(char16_t ch) {
    return (ch >= 0x09 && ch <= 0x0D) || ch == 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
           (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F ||
           ch == 0x205F || ch == 0x3000;
}

class CRegex {
public:
    explicit CRegex(const char* pattern) {
        m_ok = pattern && regcomp(&m_regex, pattern, REG_UTF) == 0;
    }
    ~CRegex() {
        if (m_ok) {
            regfree(&m_regex);
        }
    }
    CRegex(const CRegex&) = delete;
    CRegex& operator=(const CRegex&) = delete;

    bool IsOk() const { return m_ok; }
    // Finds the next match in subject[from, end); false when there is none.
    bool Find(const std::string& subject, size_t from, size_t& begin, size_t& end) const {
        regmatch_t match[1];
        match[0].rm_so = regoff_t(from);
        match[0].rm_eo = regoff_t(subject.size());
        if (regexec(&m_regex, subject.c_str(), 1, match,
                    from ? REG_STARTEND | REG_NOTBOL : REG_STARTEND) != 0) {
            return false;
        }
        begin = size_t(match[0].rm_so);
        end = size_t(match[0].rm_eo);
        return true;
    }

private:
    regex_t m_regex{};
    bool m_ok = false;
};

// Length of the UTF-8 sequence that starts with lead (1 for a stray continuation byte).
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

bool CleanseText(std::u16string& text, const char* pattern, int maxLength, bool trim) {
    if (text.empty()) {
        return false;
    }
    CRegex regex(pattern);
    if (!regex.IsOk()) {
        return false;
    }
    const std::string subject = Utf16ToUtf8(text);
    std::string kept;
    kept.reserve(subject.size());
    size_t from = 0;
    size_t limit = (maxLength > 0 && !trim) ? size_t(maxLength) : 0;
    while (from < subject.size()) {
        size_t begin = 0;
        size_t end = 0;
        if (!regex.Find(subject, from, begin, end)) {
            break;
        }
        if (end == begin) {
            // An empty match would stall the walk: step over one character.
            end = begin + SequenceLength(static_cast<unsigned char>(subject[begin]));
        } else {
            kept.append(subject, begin, end - begin);
        }
        from = end;
        // Without trimming, characters past the limit are cut anyway; a UTF-8 byte is at most
        // one code unit, so enough bytes means enough code units.
        if (limit && kept.size() >= limit * 3) {
            break;
        }
    }

    std::u16string result;
    Utf8ToString(kept, result);
    if (trim) {
        size_t first = 0;
        size_t last = result.size();
        while (first < last && IsWhiteSpace(result[first])) {
            ++first;
        }
        while (last > first && IsWhiteSpace(result[last - 1])) {
            --last;
        }
        result = result.substr(first, last - first);
    }
    if (maxLength > 0 && result.size() > size_t(maxLength)) {
        size_t cut = size_t(maxLength);
        // Never keep half of a surrogate pair.
        if (result[cut - 1] >= 0xD800 && result[cut - 1] <= 0xDBFF) {
            --cut;
        }
        result.resize(cut);
    }
    bool changed = result.size() != text.size();
    text = std::move(result);
    return changed;
}
