// The style rule for inline style attributes: removes the browser-editing properties and every
// declaration that could run script or pull in behaviour (expression(), script URLs, bindings).
#pragma once

#include <string>
#include <string_view>

// Applies the style rule to the value in place. The result may be empty.
void ApplyStyleRule(std::u16string& style);

// Removes each occurrence of property (for example "-webkit-user-select:", exact,
// case-sensitive) up to and including the next ";" and the spaces after it. An occurrence with
// no ";" after it stays, with everything behind it. An empty property changes nothing.
void StripStyleProperty(std::u16string& style, std::u16string_view property);

// Removes every declaration that could run script or load behaviour, however it is written
// (escapes, comments, case, white space): expression(), script and unknown URL schemes inside
// url(), behavior, -moz-binding, @import and the like. Other declarations stay as written.
void RemoveUnsafeStyle(std::u16string& style);

// Removes every declaration of Office's own properties (mso-list, mso-bidi-font-family, any name
// beginning with "mso-" in any case), which mean nothing outside Office, with its ";" and the
// spaces after it. Other declarations stay as written.
void RemoveOfficeStyle(std::u16string& style);
