#include "llm/settings.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/docstore.hpp"
#include "base/fileio.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace llm {

namespace {

// ---- addresses, through libcurl's URL parser ---------------------------------------------------

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// The URL parsed as it is written (no scheme guessed, none added); none when it does not parse.
Url parse(std::string_view address) {
  Url u(curl_url());
  if (!u) return nullptr;
  const std::string text(address);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

std::optional<std::string> part(const Url& u, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(u.get(), which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// ---- "llm.json" -------------------------------------------------------------------------------

// Guards the read-modify-write of "llm.json": the key's move out of an older file (which can run
// on pool threads during requests) never writes over settings stored at the same moment.
std::mutex& file_lock() {
  static std::mutex m;
  return m;
}

struct FileContent {
  Saved saved;                        // without the key
  std::optional<std::string> legacy;  // "api_key" of an older version
};

// A file that is not UTF-8, not JSON, not an object, holds a key twice or a value of the wrong
// type does not read; the error says which.
Result<FileContent> parse_file(std::string_view text) {
  if (!base::text::valid_utf8(text)) return err("not UTF-8 text");
  bool twice = false;
  std::vector<std::set<std::string>> keys;
  nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& v) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) keys.emplace_back();
    if (ev == E::object_end && !keys.empty()) keys.pop_back();
    if (ev == E::key && !keys.empty() && !keys.back().insert(v.get<std::string>()).second) twice = true;
    return true;
  };
  auto v = nlohmann::json::parse(text, check, false);
  if (v.is_discarded()) return err("not JSON");
  if (!v.is_object()) return err("not a JSON object");
  if (twice) return err("a key given twice");
  FileContent out;
  auto text_of = [&](const char* key, std::string& into) {
    auto it = v.find(key);
    if (it == v.end()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  if (auto it = v.find("enabled"); it != v.end()) {
    if (!it->is_boolean()) return err("\"enabled\" is not true or false");
    out.saved.enabled = it->get<bool>();
  }
  if (!text_of("protocol", out.saved.protocol) || !text_of("base_url", out.saved.base_url) ||
      !text_of("model", out.saved.model))
    return err("a setting that is not text");
  std::string legacy;
  if (!text_of("api_key", legacy)) return err("\"api_key\" is not text");
  if (!legacy.empty()) out.legacy = legacy;
  return out;
}

// The file's settings; none when there is no file or it did not read (it is then set aside and
// logged, so the next save writes a new file and never over it).
base::docstore::Loaded<FileContent> load_file(const fs::path& p) {
  return base::docstore::load(
      p, parse_file, FileContent{},
      {"The language-model settings (llm.json)", "the settings start afresh; the stored API key is kept"});
}

std::optional<FileContent> read_settings(const fs::path& p) {
  auto loaded = load_file(p);
  if (loaded.missing || loaded.notice) return std::nullopt;
  loaded.value.saved.host_known = true;
  return std::move(loaded.value);
}

std::string file_text(const Saved& s) {
  Json j = Json::object();
  j["enabled"] = s.enabled;
  j["protocol"] = s.protocol;
  j["base_url"] = s.base_url;
  j["model"] = s.model;
  return j.dump(2);
}

// Written through an owner-only sibling and a rename, so the file is never readable by others,
// not even for a moment, and never torn.
Result<void> write_settings(const fs::path& p, const Saved& s) {
  base::docstore::SaveOptions how;
  how.mode = 0600;
  return base::docstore::save(p, file_text(s), how);
}

std::string trimmed(std::string_view s) { return std::string(base::text::trim(s)); }

}  // namespace

std::optional<std::string> url_host(std::string_view address) {
  auto u = parse(address);
  if (!u) return std::nullopt;
  auto h = part(u, CURLUPART_HOST);
  if (!h) return std::nullopt;
  return base::text::ascii_lower(*h);
}

std::string host(std::string_view address) {
  const auto at = address.find("://");
  if (at == std::string_view::npos) return {};
  std::string_view rest = address.substr(at + 3);
  if (const auto again = rest.find("://"); again != std::string_view::npos) rest = rest.substr(0, again);
  if (const auto cut = rest.find_first_of("/?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  return base::text::ascii_lower(std::string(rest));
}

bool address_allowed(std::string_view address) {
  // The scheme is compared as written: "HTTPS://" is not taken for "https://".
  const bool https = address.starts_with("https://");
  if (!https && !address.starts_with("http://")) return false;
  auto u = parse(address);
  if (!u) return false;
  // A user part is never accepted: "http://localhost:80@elsewhere" goes to "elsewhere".
  if (part(u, CURLUPART_USER) || part(u, CURLUPART_PASSWORD) || part(u, CURLUPART_OPTIONS)) return false;
  auto h = part(u, CURLUPART_HOST);
  if (!h || h->empty()) return false;
  if (https) return true;
  const std::string name = base::text::ascii_lower(*h);
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

std::string shown_address(std::string_view address) {
  if (auto u = parse(address)) {
    curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    if (auto s = part(u, CURLUPART_URL)) return *s;
  }
  // Not a URL: cut what could be a query, and a user part before the host.
  std::string s(address.substr(0, address.find_first_of("?#")));
  const auto scheme = s.find("://");
  const auto from = scheme == std::string::npos ? 0 : scheme + 3;
  const auto slash = s.find('/', from);
  const auto atsign = s.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (atsign != std::string::npos && atsign >= from) s.erase(from, atsign + 1 - from);
  return s;
}

Result<fs::path> path(const app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  if (auto r = base::fileio::make_dirs(*dir); !r) return err(r.error());
  return *dir / "llm.json";
}

std::optional<base::docstore::Aside> check_file(const fs::path& dir) {
  std::lock_guard l(file_lock());
  return load_file(dir / "llm.json").aside;
}

Saved load(const app::Handle& app, app::Keyring& keyring) {
  auto p = path(app);
  if (!p) return {};
  auto content = read_settings(*p);
  if (!content) {
    content = FileContent{};
    std::error_code ec;
    auto aside = *p;
    aside += ".bad";
    content->saved.host_known = !fs::exists(*p, ec) && !fs::exists(fs::symlink_status(aside, ec));
  }
  if (content->legacy) {
    std::lock_guard l(file_lock());
    // Read again under the lock: settings stored since the first read are the ones kept.
    if (auto now = read_settings(*p); now && now->legacy) {
      content = now;
      // The file loses the key only once the keyring holds it.
      if (keyring.set(kKeyringService, kKeyringAccount, *now->legacy)) (void)write_settings(*p, now->saved);
    }
  }
  Saved out = content->saved;
  if (auto key = keyring.get(kKeyringService, kKeyringAccount); key && *key) out.api_key = **key;
  return out;
}

LlmSettings settings_shown(const Saved& s) {
  return LlmSettings{s.enabled, s.protocol, s.base_url, s.model, !s.api_key.empty()};
}

Result<void> set_llm_settings(const app::Handle& app, app::Keyring& keyring, const SetArgs& a) {
  if (a.protocol != "openai" && a.protocol != "anthropic") return err(std::string(kBadProtocol));
  std::string address = trimmed(a.base_url);
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (a.enabled && !address_allowed(address)) return err(std::string(kBadAddress));

  auto p = path(app);
  if (!p) return err(p.error());
  const Saved current = load(app, keyring);
  std::lock_guard l(file_lock());

  // A key stays only with the host it was given for. Both the written host and the one the URL
  // parser reads must be the same.
  const bool same_host = host(current.base_url) == host(address) &&
                         url_host(current.base_url).value_or("") == url_host(address).value_or("");
  // A file that could not be read never removes a key (only blanks typed by the operator do).
  const bool host_changed = current.host_known && !same_host;
  std::string key = host_changed ? std::string() : current.api_key;
  bool drop_stored = host_changed;
  if (a.api_key) {
    key = trimmed(*a.api_key);
    if (key.empty()) drop_stored = true;
  }
  // The old key goes before the new address is written: a removal that fails leaves the old
  // settings as they were, never the old key beside a new host.
  if (drop_stored) {
    if (auto r = keyring.remove(kKeyringService, kKeyringAccount); !r)
      return err("Could not remove the stored API key: " + r.error());
  }
  const Saved next{a.enabled, a.protocol, address, trimmed(a.model), {}, true};
  if (auto w = write_settings(*p, next); !w) return w;
  if (!key.empty() && (drop_stored || key != current.api_key)) {
    if (auto r = keyring.set(kKeyringService, kKeyringAccount, key); !r)
      return err("Could not store the API key: " + r.error());
  }
  return {};
}

}  // namespace llm
