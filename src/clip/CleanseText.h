// CleanseText: the one cleaner of free texts (note and resource attributes, note titles, tag
// names) by keeping what a character-class pattern matches.
#pragma once

#include <string>

// Keeps the concatenation of the successive matches of pattern (UTF-8 mode) in text, trims white
// space at both ends when trim is set, then cuts the result to maxLength code units when
// maxLength is positive. Returns true when the length of text changed. An empty text stays
// empty (false); a pattern that does not compile leaves text unchanged (false, logged).
bool CleanseText(std::u16string& text, const char* pattern, int maxLength, bool trim);

// The three uses of CleanseText with their patterns and limits.
struct CCleanseRule {
    const char* pattern;
    int maxLength;
};

// Values of note-attributes and resource-attributes elements.
inline constexpr CCleanseRule kCleanseAttributeValue{"([^\\p{Cc}\\p{Zl}\\p{Zp}])+", 4096};
// A note title as the user edits it.
inline constexpr CCleanseRule kCleanseTitle{"([^\\p{Cc}\\p{Zl}\\p{Zp}])+", 255};
// One tag name: commas separate tags, so they never stand inside one.
inline constexpr CCleanseRule kCleanseTagName{"([^,\\p{Cc}\\p{Zl}\\p{Zp}])+", 100};

inline bool CleanseText(std::u16string& text, const CCleanseRule& rule, bool trim) {
    return CleanseText(text, rule.pattern, rule.maxLength, trim);
}
