// The attribute rules: bring a kept element's attributes into note-markup shape (fix-ups, the
// allow-list of its definition, value checks with repair from defaults, the URL and style rules).
#pragma once

#include "markup/HTMLConvertor.h"

#include <string_view>

class CXMLElement;
struct CHTMLTag;

// Applies the fix-ups, removes every attribute the definition does not allow or whose value
// fails its check (or is empty), repairs values from defaults and resolves href and src against
// sourceUrl, else baseHref. False when the element must be refused (a required attribute that
// cannot be repaired); the attributes not yet visited then stay as they are.
bool ApplyAttributeRules(CXMLElement& element, const CHTMLTag& tag, std::u16string_view sourceUrl,
                         std::u16string_view baseHref);
// The same with the converter's source URL and page base.
inline bool ApplyAttributeRules(CXMLElement& element, const CHTMLTag& tag,
                                const CHTMLConvertor& convertor) {
    return ApplyAttributeRules(element, tag, convertor.m_sourceUrl, convertor.m_baseHref);
}
