// The online speech service's key: kept in the keyring (an older key file moved into it once the
// keyring holds it), its two commands, and the service's address from the settings.
#include <algorithm>
#include <system_error>

#include "app/context.hpp"
#include "app/service_settings.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "listening/engines/deepgram.hpp"

namespace listening::engines::deepgram {

namespace fs = std::filesystem;

namespace {

// Accepts 1 to 200 ASCII letters and digits. Callers trim first, so a blank that still reaches it
// lies inside the key and fails it, as does a dash.
bool key_form_ok(std::string_view k) {
  if (k.empty() || k.size() > 200) return false;
  return std::all_of(k.begin(), k.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Reads, writes and removals all go through this one service and account pair, so they reach the
// same keyring entry.
const std::string kService(kKeyringService);
const std::string kAccount(kKeyringAccount);

}  // namespace

// Makes the folder but not the file, so a returned path does not mean that an older key file
// exists.
Result<fs::path> key_path(const app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  if (auto made = base::fileio::make_dirs(*dir); !made) return err(made.error());
  return *dir / "deepgram.key";
}

// Reading can also write: a key found only in the older file is put in the keyring on the way. A
// caller that merely asks whether a key exists sets off the same move.
std::optional<std::string> load_key(const app::Handle& app, app::Keyring& keyring) {
  // A failed lookup, a missing entry and a blank value all fall through to the older file.
  if (auto stored = keyring.get(kService, kAccount); stored && *stored) {
    std::string k(base::text::trim(**stored));
    if (!k.empty()) return k;
  }
  auto path = key_path(app);
  if (!path) return std::nullopt;
  auto text = base::fileio::read_file(*path);
  if (!text) return std::nullopt;
  std::string k(base::text::trim(*text));
  if (k.empty()) return std::nullopt;
  // The older file goes only once the keyring holds its key; until then it is read again.
  if (keyring.set(kService, kAccount, k)) {
    // The error code keeps a failed removal from throwing. A file left behind is not read while
    // the keyring holds a usable key.
    std::error_code ec;
    fs::remove(*path, ec);
  } else {
    base::logging::write("WARN", "the Deepgram key could not be moved into the keyring; it stays in the older file");
  }
  // The key is returned even when the move failed, so listening does not depend on a writable
  // keyring.
  return k;
}

Result<void> set_deepgram_key(const app::Handle& app, app::Keyring& keyring, const std::string& key) {
  const std::string k(base::text::trim(key));
  // Needed for removal as well as replacement: with the file left in place, load_key would find
  // the old key there and put it back in the keyring.
  auto remove_file = [&] {
    if (auto path = key_path(app)) {
      std::error_code ec;
      fs::remove(*path, ec);
    }
  };
  if (k.empty()) {
    (void)keyring.remove(kService, kAccount);
    remove_file();
    return {};
  }
  if (!key_form_ok(k)) return err(std::string(kBadKey));
  // The keyring is written before the file goes, so a failed write returns its error with the
  // older file untouched.
  if (auto stored = keyring.set(kService, kAccount, k); !stored) return err(stored.error());
  remove_file();
  return {};
}

// The two settings are independent, and one that is absent leaves its default from Endpoint.
Endpoint endpoint(const app::Handle& app) {
  Endpoint e;
  if (auto host = app::service_setting(app, "deepgram_host")) e.host = *host;
  if (auto ca = app::service_setting(app, "deepgram_ca_file")) e.ca_file = fs::path(*ca);
  return e;
}

namespace {
struct KeyArgs {
  std::string key;
  static constexpr auto fields() { return std::tuple{app::commands::field("key", &KeyArgs::key)}; }
};
}  // namespace

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.add("has_deepgram_key", Runs::Main,
        [](Context& c, const NoArgs&) { return load_key(c.app, *c.services.keyring).has_value(); });
  t.add("set_deepgram_key", Runs::Main,
        [](Context& c, const KeyArgs& a) { return set_deepgram_key(c.app, *c.services.keyring, a.key); });
}

}  // namespace listening::engines::deepgram
