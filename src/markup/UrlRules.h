// The URL rules: resolving links and image sources against the page they came from, putting
// them into canonical form and refusing every scheme that is not known to be harmless.
#pragma once

#include "markup/HTMLConvertor.h"

#include <optional>
#include <string>
#include <string_view>

// Longest URL kept, in characters.
inline constexpr size_t kMaxUrlLength = 2083;

// The URL rule for href and src: value resolved against sourceUrl (else baseHref; taken alone
// when both are empty), normalised, unsafe characters percent-escaped. Nothing when the value is
// no usable URL: it cannot be resolved or parsed, it is relative with no base, it is longer than
// kMaxUrlLength or its scheme is not on the allow-list (script and data schemes in any case or
// disguise).
std::optional<std::u16string> ApplyUrlRule(std::u16string_view sourceUrl,
                                           std::u16string_view baseHref,
                                           std::u16string_view value);

// The absolute form of url used to look an image or object up: resolved against sourceUrl (else
// baseHref) with unsafe characters percent-escaped; url itself when both are empty or it cannot
// be resolved. Not canonicalised and no scheme test: the result is a key, not markup.
std::u16string ResolveUrl(std::u16string_view sourceUrl, std::u16string_view baseHref,
                          std::u16string_view url);
inline std::u16string ResolveUrl(const CHTMLConvertor& convertor, std::u16string_view url) {
    return ResolveUrl(convertor.m_sourceUrl, convertor.m_baseHref, url);
}

// True when the scheme (any letter case) is on the allow-list of schemes kept in notes.
bool IsAllowedUrlScheme(std::u16string_view scheme);
