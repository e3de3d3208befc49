// The language-model service's settings: "llm.json" in the data folder (owner-only, never the
// key) and the key in the keyring. Nothing is kept in memory: every command and every request
// reads them again, so a change applies from the next request on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/services.hpp"
#include "base/docstore.hpp"
#include "base/result.hpp"

namespace llm {

// Where the key is kept: the program's keyring service (the one the speech service's key uses
// too), an account of its own.
inline constexpr const char* kKeyringService = "org.orvane.Orvane";
inline constexpr const char* kKeyringAccount = "language-model-api-key";

inline constexpr std::string_view kBadProtocol = "Choose OpenAI-compatible or Anthropic-compatible.";
inline constexpr std::string_view kBadAddress =
    "The address must start with https:// (or http://localhost for a server on this computer).";

// The stored settings, in their declared order.
struct Saved {
  bool enabled = false;
  std::string protocol;
  std::string base_url;
  std::string model;
  std::string api_key;  // from the keyring; empty when none is stored
  // Whether `base_url` is the address the stored key was given for: read from "llm.json", or the
  // default while no settings were ever written. After a file that did not read (set aside as
  // "llm.json.bad"), the key's host is unknown.
  bool host_known = false;
};

// The settings as the pages see them: the key itself never leaves the core, only whether one is
// stored.
struct LlmSettings {
  bool enabled = false;
  std::string protocol, base_url, model;
  bool has_key = false;
  static constexpr const char* kRecord = "LlmSettings";
  static constexpr auto fields() {
    using app::commands::field;
    using R = LlmSettings;
    return std::tuple{field("enabled", &R::enabled), field("protocol", &R::protocol), field("base_url", &R::base_url),
                      field("model", &R::model), field("has_key", &R::has_key)};
  }
};

// "llm.json" in the data folder (the folder created when missing).
Result<std::filesystem::path> path(const app::Handle& app);

// The current settings; whatever goes wrong gives the defaults. A file that does not read (not
// UTF-8, not JSON, not an object, a key twice or a value of the wrong type) is set aside as
// "llm.json.bad" (".bad.2", ...) with an ERROR line in the log; the stored key stays. A key left in
// "llm.json" by an older version is moved into the keyring (and out of the file) first.
Saved load(const app::Handle& app, app::Keyring& keyring);

// Reads "llm.json" of the data folder `dir` without the keyring, setting it aside as load() does
// when it does not read; answers what was set aside (at start, so that the operator is told).
std::optional<base::docstore::Aside> check_file(const std::filesystem::path& dir);

// The part of an address two addresses are compared by: the text between "://" and the first
// "/", "?" or "#", ASCII letters in lower case (a port and any user part included).
std::string host(std::string_view address);

// Whether requests may go to `address`: it parses as a URL (libcurl's parser, not string cuts),
// carries no user name or password, and is https, or http to this computer (localhost,
// 127.0.0.1, [::1]). Checked when the settings are stored and again before every request.
bool address_allowed(std::string_view address);

// The host the URL parser reads in `address` (lower case); none when it does not parse.
std::optional<std::string> url_host(std::string_view address);

// An address as it may be shown in a message or the log: without user part, query or fragment.
std::string shown_address(std::string_view address);

struct SetArgs {
  bool enabled = false;
  std::string protocol;
  std::string base_url;
  std::string model;
  std::optional<std::string> api_key;  // none: keep (while the host stays); blank: remove
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("enabled", &SetArgs::enabled), field("protocol", &SetArgs::protocol),
                      field("baseUrl", &SetArgs::base_url), field("model", &SetArgs::model),
                      field("apiKey", &SetArgs::api_key)};
  }
};

Result<void> set_llm_settings(const app::Handle& app, app::Keyring& keyring, const SetArgs& args);

// The answer of llm_settings: everything but the key, and whether one is stored.
LlmSettings settings_shown(const Saved& saved);

}  // namespace llm
