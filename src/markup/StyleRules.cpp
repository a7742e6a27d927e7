// The inline-style rule: browser-editing properties out, and no declaration that can run script
// or attach behaviour, however it is disguised.
#include "markup/StyleRules.h"
#include "markup/CharClass.h"

#include "markup/UrlRules.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Properties that make a note editable in browsers; a note decides that itself.
constexpr std::array<std::u16string_view, 2> kEditingProperties = {u"-webkit-user-select:",
                                                                   u"-webkit-user-modify:"};

// Properties that attach code to an element (in normalised form, see NormaliseCss): any whose
// name ends in one of these, vendor prefixes included.
constexpr std::array<std::u16string_view, 2> kBehaviourPropertySuffixes = {u"behavior", u"binding"};

// Text that has no business in a note's style (normalised form): script evaluated by the
// engine, script URLs wherever they stand, and pulling in further style sheets.
constexpr std::array<std::u16string_view, 7> kForbiddenCss = {
    u"expression(", u"javascript:", u"vbscript:", u"livescript:",
    u"mocha:",      u"@import",     u"-o-link"};

// Data URLs that are only ever drawn as raster images.
constexpr std::array<std::u16string_view, 6> kImageDataPrefixes = {
    u"data:image/png", u"data:image/gif",  u"data:image/jpeg",
    u"data:image/jpg", u"data:image/webp", u"data:image/bmp"};

bool IsHexDigit(char16_t ch) {
    return charclass::Is(ch, charclass::kHex);
}

uint32_t HexValue(char16_t ch) {
    return ch <= u'9' ? ch - u'0' : (ch | 0x20) - u'a' + 10;
}

bool IsCssNewline(char16_t ch) {
    return charclass::Is(ch, charclass::kCssNewline);
}

// Reads one escape at text[i] == '\\'; i moves past it. Returns the character it stands for,
// or 0 for an escaped line break (which stands for nothing) and for a backslash at the end.
char16_t ReadEscape(std::u16string_view text, size_t& i) {
    ++i;
    if (i >= text.size())
        return 0;
    if (IsHexDigit(text[i])) {
        uint32_t value = 0;
        size_t digits = 0;
        while (i < text.size() && digits < 6 && IsHexDigit(text[i])) {
            value = value * 16 + HexValue(text[i]);
            ++i, ++digits;
        }
        if (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || IsCssNewline(text[i]))) {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            ++i;
        }
        return value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)
                   ? char16_t(0xFFFD)
                   : char16_t(value);
    }
    if (IsCssNewline(text[i])) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        ++i;
        return 0;
    }
    return text[i++];
}

// Appends a character in comparable form: full-width ASCII as ASCII, ASCII in lower case,
// white space and controls left out.
void AppendComparable(std::u16string& out, char16_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = char16_t(ch - 0xFF01 + 0x21); // full-width forms some engines read as ASCII
    if (ch <= 0x20 || ch == 0x7F)
        return;
    if (ch >= u'A' && ch <= u'Z')
        ch = char16_t(ch - u'A' + u'a');
    out += ch;
}

// The declaration as the style engine reads it, made comparable. It is read as the engine's
// tokenizer does: a comment only outside strings and url() tokens, strings to their closing
// quote or the end of the line, an unquoted url( up to its ")"; escapes are decoded and
// everything but comments is kept (strings with their quotes), so text hidden between a "/*"
// in one string and a "*/" in another is still seen. Disguises such as "expr/**/ession(",
// "expr\65 ssion(" and "EXPRESSION (" all come out the same.
std::u16string NormaliseCss(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char16_t ch = text[i];
        if (ch == u'/' && i + 1 < text.size() && text[i + 1] == u'*') {
            const size_t end = text.find(u"*/", i + 2);
            i = end == std::u16string_view::npos ? text.size() : end + 2;
            continue;
        }
        if (ch == u'"' || ch == u'\'') {
            const char16_t quote = ch;
            out += quote;
            ++i;
            while (i < text.size() && text[i] != quote && !IsCssNewline(text[i])) {
                char16_t inner = text[i] == u'\\' ? ReadEscape(text, i) : text[i++];
                if (inner != 0)
                    AppendComparable(out, inner);
            }
            if (i < text.size() && text[i] == quote)
                ++i;
            out += quote;
            continue;
        }
        if (ch == u'\\') {
            ch = ReadEscape(text, i);
            if (ch == 0)
                continue;
        } else {
            ++i;
        }
        AppendComparable(out, ch);
        // An unquoted url( runs to its ")" whatever it holds; a "/*" in it opens no comment.
        if (ch == u'(' && out.ends_with(u"url(")) {
            size_t next = i;
            while (next < text.size() && (text[next] == u' ' || text[next] == u'\t' ||
                                          IsCssNewline(text[next])))
                ++next;
            if (next < text.size() && text[next] != u'"' && text[next] != u'\'') {
                while (i < text.size() && text[i] != u')') {
                    char16_t inner = text[i] == u'\\' ? ReadEscape(text, i) : text[i++];
                    if (inner != 0)
                        AppendComparable(out, inner);
                }
            }
        }
    }
    return out;
}

// A url() target (normalised) that may stay: relative, an allowed scheme or a raster image.
bool IsSafeCssUrl(std::u16string_view target) {
    if (!target.empty() && (target.front() == u'"' || target.front() == u'\''))
        target.remove_prefix(1);
    if (!target.empty() && (target.back() == u'"' || target.back() == u'\''))
        target.remove_suffix(1);
    size_t colon = 0;
    while (colon < target.size() && target[colon] != u':' && target[colon] != u'/' &&
           target[colon] != u'?' && target[colon] != u'#')
        ++colon;
    if (colon == target.size() || target[colon] != u':')
        return true; // relative
    if (std::ranges::any_of(kImageDataPrefixes,
                            [&](std::u16string_view prefix) { return target.starts_with(prefix); }))
        return true;
    return IsAllowedUrlScheme(target.substr(0, colon));
}

bool IsUnsafeDeclaration(std::u16string_view declaration) {
    const std::u16string css = NormaliseCss(declaration);
    const std::u16string_view property = std::u16string_view(css).substr(0, css.find(u':'));
    if (std::ranges::any_of(kBehaviourPropertySuffixes,
                            [&](std::u16string_view suffix) { return property.ends_with(suffix); }))
        return true;
    if (std::ranges::any_of(kForbiddenCss, [&](std::u16string_view forbidden) {
            return css.find(forbidden) != std::u16string::npos;
        }))
        return true;
    for (size_t at = css.find(u"url("); at != std::u16string::npos;
         at = css.find(u"url(", at + 4)) {
        const size_t start = at + 4;
        const size_t end = css.find(u')', start);
        const std::u16string_view target =
            std::u16string_view(css).substr(start, end == std::u16string::npos ? end : end - start);
        if (!IsSafeCssUrl(target))
            return true;
    }
    return false;
}

// Length of the declaration that starts at from: up to the next ";" outside strings,
// parentheses and comments, or to the end.
size_t DeclarationLength(std::u16string_view style, size_t from) {
    char16_t quote = 0;
    int depth = 0;
    size_t i = from;
    while (i < style.size()) {
        const char16_t ch = style[i];
        if (ch == u'\\') {
            i += 2;
            continue;
        }
        if (quote) {
            if (ch == quote || IsCssNewline(ch))
                quote = 0;
        } else if (ch == u'/' && i + 1 < style.size() && style[i + 1] == u'*') {
            const size_t end = style.find(u"*/", i + 2);
            i = end == std::u16string_view::npos ? style.size() : end + 2;
            continue;
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else if (ch == u'(') {
            ++depth;
        } else if (ch == u')') {
            depth = std::max(depth - 1, 0);
        } else if (ch == u';' && depth == 0) {
            break;
        }
        ++i;
    }
    return std::min(i, style.size()) - from;
}

} // namespace

void StripStyleProperty(std::u16string& style, std::u16string_view property) {
    if (property.empty())
        return;
    // One pass that keeps text at the front of the buffer and matches the property against it
    // as it grows (Knuth-Morris-Pratt, with the match state stored per kept character): after
    // a cut the search goes on from the text kept before it, so an occurrence that the cut
    // joins together is found too, and stripping again changes nothing.
    const size_t p = property.size();
    std::vector<size_t> failure(p, 0);
    for (size_t k = 1, m = 0; k < p; ++k) {
        while (m > 0 && property[k] != property[m])
            m = failure[m - 1];
        if (property[k] == property[m])
            ++m;
        failure[k] = m;
    }
    std::vector<size_t> state(style.size() + 1, 0); // match length after each kept character
    size_t kept = 0;
    size_t read = 0;
    while (read < style.size()) {
        const char16_t ch = style[read++];
        size_t m = state[kept];
        while (m > 0 && ch != property[m])
            m = failure[m - 1];
        if (ch == property[m])
            ++m;
        style[kept++] = ch;
        state[kept] = m;
        if (m < p)
            continue;
        const size_t semicolon = style.find(u';', read);
        if (semicolon == std::u16string::npos)
            break; // this occurrence and everything after it stay
        size_t end = semicolon + 1;
        while (end < style.size() && style[end] == u' ')
            ++end;
        kept -= p;
        read = end;
    }
    // What was not read (after an occurrence without ";") stays as it is.
    style.erase(kept, read - kept);
}

void RemoveUnsafeStyle(std::u16string& style) {
    std::u16string kept;
    size_t at = 0;
    bool changed = false;
    while (at < style.size()) {
        const size_t length = DeclarationLength(style, at);
        size_t next = at + length;
        if (next < style.size())
            ++next; // the ";"
        const std::u16string_view declaration = std::u16string_view(style).substr(at, length);
        if (IsUnsafeDeclaration(declaration)) {
            // As with the editing properties: the blanks before the declaration stay, the
            // declaration, its ";" and the spaces after it go.
            const size_t blanks = std::min(declaration.find_first_not_of(u" \t\r\n\f"), length);
            kept.append(style, at, blanks);
            changed = true;
            while (next < style.size() && style[next] == u' ')
                ++next;
        } else {
            kept.append(style, at, next - at);
        }
        at = next;
    }
    if (changed)
        style = std::move(kept);
}

void ApplyStyleRule(std::u16string& style) {
    for (std::u16string_view property : kEditingProperties)
        StripStyleProperty(style, property);
    RemoveUnsafeStyle(style);
    RemoveOfficeStyle(style);
}

void RemoveOfficeStyle(std::u16string& style) {
    std::u16string kept;
    size_t at = 0;
    bool changed = false;
    while (at < style.size()) {
        const size_t length = DeclarationLength(style, at);
        size_t next = std::min(at + length + 1, style.size());
        const std::u16string_view declaration = std::u16string_view(style).substr(at, length);
        const size_t name = std::min(declaration.find_first_not_of(u" \t\r\n\f"), length);
        const std::u16string_view rest = declaration.substr(name);
        const bool office = rest.size() > 4 && (rest[0] | 0x20) == u'm' &&
                            (rest[1] | 0x20) == u's' && (rest[2] | 0x20) == u'o' &&
                            rest[3] == u'-';
        if (office) {
            kept.append(style, at, name);
            changed = true;
            while (next < style.size() && style[next] == u' ')
                ++next;
        } else {
            kept.append(style, at, next - at);
        }
        at = next;
    }
    if (changed)
        style = std::move(kept);
}
