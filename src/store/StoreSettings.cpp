// The settings are read afresh each time, like every other setting of the product.
#include "store/StoreSettings.h"

#include "app/AppGlobal.h"
#include "base/Utf8.h"

// Turns the product's settings into the store's folder and limits; each call reads them again, so
// a change counts from the next call.
std::string GetStoreFolder() {
    return Utf16ToUtf8(g_AppGlobal.GetDataPath());
}

StoreOptions ReadStoreOptions() {
    StoreOptions options;
    uint32_t allowance = kDefaultUploadAllowanceMB;
    g_AppGlobal.Key().GetDWORD(allowance, kUploadAllowanceValue, kStoreSubKey);
    // Widened to 64 bits before the shift from MB to bytes: 4096 MB would become 0 in 32 bits.
    options.uploadAllowance = uint64_t(allowance == 0 ? kDefaultUploadAllowanceMB : allowance)
                              << 20;
    uint32_t maxResources = kDefaultMaxResources;
    g_AppGlobal.Key().GetDWORD(maxResources, kMaxResourcesValue, kStoreSubKey);
    options.maxResourcesPerNote = maxResources == 0 ? kDefaultMaxResources : maxResources;
    return options;
}
