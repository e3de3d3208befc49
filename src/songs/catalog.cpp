/*
 * Fetches an online song list page by page, reduces it to songs that have a track and caches the
 * list as JSON; it also checks, stores and reloads an imported songbook. Requests go through get,
 * which passes each redirect to derived_allowed, and that in turn relies on host_of and
 * private_address. veyra_catalog answers from the cache when it may, else runs fetch_catalog under
 * a process-wide lock and shares the result with callers that waited. The command handlers at the
 * end are thin wrappers over these functions.
 */
#include "songs/catalog.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "app/service_settings.hpp"
#include "base/docstore.hpp"
#include "base/fileio.hpp"
#include "base/text.hpp"
#include "media/store.hpp"

namespace fs = std::filesystem;

namespace songs {

namespace {

// An address without "://" has an empty scheme, which derived_allowed then refuses as a target.
std::string_view scheme_of(std::string_view url) {
  const auto colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

// Each part must be one to three decimal digits with a value up to 255, and there must be four of
// them; anything else gives no value, and private_address goes on to its other tests.
std::optional<std::uint32_t> dotted_quad(std::string_view host) {
  std::uint32_t value = 0;
  int parts = 0;
  while (!host.empty()) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    unsigned n = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || part.size() > 3 || ec != std::errc() || p != part.data() + part.size() || n > 255)
      return std::nullopt;
    value = (value << 8) | n;
    parts++;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  if (parts != 4) return std::nullopt;
  return value;
}

}  // namespace

Config config(const app::Handle& app, Config base) {
  Config c = std::move(base);
  if (auto rest = app::service_setting(app, "song_catalog_url")) c.rest = *rest;
  if (auto ca = app::service_setting(app, "media_ca_file")) c.ca_file = fs::path(*ca);
  return c;
}

Config base_config(const Context& ctx) {
  const auto kept = ctx.areas.find<Config>();
  return kept ? *kept : Config{};
}

std::string host_of(std::string_view url) {
  auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  // The path goes first, so an "@" or ":" inside a path or query is not taken for part of the
  // host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // An IPv6 host keeps its brackets, since its own colons would otherwise be cut as a port. With
  // no closing bracket, npos + 1 wraps to 0 and the host is empty, which private_address counts as
  // private.
  if (rest.starts_with('[')) return base::text::ascii_lower(rest.substr(0, rest.find(']') + 1));
  return base::text::ascii_lower(rest.substr(0, rest.find(':')));
}

bool private_address(std::string_view url) {
  std::string host = host_of(url);
  while (host.ends_with('.')) host.pop_back();
  // Trailing dots are gone by now, so "localhost." is caught like "localhost". An address with no
  // host counts as private, so derived_allowed does not let it through as a public one.
  if (host.empty() || host == "localhost" || host.ends_with(".localhost")) return true;
  if (host.starts_with('[')) {
    // Only global unicast (2000::/3) counts as public; loopback, unspecified, unique-local,
    // link-local and IPv4-mapped forms do not.
    const std::string_view inner = std::string_view(host).substr(1);
    return !(inner.starts_with('2') || inner.starts_with('3'));
  }
  if (auto ip = dotted_quad(host)) {
    const std::uint32_t a = *ip >> 24, b = (*ip >> 16) & 0xff;
    return a == 0 || a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127) || a >= 224;
  }
  // Other numeric spellings ("2130706433", "0x7f.1") reach loopback just as well: never public.
  return host.find_first_not_of("0123456789abcdefx.") == std::string::npos;
}

bool derived_allowed(std::string_view given, std::string_view next) {
  const std::string scheme = base::text::ascii_lower(scheme_of(next));
  if (scheme != "https" && scheme != "http") return false;
  if (base::text::ascii_lower(scheme_of(given)) == "https" && scheme == "http") return false;
  return !private_address(next) || host_of(next) == host_of(given);
}

Result<app::HttpResponse> get(app::Http& http, const std::string& url, const GetOptions& options) {
  app::HttpRequest req;
  req.url = url;
  req.headers = {{"User-Agent", std::string(kUserAgent)}, {"Accept", std::string(kAccept)}};
  if (options.long_transfer) {
    req.total_timeout = std::chrono::milliseconds(0);
    req.low_speed_bytes = 1024;
    req.low_speed_time = std::chrono::seconds(30);
  } else {
    req.total_timeout = std::chrono::seconds(60);
  }
  req.max_redirects = 10;
  // With no given address the request's own one is the reference for redirects. It stays the same
  // along the whole chain, so each hop is judged against the start and not against the hop before.
  const std::string given = options.given.empty() ? url : options.given;
  req.allow_redirect = [given](const std::string& next) { return derived_allowed(given, next); };
  req.ca_file = options.settings ? options.settings->ca_file : Config{}.ca_file;
  req.stop = options.stop;
  // Remembers an error status seen in the header callback, which stops the transfer there. The
  // body of an error page therefore reaches neither the caller's on_headers nor its on_body.
  int refused_status = 0;
  req.on_headers = [&](const app::HttpResponse& head) {
    if (head.status >= 400) {
      refused_status = head.status;
      return false;
    }
    return options.on_headers ? options.on_headers(head) : true;
  };
  req.on_body = options.on_body;
  auto r = http.send(req);
  // Tested before r, so that the caller gets the status and not the error of a transfer that was
  // stopped on purpose.
  if (refused_status) return err("HTTP status " + std::to_string(refused_status));
  if (!r) return err(r.error());
  if (r->status >= 400) return err("HTTP status " + std::to_string(r->status));
  return r;
}

// Needs a non-empty string in meta.stream; a row without one gives nothing and is left out of the
// catalog. The other values are optional.
std::optional<Json> catalog_song(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const Json* meta = row.contains("meta") ? &row["meta"] : nullptr;
  if (!meta || !meta->is_object() || !meta->contains("stream")) return std::nullopt;
  const Json& stream = (*meta)["stream"];
  if (!stream.is_string() || stream.get_ref<const std::string&>().empty()) return std::nullopt;
  // In nlohmann::json, operator[] on a const object must not be given a missing key, so each
  // lookup tests contains first and falls back to null.
  auto copy = [&](const char* key) { return row.contains(key) ? row[key] : Json(nullptr); };
  auto rendered = [&](const char* key) {
    if (!row.contains(key) || !row[key].is_object() || !row[key].contains("rendered")) return Json(nullptr);
    return row[key]["rendered"];
  };
  CatalogSong song;
  if (meta->contains("duration") && (*meta)["duration"].is_number()) {
    // The site's duration is in milliseconds: 215000 becomes 215.0 seconds.
    const double s = (*meta)["duration"].get<double>() / 1000.0;
    if (std::isfinite(s)) song.duration_s = s;
  }
  song.id = copy("id");
  song.link = copy("link");
  song.lyrics_html = rendered("content");
  song.title = rendered("title");
  song.url = stream.get<std::string>();
  return app::commands::json_of(song);
}

namespace {

// A missing or unreadable header counts as one page, which ends the paging after the current
// response.
std::uint32_t total_pages(const app::HttpResponse& r) {
  auto h = r.header("x-wp-totalpages");
  if (!h) return 1;
  std::string_view v = *h;
  // std::from_chars does not accept a leading plus sign, so "+3" is read as "3".
  if (v.starts_with('+')) v.remove_prefix(1);
  std::uint32_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return 1;
  return n;
}

}  // namespace

// All or nothing: a failed request or malformed JSON on any page drops the songs gathered so far
// and returns the error. A page that parses but is not a list adds no songs, and paging goes on.
Result<Json> fetch_catalog(app::Http& http, const Config& settings) {
  const std::string& rest = settings.rest;
  GetOptions options;
  options.settings = settings;
  Json out = Json::array();
  for (std::uint32_t page = 1;; page++) {
    const std::string url = rest + "?per_page=100&page=" + std::to_string(page) +
                            "&_fields=id,title,link,content,meta.stream,meta.duration";
    auto r = get(http, url, options);
    if (!r) return err("Could not reach VeyraMusic: " + r.error());
    const std::uint32_t total = total_pages(*r);
    Json body;
    try {
      body = Json::parse(r->body);
    } catch (const std::exception& e) {
      return err(e.what());
    }
    if (body.is_array())
      for (const auto& row : body)
        if (auto song = catalog_song(row)) out.push_back(std::move(*song));
    // The total is taken anew from each response. With 230 rows at 100 a page it is 3, so pages 1,
    // 2 and 3 are read. kPageLimit caps the loop at 50 requests, or 5000 rows, whatever the header
    // says.
    if (page >= total || page >= static_cast<std::uint32_t>(kPageLimit)) return out;
  }
}

namespace {

// One refresh at a time: a call that had to wait for another's refresh takes that one's result
// instead of fetching and writing "veyra.part" again.
struct Refresh {
  std::mutex m;                            // held for the whole of a refresh
  std::atomic<std::uint64_t> finished{0};  // refreshes ended, read before waiting for `m`
  // Read and written only while m is held. It keeps failures as well as catalogs.
  std::optional<Result<Json>> last;
};
Refresh& refresh_state() {
  static Refresh r;
  return r;
}

// A missing, badly encoded or unparsable cache all give the same error, which veyra_catalog takes
// as a reason to fetch anew.
Result<Json> read_cache(const fs::path& media) {
  auto text = base::fileio::read_file(media / "veyra.json");
  if (!text || !base::text::valid_utf8(*text)) return err("no cache");
  try {
    return Json::parse(*text);
  } catch (const std::exception&) {
    return err("no cache");
  }
}

}  // namespace

Result<Json> veyra_catalog(const app::Handle& app, app::Http& http, bool refresh, const Config& base) {
  auto media = media::media_dir(app);
  if (!media) return err(media.error());
  if (!refresh)
    if (auto cached = read_cache(*media)) return cached;

  Refresh& state = refresh_state();
  // Must be read before waiting for the lock. If it is 4 here and 5 once the lock is held, another
  // refresh ended in between and its result is shared, even if it was an error.
  const std::uint64_t seen = state.finished.load();
  std::unique_lock lock(state.m);
  if (state.finished.load() != seen && state.last) return *state.last;
  // Another refresh may have ended after the first cache check but before the counter was read.
  // The counter then shows no change, yet the cache is there, so a second look saves a fetch.
  if (!refresh)
    if (auto cached = read_cache(*media)) return cached;

  // The lambda gathers every return, so a failed refresh also reaches the counter and last below.
  Result<Json> result = [&]() -> Result<Json> {
    auto catalog = fetch_catalog(http, config(app, base));
    if (!catalog) return catalog;
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw.
    const std::string text = catalog->dump(-1, ' ', false, Json::error_handler_t::replace);
    // A catalog that was fetched but could not be written is answered as an error.
    if (auto w = base::fileio::replace_file(*media / "veyra.json", *media / "veyra.part", text); !w)
      return err(w.error());
    return catalog;
  }();
  // Both updates happen under m, so a waiter that sees the new count also finds the result that
  // belongs to it.
  state.finished++;
  state.last = result;
  return result;
}

namespace {

// A songbook: UTF-8 JSON, an object whose "format" is "orvane-songbook" and whose "songs" is a
// list. The error is the message the import shows.
Result<void> songbook_ok(std::string_view text) {
  constexpr std::string_view kNotSongbook = "This is not a songbook file.";
  if (!base::text::valid_utf8(text)) return err("stream did not contain valid UTF-8");
  // Stays false when parsing throws, so broken JSON and JSON of the wrong shape give the same
  // message. The contains tests come first in each pair because j is const.
  bool ok = false;
  try {
    const Json j = Json::parse(text);
    ok = j.is_object() && j.contains("format") && j["format"] == "orvane-songbook" && j.contains("songs") &&
         j["songs"].is_array();
  } catch (const std::exception&) {
  }
  if (!ok) return err(std::string(kNotSongbook));
  return {};
}

}  // namespace

namespace {

// The pages read "" as no songbook: one that does not read is set aside (and logged) first, so
// the next import never writes over it.
base::docstore::Loaded<std::string> open_songbook(const fs::path& media) {
  // Checks the text but hands it on unchanged; the songbook is never written out again from parsed
  // JSON.
  auto read = [](std::string_view text) -> Result<std::string> {
    if (auto ok = songbook_ok(text); !ok) return err(ok.error());
    return std::string(text);
  };
  return base::docstore::load(media / "songbook.json", read, std::string(), {"The songbook", "no songbook is open"},
                              kMaxSongbook);
}

}  // namespace

Result<std::string> load_songbook(const app::Handle& app) {
  auto media = media::media_dir(app);
  if (!media) return err(media.error());
  return std::move(open_songbook(*media).value);
}

std::optional<base::docstore::Aside> check_songbook(const fs::path& media) { return open_songbook(media).aside; }

Result<std::string> import_songbook(const app::Handle& app, const fs::path& path) {
  bool too_large = false;
  auto text = base::fileio::read_file(path, nullptr, kMaxSongbook, &too_large);
  // Tested before text, so an oversized file is reported as no songbook and not with a read error.
  if (too_large) return err("This is not a songbook file.");
  if (!text) return err(text.error());
  // The check comes before anything is stored, so a bad file leaves the current songbook as it
  // was.
  if (auto ok = songbook_ok(*text); !ok) return err(ok.error());
  auto media = media::media_dir(app);
  if (!media) return err(media.error());
  if (auto w = base::docstore::save(*media / "songbook.json", *text); !w) return err(w.error());
  return std::move(*text);
}

}  // namespace songs

#include "app/context.hpp"
#include "songs/tracks.hpp"

namespace songs {

namespace {

struct RefreshArg {
  bool refresh = false;
  static constexpr auto fields() { return std::tuple{app::commands::field("refresh", &RefreshArg::refresh)}; }
};
struct PathArg {
  std::string path;
  static constexpr auto fields() { return std::tuple{app::commands::field("path", &PathArg::path)}; }
};
struct TrackArgs {
  std::string key, url, folder, title;
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("key", &TrackArgs::key), field("url", &TrackArgs::url), field("folder", &TrackArgs::folder),
                      field("title", &TrackArgs::title)};
  }
};

}  // namespace

void register_commands(app::commands::Table& t) {
  using app::commands::Runs;
  t.record<CatalogSong>();
  // "media-progress" and "media-done" are declared with the video downloads, which share them.
  // The catalog is answered as the cache keeps it, written by CatalogSong's writer.
  t.add("veyra_catalog", Runs::AsyncPool, [](Context& c, const RefreshArg& a) {
    // This handler may wait for the network or for another caller's refresh, which is why it runs
    // on the pool and not on the main thread.
    return app::commands::written<std::vector<CatalogSong>>(
        veyra_catalog(c.app, *c.services.http, a.refresh, base_config(c)));
  });
  t.add("load_songbook", Runs::Main, [](Context& c, const app::commands::NoArgs&) { return load_songbook(c.app); });
  t.add("import_songbook", Runs::Main, [](Context& c, const PathArg& a) { return import_songbook(c.app, a.path); });
  // Only checks and queues the request, so the main thread does not wait for the download.
  t.add("fetch_audio", Runs::Main,
        [](Context& c, const TrackArgs& a) { return fetch_audio(c, a.key, a.url, a.folder, a.title); });
}

}  // namespace songs
