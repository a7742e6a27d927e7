// The URL and style rules: no URL the rule keeps has a scheme off the allow-list, and applying
// the style rule (or removing Office's properties) twice gives what once gave.
#include "FuzzCheck.h"

#include "base/Utf8.h"
#include "markup/StyleRules.h"
#include "markup/UrlRules.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16) {
        return 0;
    }
    const std::u16string text =
        Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    switch (data[0] % 3) {
    case 0: {
        std::u16string once = text;
        ApplyStyleRule(once);
        std::u16string twice = once;
        ApplyStyleRule(twice);
        FUZZ_CHECK(twice == once);
        break;
    }
    case 1: {
        std::u16string once = text;
        RemoveOfficeStyle(once);
        std::u16string twice = once;
        RemoveOfficeStyle(twice);
        FUZZ_CHECK(twice == once);
        break;
    }
    default: {
        // The value, with the part before the first NUL as the page's own URL when there is one.
        const size_t nul = text.find(u'\0');
        const std::u16string source = nul == std::u16string::npos ? u"" : text.substr(0, nul);
        const std::u16string value = nul == std::u16string::npos ? text : text.substr(nul + 1);
        if (const std::optional<std::u16string> out = ApplyUrlRule(source, u"", value)) {
            const size_t colon = out->find(u':');
            FUZZ_CHECK(colon != std::u16string::npos);
            FUZZ_CHECK(IsAllowedUrlScheme(std::u16string_view(*out).substr(0, colon)));
        }
        break;
    }
    }
    return 0;
}
