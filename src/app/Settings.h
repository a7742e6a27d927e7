// The service's registry values: names, keys and defaults, looked up by the settings getters.
#pragma once

#include <cstdint>
#include <iterator>

// Subkeys of the product key; null is the product key itself.
inline constexpr const char16_t* kClipperSubKey = u"PlClipper";
inline constexpr const char16_t* kTrayAppletSubKey = u"TrayApplet";
inline constexpr const char16_t* kKeyPathsSubKey = u"KeyPaths";

// 32-bit number settings; any non-zero value counts as true.
enum class FlagSetting : uint32_t {
    Disabled,
    SkipDialog,
    StripStyles,
    OpenInNewWindow,
    ShowNotifications,
    ShortcutCreated,
};

struct FlagSettingDef {
    FlagSetting id;
    const char16_t* name;
    const char16_t* subKey;
    uint32_t defaultValue;
};

inline constexpr FlagSettingDef kFlagSettings[] = {
    {FlagSetting::Disabled, u"Disabled", kClipperSubKey, 0},
    {FlagSetting::SkipDialog, u"SkipDialog", kClipperSubKey, 0},
    {FlagSetting::StripStyles, u"StripStyles", kClipperSubKey, 0},
    {FlagSetting::OpenInNewWindow, u"OpenInNewWindow", kClipperSubKey, 1},
    {FlagSetting::ShowNotifications, u"ShowNotifications", kClipperSubKey, 1},
    {FlagSetting::ShortcutCreated, u"PlclipperShortcut", kKeyPathsSubKey, 0},
};

// Text settings; only OpenPennloftParam is created (empty) when a read finds it missing.
enum class TextSetting : uint32_t {
    PennloftPath,
    LogPath,
    LastLogin,
    ApplicationLanguage,
    OpenPennloftParam,
    ClipperLastLogin,
};

struct TextSettingDef {
    TextSetting id;
    const char16_t* name;
    const char16_t* subKey;
    bool createIfMissing;
};

inline constexpr TextSettingDef kTextSettings[] = {
    {TextSetting::PennloftPath, u"PennloftPath", nullptr, false},
    {TextSetting::LogPath, u"LogPath", nullptr, false},
    {TextSetting::LastLogin, u"LastLogin", nullptr, false},
    {TextSetting::ApplicationLanguage, u"ApplicationLanguage", nullptr, false},
    {TextSetting::OpenPennloftParam, u"OpenPennloftParam", kTrayAppletSubKey, true},
    {TextSetting::ClipperLastLogin, u"LastLogin", kClipperSubKey, false},
};

// The tables are indexed by their enums.
constexpr bool SettingTablesInOrder() {
    for (uint32_t i = 0; i < std::size(kFlagSettings); ++i) {
        if (uint32_t(kFlagSettings[i].id) != i) {
            return false;
        }
    }
    for (uint32_t i = 0; i < std::size(kTextSettings); ++i) {
        if (uint32_t(kTextSettings[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(SettingTablesInOrder());

constexpr const FlagSettingDef& FlagSettingOf(FlagSetting id) {
    return kFlagSettings[uint32_t(id)];
}
constexpr const TextSettingDef& TextSettingOf(TextSetting id) {
    return kTextSettings[uint32_t(id)];
}
