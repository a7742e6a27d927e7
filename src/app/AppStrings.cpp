// String-table look-up.
#include "app/AppStrings.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<const AppStringDef*> s_moduleTable{nullptr};
std::atomic<size_t> s_moduleCount{0};

const AppStringDef* Find(const AppStringDef* begin, const AppStringDef* end, uint32_t id) {
    // Needs ids in ascending order. A search for 143 in the program's table lands on 144, so the
    // id is compared again. An entry with null text counts as missing.
    auto it = std::lower_bound(begin, end, id,
                               [](const AppStringDef& def, uint32_t v) { return def.id < v; });
    return it != end && it->id == id && it->text != nullptr ? it : nullptr;
}

} // namespace

std::u16string LoadAppString(uint32_t id) {
    if (const AppStringDef* table = s_moduleTable.load()) {
        if (const AppStringDef* def = Find(table, table + s_moduleCount.load(), id)) {
            return def->text;
        }
    }
    const AppStringDef* def = Find(std::begin(kAppStrings), std::end(kAppStrings), id);
    return def ? std::u16string(def->text) : std::u16string();
}

void SetAppStringModule(const AppStringDef* table, size_t count) {
    s_moduleTable.store(nullptr);
    // The count is stored before the table is published, so a reader that finds the new table also
    // finds its length.
    s_moduleCount.store(table ? count : 0);
    s_moduleTable.store(table);
}
