// Who the native-messaging host is and whom it serves: the host name browsers look it up by,
// and the one extension allowed to start it, in its Chromium and Firefox forms.
#pragma once

#include <string_view>

namespace host {

// The name of the host manifest (NAME.json) and of the host in runtime.connectNative.
inline constexpr std::string_view kHostName = "com.pennloft.clipper";
inline constexpr std::string_view kDescription = "Pennloft Clipper: clips from the browser";
// The extension id Chromium derives from the public key fixed in extension/manifest.json.
inline constexpr std::string_view kChromiumExtensionId = "hchbepdheolpedlgpgdfgnlampiiijip";
inline constexpr std::string_view kChromiumOrigin =
    "chrome-extension://hchbepdheolpedlgpgdfgnlampiiijip/";
// browser_specific_settings.gecko.id of extension/manifest.json.
inline constexpr std::string_view kGeckoExtensionId = "clipper@pennloft.com";

static_assert(kChromiumOrigin.substr(19, 32) == kChromiumExtensionId);

} // namespace host
