/*
 * Reads and parses the settings file afresh on each lookup, so nothing is cached between calls.
 */
#include "app/service_settings.hpp"

#include "base/fileio.hpp"
#include "base/json.hpp"

namespace app {

std::optional<std::string> service_setting(const Handle& app, std::string_view key) {
  auto dir = app.data_dir();
  if (!dir) return std::nullopt;
  auto text = base::fileio::read_file(*dir / std::string(kServiceSettingsFile));
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text parses to a discarded value, which fails the object
  // test below.
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(std::string(key));
  if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace app
