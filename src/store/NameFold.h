// Case folding of notebook, tag and user names, and the tag search pattern built on it.
#pragma once

#include <string>
#include <string_view>

// The name with upper-case letters of the Latin, Greek and Cyrillic alphabets made lower-case
// (UTF-8 in, UTF-8 out); invalid UTF-8 gives "".
std::string FoldName(std::string_view utf8);

// Whether the text holds a control character, a line or a paragraph separator.
bool HasControlCharacters(std::string_view utf8);

// Whether a name may be stored: 1 to maxChars UTF-16 units of valid UTF-8, no control
// characters, no leading or trailing space, none of the forbidden characters.
bool IsValidName(std::string_view utf8, size_t maxChars, std::string_view forbidden = {});

// A search pattern: case-insensitive; without "*" it is a prefix, and each "*" matches any run
// of characters (so "*" alone and "" match every name). The folded prefix before the first "*"
// bounds an index range [lower, upper); glob, when not empty, is the SQLite GLOB that the folded
// name must also match.
struct TagPattern {
    std::string lower;
    std::string upper;
    std::string glob;
};
TagPattern MakeTagPattern(std::string_view utf8);
