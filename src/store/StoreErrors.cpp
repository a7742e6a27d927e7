// Texts of the store's results, looked up in their table.
#include "store/StoreErrors.h"

namespace {

// Looks results up by exact value in kStoreErrors; both public functions pass what is not found
// there to the general HRESULT lookups, so callers need not know a result's origin.
const StoreErrorInfo* Find(HRESULT hr) {
    for (const StoreErrorInfo& info : kStoreErrors) {
        if (info.hr == hr) {
            return &info;
        }
    }
    return nullptr;
}

} // namespace

std::u16string GetStoreErrorText(HRESULT hr) {
    const StoreErrorInfo* info = Find(hr);
    return info != nullptr ? std::u16string(info->text) : GetHResultText(hr);
}

const char16_t* GetStoreErrorName(HRESULT hr) {
    const StoreErrorInfo* info = Find(hr);
    return info != nullptr ? info->name : GetHResultName(hr);
}
