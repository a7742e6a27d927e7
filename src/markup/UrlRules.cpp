// Resolving, canonicalising and vetting the URLs of links and images, with uriparser doing the
// RFC 3986 reference resolution and normalisation.
#include "markup/UrlRules.h"
#include "markup/CharClass.h"

#include "base/Utf8.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Schemes a note may link to or load from. Everything else is refused: script schemes
// (javascript:, vbscript:, livescript:), data: and blob: documents, and schemes that hand the
// URL to some other program the user never meant to start.
constexpr std::array<std::string_view, 12> kAllowedSchemes = {
    "http", "https", "ftp",  "mailto", "tel",  "callto",
    "sms",  "cid",   "xmpp", "matrix", "news", "pl-resource"};

char LowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
}

bool IsSchemeChar(char ch, bool first) {
    return charclass::Is(ch, first ? charclass::kAlpha : charclass::kScheme);
}

// Length of the "scheme:" prefix without the colon, 0 when the text has none.
size_t SchemeLength(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSchemeChar(text[i], i == 0))
        ++i;
    return i > 0 && i < text.size() && text[i] == ':' ? i : 0;
}

bool IsAllowedScheme(std::string_view scheme) {
    std::string lower(scheme);
    std::ranges::transform(lower, lower.begin(), LowerAscii);
    return std::ranges::find(kAllowedSchemes, lower) != kAllowedSchemes.end();
}

bool IsHex(char ch) {
    return charclass::Is(ch, charclass::kHex);
}

// Characters that may not stand unescaped anywhere in a URI (every byte from 0x80 up too).
bool IsUnsafe(unsigned char ch) {
    return ch >= 0x80 || charclass::Is(ch, charclass::kUrlUnsafe);
}

void AppendEscaped(unsigned char ch, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[ch >> 4];
    out += kHex[ch & 0x0F];
}

// Puts a URL as written in a page into the form a URI parser accepts, reading it the way a
// browser does so that the scheme this code checks is the scheme a browser would follow:
// leading and trailing controls and blanks go, TAB, CR and LF anywhere go, backslashes before
// the query are slashes in web URLs; then every unsafe character is percent-escaped (UTF-8),
// as is a "%" that starts no escape, a second "#" and brackets outside the host.
std::string PrepareUrl(std::u16string_view url) {
    while (!url.empty() && url.front() <= 0x20)
        url.remove_prefix(1);
    while (!url.empty() && url.back() <= 0x20)
        url.remove_suffix(1);
    std::u16string cleaned;
    cleaned.reserve(url.size());
    for (char16_t ch : url)
        if (ch != u'\t' && ch != u'\n' && ch != u'\r')
            cleaned += ch;
    const std::string utf8 = Utf16ToUtf8(cleaned);

    const size_t schemeLength = SchemeLength(utf8);
    std::string lowerScheme(utf8.substr(0, schemeLength));
    std::ranges::transform(lowerScheme, lowerScheme.begin(), LowerAscii);
    const bool webUrl = schemeLength == 0 || lowerScheme == "http" || lowerScheme == "https" ||
                        lowerScheme == "ftp";
    // The authority, where brackets enclose an IP literal, follows "//" after the scheme.
    size_t authorityEnd = 0;
    const size_t afterScheme = schemeLength ? schemeLength + 1 : 0;
    if (utf8.compare(afterScheme, 2, "//") == 0 ||
        (webUrl && utf8.compare(afterScheme, 2, "\\\\") == 0)) {
        authorityEnd = afterScheme + 2;
        while (authorityEnd < utf8.size() &&
               std::string_view("/\\?#").find(utf8[authorityEnd]) == std::string_view::npos)
            ++authorityEnd;
    }

    std::string out;
    out.reserve(utf8.size() + 16);
    bool inQuery = false;
    bool seenHash = false;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char ch = utf8[i];
        if (ch == '?')
            inQuery = true;
        if (ch == '\\' && webUrl && !inQuery && !seenHash) {
            out += '/';
        } else if (ch == '%') {
            if (i + 2 < utf8.size() && IsHex(utf8[i + 1]) && IsHex(utf8[i + 2]))
                out += '%';
            else
                AppendEscaped(ch, out);
        } else if (ch == '#') {
            if (seenHash)
                AppendEscaped(ch, out);
            else
                out += '#';
            seenHash = true;
            inQuery = true;
        } else if ((ch == '[' || ch == ']') && i >= authorityEnd) {
            AppendEscaped(ch, out);
        } else if (IsUnsafe(ch)) {
            AppendEscaped(ch, out);
        } else {
            out += char(ch);
        }
    }
    return out;
}

// A parsed URI that frees itself.
class CUri {
public:
    CUri() = default;
    ~CUri() {
        if (m_parsed)
            uriFreeUriMembersA(&m_uri);
    }
    CUri(const CUri&) = delete;
    CUri& operator=(const CUri&) = delete;

    // The text must outlive the object.
    bool Parse(const std::string& text) {
        const char* error = nullptr;
        m_parsed = uriParseSingleUriExA(&m_uri, text.data(), text.data() + text.size(), &error) ==
                   URI_SUCCESS;
        return m_parsed;
    }
    // Resolves reference against base (both must outlive the object).
    bool Resolve(const CUri& reference, const CUri& base) {
        m_parsed = uriAddBaseUriExA(&m_uri, &reference.m_uri, &base.m_uri, URI_RESOLVE_STRICTLY) ==
                   URI_SUCCESS;
        return m_parsed;
    }
    bool Normalize() { return uriNormalizeSyntaxA(&m_uri) == URI_SUCCESS; }
    std::string_view Scheme() const {
        if (!m_uri.scheme.first)
            return {};
        return {m_uri.scheme.first, size_t(m_uri.scheme.afterLast - m_uri.scheme.first)};
    }
    std::optional<std::string> ToString() const {
        int required = 0;
        if (uriToStringCharsRequiredA(&m_uri, &required) != URI_SUCCESS)
            return std::nullopt;
        std::string text(size_t(required) + 1, '\0');
        int written = 0;
        if (uriToStringA(text.data(), &m_uri, required + 1, &written) != URI_SUCCESS)
            return std::nullopt;
        text.resize(written > 0 ? size_t(written) - 1 : 0); // written counts the NUL
        return text;
    }

private:
    UriUriA m_uri{};
    bool m_parsed = false;
};

// The base of a page's links, prepared and parsed once for all of them: a page's links all
// resolve against the same base, and parsing it again for each cost as much as the link's own
// parse.
class CBase {
public:
    // The parsed base; null when it does not parse or is not absolute.
    const CUri* Get(std::u16string_view base) {
        if (!m_valid || base != m_base) {
            m_uri.reset(); // before the text it points into
            m_base.assign(base);
            m_prepared = PrepareUrl(base);
            m_uri = std::make_unique<CUri>();
            if (!m_uri->Parse(m_prepared) || m_uri->Scheme().empty())
                m_uri.reset();
            m_valid = true;
        }
        return m_uri.get();
    }

private:
    std::u16string m_base;
    std::string m_prepared;
    std::unique_ptr<CUri> m_uri; // parsed from m_prepared
    bool m_valid = false;
};

// Resolves a prepared reference against a base; nothing when either does not parse, the base
// is not absolute or the result is longer than the limit.
std::optional<std::string> Combine(std::u16string_view base, const std::string& reference) {
    thread_local CBase bases;
    const CUri* baseUri = bases.Get(base);
    CUri referenceUri, result;
    if (baseUri == nullptr || !referenceUri.Parse(reference) ||
        !result.Resolve(referenceUri, *baseUri))
        return std::nullopt;
    std::optional<std::string> text = result.ToString();
    if (text && text->size() > kMaxUrlLength)
        return std::nullopt;
    return text;
}

std::u16string_view PickBase(std::u16string_view sourceUrl, std::u16string_view baseHref) {
    return sourceUrl.empty() ? baseHref : sourceUrl;
}

std::u16string ToUtf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace

bool IsAllowedUrlScheme(std::u16string_view scheme) {
    if (scheme.empty() || scheme.size() > 32)
        return false;
    std::string ascii;
    for (char16_t ch : scheme) {
        if (ch >= 0x80)
            return false;
        ascii += char(ch);
    }
    return IsAllowedScheme(ascii);
}

namespace {

std::optional<std::u16string> ApplyUrlRuleOnce(std::u16string_view base,
                                               std::u16string_view value);

// The rule's answers for the links of one base: a page links to the same places over and over
// (its menus, its own sections, a site's pages), and each answer costs a parse, a resolution
// and a normalisation. Forgotten when the base changes, and whole when the texts it holds
// grow past kLimit characters.
class CUrlAnswers {
public:
    static constexpr size_t kLimit = 64 * 1024;

    const std::optional<std::u16string>& Get(std::u16string_view base, std::u16string_view value) {
        if (base != m_base) {
            m_base.assign(base);
            m_answers.clear();
            m_size = 0;
        }
        if (auto found = m_answers.find(value); found != m_answers.end())
            return found->second;
        std::optional<std::u16string> answer = ApplyUrlRuleOnce(base, value);
        const size_t size = value.size() + (answer ? answer->size() : 0);
        if (m_size + size > kLimit) {
            m_answers.clear();
            m_size = 0;
        }
        m_size += size;
        return m_answers.emplace(std::u16string(value), std::move(answer)).first->second;
    }

private:
    struct CHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const {
            return std::hash<std::u16string_view>()(text);
        }
    };
    std::u16string m_base;
    std::unordered_map<std::u16string, std::optional<std::u16string>, CHash, std::equal_to<>>
        m_answers;
    size_t m_size = 0; // characters of the texts in m_answers
};

} // namespace

std::optional<std::u16string> ApplyUrlRule(std::u16string_view sourceUrl,
                                           std::u16string_view baseHref,
                                           std::u16string_view value) {
    thread_local CUrlAnswers answers;
    return answers.Get(PickBase(sourceUrl, baseHref), value);
}

namespace {

std::optional<std::u16string> ApplyUrlRuleOnce(std::u16string_view base,
                                               std::u16string_view value) {
    std::string combined = PrepareUrl(value);
    if (combined.empty())
        return std::nullopt; // no link at all, not a link to the page itself
    if (!base.empty()) {
        std::optional<std::string> resolved = Combine(base, combined);
        if (!resolved)
            return std::nullopt;
        combined = std::move(*resolved);
    }
    if (combined.size() > kMaxUrlLength)
        return std::nullopt;

    CUri uri;
    if (!uri.Parse(combined) || !uri.Normalize())
        return std::nullopt;
    // The scheme decides what following the link does; a relative reference has none and,
    // without a base, cannot be followed at all.
    if (!IsAllowedScheme(uri.Scheme()))
        return std::nullopt;
    std::optional<std::string> canonical = uri.ToString();
    if (!canonical || canonical->empty() || canonical->size() > kMaxUrlLength)
        return std::nullopt;
    // What a browser reads as the scheme must be what was checked.
    if (SchemeLength(*canonical) == 0 ||
        !IsAllowedScheme(std::string_view(*canonical).substr(0, SchemeLength(*canonical))))
        return std::nullopt;
    return ToUtf16(*canonical);
}

} // namespace

std::u16string ResolveUrl(std::u16string_view sourceUrl, std::u16string_view baseHref,
                          std::u16string_view url) {
    const std::u16string_view base = PickBase(sourceUrl, baseHref);
    if (base.empty())
        return std::u16string(url);
    std::optional<std::string> resolved = Combine(base, PrepareUrl(url));
    if (!resolved)
        return std::u16string(url);
    return ToUtf16(*resolved);
}
