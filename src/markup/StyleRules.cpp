// The inline-style rule: browser-editing properties out, and no declaration that can run script
// or attach behaviour, however it is disguised.
#include "markup/StyleRules.h"

#include "markup/UrlRules.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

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
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

uint32_t HexValue(char16_t ch) {
    return ch <= u'9' ? ch - u'0' : (ch | 0x20) - u'a' + 10;
}

bool IsCssNewline(char16_t ch) {
    return ch == u'\n' || ch == u'\r' || ch == u'\f';
}

// The declaration as the style engine reads it, made comparable: comments removed, escapes
// decoded, ASCII (and full-width ASCII) in lower case, white space and controls removed.
// Disguises such as "expr/**/ession(", "expr\65 ssion(", "EXPRESSION (" all come out the same.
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
        if (ch == u'\\') {
            ++i;
            if (i >= text.size())
                break;
            if (IsHexDigit(text[i])) {
                uint32_t value = 0;
                size_t digits = 0;
                while (i < text.size() && digits < 6 && IsHexDigit(text[i])) {
                    value = value * 16 + HexValue(text[i]);
                    ++i, ++digits;
                }
                if (i < text.size() &&
                    (text[i] == u' ' || text[i] == u'\t' || IsCssNewline(text[i]))) {
                    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                        ++i;
                    ++i;
                }
                ch = value == 0 || value > 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)
                         ? char16_t(0xFFFD)
                         : char16_t(value);
            } else if (IsCssNewline(text[i])) {
                ++i; // an escaped line break continues the string
                continue;
            } else {
                ch = text[i++];
            }
        } else {
            ++i;
        }
        if (ch >= 0xFF01 && ch <= 0xFF5E)
            ch = char16_t(ch - 0xFF01 + 0x21); // full-width forms some engines read as ASCII
        if (ch <= 0x20 || ch == 0x7F)
            continue;
        if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch - u'A' + u'a');
        out += ch;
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
    size_t from = 0;
    for (;;) {
        const size_t start = style.find(property, from);
        if (start == std::u16string::npos)
            return;
        const size_t semicolon = style.find(u';', start + property.size());
        if (semicolon == std::u16string::npos)
            return;
        size_t end = semicolon + 1;
        while (end < style.size() && style[end] == u' ')
            ++end;
        style.erase(start, end - start);
        from = start;
    }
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
