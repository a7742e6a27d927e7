// The HTML converter's error codes with the name and text a person sees for each.
#pragma once

#include "markup/HTMLConvertor.h"

#include <cstdint>
#include <iterator>
#include <string_view>

struct HTMLConvertorErrorEntry {
    int32_t code;
    std::string_view name;
    std::string_view text;
};

inline constexpr HTMLConvertorErrorEntry kHTMLConvertorErrors[] = {
    {CHTMLConvertor::kErrorNone, "NONE", "no error"},
    {CHTMLConvertor::kErrorStream, "STREAM", "the output could not be kept"},
    {CHTMLConvertor::kErrorCleanup, "CLEANUP", "the HTML clean-up failed"},
    {CHTMLConvertor::kErrorLoad, "LOAD",
     "the cleaned page could not be loaded (for example nesting deeper than 1024 elements)"},
    {CHTMLConvertor::kErrorNoNote, "NO_BODY", "the page has no body (a frameset)"},
    {CHTMLConvertor::kErrorInvalid, "INVALID", "the note does not validate"},
};

namespace detail {
constexpr bool HTMLConvertorErrorsAscend() {
    for (size_t i = 1; i < std::size(kHTMLConvertorErrors); ++i) {
        if (kHTMLConvertorErrors[i - 1].code >= kHTMLConvertorErrors[i].code) {
            return false;
        }
    }
    return true;
}
} // namespace detail
static_assert(detail::HTMLConvertorErrorsAscend(), "one entry per code, in ascending order");

// The entry of a code; {code, "UNKNOWN", "unknown error"} for a code outside the table.
constexpr HTMLConvertorErrorEntry HTMLConvertorError(int32_t code) {
    for (const auto& entry : kHTMLConvertorErrors) {
        if (entry.code == code) {
            return entry;
        }
    }
    return {code, "UNKNOWN", "unknown error"};
}
