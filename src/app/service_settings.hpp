// Addresses of the online services, as settings: the data folder's "services.json" is a flat
// object of texts (for example {"deepgram_host": "127.0.0.1:8443"}); a key that is missing, a
// file that is absent or unreadable, or a value that is not a non-empty text gives the caller's
// default, which is the real service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"

namespace app {

inline constexpr std::string_view kServiceSettingsFile = "services.json";

std::optional<std::string> service_setting(const Handle& app, std::string_view key);

}  // namespace app
