// The character classes of XML names, used by the tree, the parser and the attribute rules.
#pragma once

#include <string_view>

// Name-start characters: A-Z, a-z, "_", ":" and, above 0x7F, letters (base characters and
// ideographs).
bool IsXmlNameStartChar(char16_t ch);
// Name characters: name-start characters, 0-9, "-", "." and, above 0x7F, letters, digits,
// combining characters and extenders.
bool IsXmlNameChar(char16_t ch);

// True when the text is non-empty, starts with a name-start character and continues with name
// characters; false for empty text.
bool IsXmlName(std::u16string_view text);
// True when the text is one or more names separated by single spaces, with nothing before the
// first or after the last; false for empty text.
bool IsXmlNameList(std::u16string_view text);
