#include "media/store.hpp"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <set>

#include "app/app_commands.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "media/backgrounds.hpp"
#include "media/tool.hpp"
#include "media/youtube.hpp"

namespace fs = std::filesystem;

namespace media {

using app::commands::field;
using app::commands::NoArgs;
using app::commands::Runs;

namespace {

constexpr const char* kKnownKeys[] = {"id",         "folder",     "kind",    "title",      "file",
                                      "duration_s", "youtube_id", "channel", "source_url", "added"};

Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// The first name "index.json.bad", "index.json.bad.2", ... that is free.
fs::path aside_name(const fs::path& index) {
  fs::path p = index;
  p += ".bad";
  std::error_code ec;
  for (int n = 2; fs::symlink_status(p, ec).type() != fs::file_type::not_found; ++n) {
    p = index;
    p += ".bad." + std::to_string(n);
  }
  return p;
}

std::atomic<std::uint64_t> g_last_id{0};

}  // namespace

Json to_json(const MediaItem& m) {
  Json o = Json::object();
  o["id"] = m.id;
  o["folder"] = m.folder;
  o["kind"] = m.kind;
  o["title"] = m.title;
  o["file"] = m.file;
  o["duration_s"] = m.duration_s ? Json(*m.duration_s) : Json(nullptr);
  o["youtube_id"] = opt_text(m.youtube_id);
  o["channel"] = opt_text(m.channel);
  o["source_url"] = opt_text(m.source_url);
  o["added"] = m.added;
  o["path"] = m.path;
  return o;
}

Json to_json(const std::vector<MediaItem>& items) {
  Json out = Json::array();
  for (const auto& m : items) out.push_back(to_json(m));
  return out;
}

std::mutex& index_lock() {
  static std::mutex m;
  return m;
}

namespace {
Result<fs::path> data_child(const app::Handle& app, const char* name) {
  auto data = app.data_dir();
  if (!data) return err(data.error());
  fs::path dir = *data / name;
  if (auto r = base::fileio::make_dirs(dir); !r) return err(r.error());
  return dir;
}
}  // namespace

Result<fs::path> media_dir(const app::Handle& app) { return data_child(app, "media"); }
Result<fs::path> tools_dir(const app::Handle& app) { return data_child(app, "tools"); }

namespace {
struct FolderRow {
  std::string id, kind;
};
// The shell's folder table, read once: it is checked for every entry of every listing.
const std::vector<FolderRow>& folder_rows() {
  static const std::vector<FolderRow> rows = [] {
    std::vector<FolderRow> out;
    for (const auto& f : app::app_commands::media_folders()) out.push_back({f["id"], f["kind"]});
    return out;
  }();
  return rows;
}
}  // namespace

Result<void> folder_ok(std::string_view folder) {
  for (const auto& f : folder_rows())
    if (f.id == folder) return {};
  return err("unknown folder");
}

std::string folder_kind(std::string_view folder) {
  for (const auto& f : folder_rows())
    if (f.id == folder) return f.kind;
  return "video";
}

bool plain_file_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

std::string write_index(const std::vector<MediaItem>& items) {
  std::vector<MediaItem> stored = items;
  for (auto& m : stored) m.path.clear();
  return to_json(stored).dump(2, ' ', false, Json::error_handler_t::strict);
}

namespace {

// Reads the index straight into items (no document tree in between: a library of thousands of
// entries is listed on every call), by the reading rules; the first fault stops it.
class IndexReader : public nlohmann::json_sax<Json> {
 public:
  std::vector<MediaItem> items;
  std::string error;

  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Other, nullptr); }
  bool number_integer(number_integer_t v) override {
    if (v >= 0) return number_unsigned(static_cast<number_unsigned_t>(v));
    return value(Kind::Negative, nullptr, static_cast<double>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    return value(Kind::Unsigned, nullptr, static_cast<double>(v), v);
  }
  bool number_float(number_float_t v, const string_t&) override { return value(Kind::Float, nullptr, v); }
  bool string(string_t& v) override { return value(Kind::Text, &v); }
  bool binary(binary_t&) override { return value(Kind::Other, nullptr); }
  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      item_ = MediaItem{};
      seen_ = 0;
      ++depth_;
      return true;
    }
    if (depth_ == 0) return fail("not a JSON array");
    if (depth_ == 2 && known_ >= 0) return fail(where() + "\"" + kKnownKeys[known_] + "\" is not a " + expected());
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 2) return true;
    known_ = -1;
    for (int i = 0; i < static_cast<int>(std::size(kKnownKeys)); ++i)
      if (k == kKnownKeys[i]) known_ = i;
    if (known_ >= 0 && (seen_ & (1u << known_))) return fail("the key \"" + k + "\" is given twice in one entry");
    if (known_ >= 0) seen_ |= 1u << known_;
    return true;
  }
  bool end_object() override {
    if (--depth_ != 1) return true;
    for (int i = 0; i < 5; ++i)
      if (!(seen_ & (1u << i))) return fail(where() + "no \"" + kKnownKeys[i] + "\"");
    items.push_back(std::move(item_));
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 2 && known_ >= 0) return fail(where() + "\"" + kKnownKeys[known_] + "\" is not a " + expected());
    if (depth_ == 1) return fail(where() + "not an object");
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

 private:
  enum class Kind { Null, Text, Unsigned, Negative, Float, Other };

  std::string where() const { return "entry " + std::to_string(items.size() + 1) + ": "; }
  std::string expected() const {
    if (known_ < 5) return "text";
    if (known_ == 5) return "number";
    if (known_ == 9) return "whole number from 0 to 2^64-1";
    return "text";
  }
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  bool value(Kind kind, std::string* text, double number = 0, std::uint64_t whole = 0) {
    if (depth_ == 0) return fail("not a JSON array");
    if (depth_ == 1) return fail(where() + "not an object");
    if (depth_ > 2 || known_ < 0) return true;
    const auto bad = [&] { return fail(where() + "\"" + kKnownKeys[known_] + "\" is not a " + expected()); };
    if (known_ < 5) {
      if (kind != Kind::Text) return bad();
      std::string MediaItem::*fields[] = {&MediaItem::id, &MediaItem::folder, &MediaItem::kind, &MediaItem::title,
                                          &MediaItem::file};
      item_.*fields[known_] = std::move(*text);
    } else if (known_ == 5) {
      if (kind == Kind::Null) return true;
      if (kind != Kind::Unsigned && kind != Kind::Negative && kind != Kind::Float) return bad();
      item_.duration_s = number;
    } else if (known_ < 9) {
      if (kind == Kind::Null) return true;
      if (kind != Kind::Text) return bad();
      std::optional<std::string> MediaItem::*fields[] = {&MediaItem::youtube_id, &MediaItem::channel,
                                                         &MediaItem::source_url};
      item_.*fields[known_ - 6] = std::move(*text);
    } else {
      if (kind != Kind::Unsigned) return bad();
      item_.added = whole;
    }
    return true;
  }

  int depth_ = 0;  // 1: in the top array, 2: in an entry, more: inside a value of an unknown key
  int known_ = -1;
  unsigned seen_ = 0;
  MediaItem item_;
};

}  // namespace

Result<std::vector<MediaItem>> read_index(std::string_view text) {
  if (!base::text::valid_utf8(text)) return err("not UTF-8 text");
  IndexReader reader;
  const bool ok = Json::sax_parse(text.begin(), text.end(), &reader);
  if (!ok || !reader.error.empty()) return err(reader.error.empty() ? "not a JSON array" : reader.error);
  return std::move(reader.items);
}

Loaded load(const fs::path& media) {
  const fs::path index = media / "index.json";
  bool missing = false;
  auto text = base::fileio::read_file(index, &missing);
  if (missing) return {};
  std::string why;
  if (text) {
    auto items = read_index(*text);
    if (items) return {std::move(*items), std::nullopt};
    why = items.error();
  } else {
    why = text.error();
  }
  const fs::path aside = aside_name(index);
  std::string notice;
  if (auto r = base::fileio::rename_durable(index, aside); r) {
    notice = "The media library index could not be read (" + why + "); it was kept as " + aside.filename().string() +
             " and the library starts afresh.";
  } else {
    notice = "The media library index could not be read (" + why + ") nor set aside (" + r.error() + ").";
  }
  base::logging::write("ERROR", notice);
  return {{}, notice};
}

Result<void> save(const fs::path& media, const std::vector<MediaItem>& items) {
  std::string text;
  try {
    text = write_index(items);
  } catch (const Json::exception& e) {
    return err(e.what());
  }
  const fs::path index = media / "index.json";
  // An index that was set aside is never replaced: load() has moved it before any save.
  return base::fileio::replace_file(index, text);
}

std::vector<MediaItem> with_paths(const fs::path& media, const std::vector<MediaItem>& items) {
  std::vector<MediaItem> out;
  out.reserve(items.size());
  for (const auto& m : items) {
    if (!folder_ok(m.folder) || !plain_file_name(m.file)) continue;
    const fs::path p = media / m.folder / m.file;
    std::error_code ec;
    if (!fs::exists(fs::status(p, ec))) continue;
    MediaItem filled = m;
    filled.path = base::text::to_valid_utf8(p.native());
    out.push_back(std::move(filled));
  }
  return out;
}

Result<std::vector<MediaItem>> add(const fs::path& media, MediaItem item, std::optional<std::string>* notice) {
  std::lock_guard lock(index_lock());
  Loaded loaded = load(media);
  if (notice && loaded.notice) *notice = loaded.notice;
  loaded.items.push_back(std::move(item));
  if (auto r = save(media, loaded.items); !r) return err(r.error());
  return with_paths(media, loaded.items);
}

std::uint64_t now(const app::Clock& clock) {
  const auto since = clock.now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::string new_id(const app::Clock& clock) {
  const auto since = clock.now().time_since_epoch();
  std::uint64_t ns =
      since.count() < 0
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // Two entries begun within one tick of the clock (or under a clock that stands still) would
  // otherwise share an id and a file name.
  std::uint64_t last = g_last_id.load();
  while (!g_last_id.compare_exchange_weak(last, std::max(ns, last + 1))) {
  }
  ns = std::max(ns, last + 1);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(ns));
  return buf;
}

std::string lower_extension(const fs::path& p) {
  const std::string name = p.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = base::text::to_valid_utf8(std::string_view(name).substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

namespace {

const char* kind_of_extension(const std::string& ext) {
  for (const char* a : {"mp3", "m4a", "aac", "wav", "ogg", "opus", "flac"})
    if (ext == a) return "audio";
  for (const char* v : {"mp4", "m4v", "mov", "webm"})
    if (ext == v) return "video";
  return nullptr;
}

// The answer of a command whose reading found the index unreadable: the operator is told once;
// the next call finds the library empty (the old index kept aside).
Result<Json> answer(const fs::path& media, const std::vector<MediaItem>& items,
                    const std::optional<std::string>& notice) {
  if (notice) return err(*notice);
  return to_json(with_paths(media, items));
}

}  // namespace

Result<Json> list_media(Context& ctx) {
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  std::lock_guard lock(index_lock());
  Loaded loaded = load(*media);
  return answer(*media, loaded.items, loaded.notice);
}

Result<Json> import_media(Context& ctx, const std::vector<std::string>& paths, const std::string& folder) {
  if (auto ok = folder_ok(folder); !ok) return err(ok.error());
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  const fs::path target = *media / folder;
  if (auto r = base::fileio::make_dirs(target); !r) return err(r.error());

  std::optional<std::vector<MediaItem>> last;
  std::optional<std::string> notice;
  for (const auto& raw : paths) {
    const fs::path src(raw);
    const std::string ext = lower_extension(src);
    if (ext.empty()) continue;
    const char* kind = kind_of_extension(ext);
    if (!kind) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(src, ec))) continue;

    const std::string id = new_id(*ctx.services.clock);
    const std::string file = id + "." + ext;
    const fs::path part = target / (id + ".part");
    if (!fs::copy_file(src, part, fs::copy_options::overwrite_existing, ec)) return err(base::fileio::error_text(ec));
    if (auto r = base::fileio::rename_durable(part, target / file); !r) return err(r.error());

    MediaItem item;
    item.id = id;
    item.folder = folder;
    item.kind = kind;
    const std::string stem = src.stem().native();
    item.title = stem.empty() ? file : base::text::to_valid_utf8(stem);
    item.file = file;
    item.added = now(*ctx.services.clock);
    auto added = add(*media, std::move(item), notice ? nullptr : &notice);
    if (!added) return err(added.error());
    last = std::move(*added);
  }
  if (!last) return list_media(ctx);
  // The imported files are in the new index; the operator still learns that the old one was set aside.
  if (notice) return err(*notice);
  return to_json(*last);
}

Result<Json> rename_media(Context& ctx, const std::string& id, const std::string& title) {
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  std::lock_guard lock(index_lock());
  Loaded loaded = load(*media);
  if (loaded.notice) return err(*loaded.notice);
  for (auto& m : loaded.items) {
    if (m.id != id) continue;
    m.title = std::string(base::text::take_chars(base::text::trim(base::text::to_valid_utf8(title)), 200));
    break;
  }
  if (auto r = save(*media, loaded.items); !r) return err(r.error());
  return answer(*media, loaded.items, std::nullopt);
}

Result<Json> delete_media(Context& ctx, const std::string& id) {
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  std::lock_guard lock(index_lock());
  Loaded loaded = load(*media);
  if (loaded.notice) return err(*loaded.notice);
  for (const auto& m : loaded.items) {
    if (m.id != id) continue;
    if (folder_ok(m.folder) && plain_file_name(m.file)) {
      std::error_code ec;
      fs::remove(*media / m.folder / m.file, ec);
    }
    break;
  }
  std::erase_if(loaded.items, [&](const MediaItem& m) { return m.id == id; });
  if (auto r = save(*media, loaded.items); !r) return err(r.error());
  return answer(*media, loaded.items, std::nullopt);
}

namespace {

struct ImportArgs {
  std::vector<std::string> paths;
  std::string folder;
  static constexpr auto fields() {
    return std::tuple{field("paths", &ImportArgs::paths), field("folder", &ImportArgs::folder)};
  }
};
struct RenameArgs {
  std::string id, title;
  static constexpr auto fields() {
    return std::tuple{field("id", &RenameArgs::id), field("title", &RenameArgs::title)};
  }
};
struct IdArg {
  std::string id;
  static constexpr auto fields() { return std::tuple{field("id", &IdArg::id)}; }
};

}  // namespace

void register_commands(app::commands::Table& t) {
  t.type("MediaItem",
         "{ id: string; folder: string; kind: 'video' | 'audio'; title: string; file: string; "
         "duration_s: number | null; youtube_id: string | null; channel: string | null; source_url: string | null; "
         "added: number; path: string }");
  t.add("list_media", Runs::Main, "MediaItem[]", [](Context& c, const NoArgs&) { return list_media(c); });
  t.add("import_media", Runs::Main, "MediaItem[]",
        [](Context& c, const ImportArgs& a) { return import_media(c, a.paths, a.folder); });
  t.add("rename_media", Runs::Main, "MediaItem[]",
        [](Context& c, const RenameArgs& a) { return rename_media(c, a.id, a.title); });
  t.add("delete_media", Runs::Main, "MediaItem[]", [](Context& c, const IdArg& a) { return delete_media(c, a.id); });
  register_tool_commands(t);
  register_youtube_commands(t);
  backgrounds::register_commands(t);
}

}  // namespace media
