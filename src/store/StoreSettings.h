// Where the store lives and the limits it keeps, from the product's settings.
#pragma once

#include "store/NoteStore.h"

#include <string>

// Subkey of the product key holding the store's limits.
inline constexpr const char16_t* kStoreSubKey = u"Store";
// REG_DWORD values of that subkey and their defaults.
inline constexpr const char16_t* kUploadAllowanceValue = u"UploadAllowanceMB";
inline constexpr uint32_t kDefaultUploadAllowanceMB = 1024;
inline constexpr const char16_t* kMaxResourcesValue = u"MaxResourcesPerNote";
inline constexpr uint32_t kDefaultMaxResources = 100;

// The data folder of the settings, UTF-8.
std::string GetStoreFolder();
// The limits of the settings, the defaults where a value is missing or 0.
StoreOptions ReadStoreOptions();
