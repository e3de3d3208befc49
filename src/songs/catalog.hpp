// The online song catalog (a WordPress site whose songs carry lyrics and a track) and the imported
// songbook. The catalog is paged through its REST route and kept as "veyra.json" in the media
// folder; one refresh runs at a time, and a call that waited for it shares its result.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/services.hpp"
#include "base/docstore.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace songs {

struct Config {
  // The catalog's REST address: the real service unless "services.json" names another.
  std::string rest = "https://veyramusic.com/three/wp-json/wp/v2/station";
  // An address holding this host name followed by "/file/" is a file-sharing page.
  std::string sharing_host = "mediafire.com";
  std::optional<std::filesystem::path> ca_file;  // tests trust their own certificate
};
// `base` (the real services unless a test's context holds its own) with what the data folder's
// "services.json" says over it: `song_catalog_url` for the REST address and `media_ca_file` for
// the certificate the catalog and its tracks are checked against.
Config config(const app::Handle& app, Config base = {});
// The base a context holds: the Config in its area state (start-up puts in the real services', a
// test may put its own), or the real services' when it has none.
Config base_config(const Context& ctx);

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/129.0 Safari/537.36";
inline constexpr std::string_view kAccept = "application/json, text/html;q=0.9, */*;q=0.8";
inline constexpr int kPageLimit = 50;

struct GetOptions {
  // A track: no overall time limit, a low-speed limit instead, so a slow but steady transfer goes on.
  bool long_transfer = false;
  // The address the operator or the catalog gave; redirects to loopback or private hosts are
  // refused unless they stay on its host.
  std::string given;
  std::function<bool(const app::HttpResponse&)> on_headers;
  std::function<bool(std::string_view)> on_body;
  std::stop_token stop;
  // The settings the request goes by (its CA file); the real services' when none are given.
  std::optional<Config> settings;
};

// One GET with the catalog's headers; an error status (400 and up) is an error.
Result<app::HttpResponse> get(app::Http& http, const std::string& url, const GetOptions& options = {});

// Whether a host in `url` is loopback, private or link-local (by its literal form).
bool private_address(std::string_view url);
// The lower-case host of an address ("" when there is none).
std::string host_of(std::string_view url);
// Whether an address reached from `given` (a redirect, a link on a page) may be fetched.
bool derived_allowed(std::string_view given, std::string_view next);

// A song of the catalog as veyra_catalog answers it and the cache keeps it, keys in ascending
// order. The catalog's own id, link and rendered texts are passed through as the site sent them.
struct CatalogSong {
  std::optional<double> duration_s;
  Json id, link, lyrics_html, title;
  std::string url;
  static constexpr const char* kRecord = "CatalogSong";
  static constexpr auto fields() {
    using app::commands::field;
    using R = CatalogSong;
    return std::tuple{field("duration_s", &R::duration_s),   field("id", &R::id),       field("link", &R::link),
                      field("lyrics_html", &R::lyrics_html), field("title", &R::title), field("url", &R::url)};
  }
};

// One catalog row as the core keeps it, or none for a row without a track.
std::optional<Json> catalog_song(const Json& row);
Result<Json> fetch_catalog(app::Http& http, const Config& settings);

// By the settings config(app, base) gives.
Result<Json> veyra_catalog(const app::Handle& app, app::Http& http, bool refresh, const Config& base = {});
// The largest songbook read, the cap of a service file: a larger file is not a songbook.
inline constexpr std::size_t kMaxSongbook = 16 * 1024 * 1024;
// "songbook.json" in the media folder; "" when there is none. One that does not read as a
// songbook is set aside ("songbook.json.bad", ...) with an ERROR line, and the answer is "".
Result<std::string> load_songbook(const app::Handle& app);
// Reads the media folder's songbook as load_songbook does (at start); answers what was set aside.
std::optional<base::docstore::Aside> check_songbook(const std::filesystem::path& media);
// Checks the file (at most kMaxSongbook bytes) and stores it through a ".part" sibling.
Result<std::string> import_songbook(const app::Handle& app, const std::filesystem::path& path);

// veyra_catalog, load_songbook, import_songbook and fetch_audio.
void register_commands(app::commands::Table& t);

}  // namespace songs
