// String-table look-up.
#include "app/AppStrings.h"

#include "app/LanguageModule.h"

#include <algorithm>

std::u16string LoadAppString(uint32_t id) {
    if (const char16_t* translated = LanguageModuleString(id)) {
        return translated;
    }
    auto it = std::lower_bound(std::begin(kAppStrings), std::end(kAppStrings), id,
                               [](const AppStringDef& def, uint32_t v) { return def.id < v; });
    return it != std::end(kAppStrings) && it->id == id ? std::u16string(it->text)
                                                       : std::u16string();
}
