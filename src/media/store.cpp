/*
 * Keeps the media library as one JSON list beside the media files and serves the commands that
 * list, import, rename and delete entries. A change loads the whole list, edits it in memory and
 * saves it whole, with index_lock() held from load to save; import leaves that step to add(),
 * which takes the lock itself. Reading goes through a SAX reader that fills the entries directly,
 * writing through a strict dump. Replies pass through with_paths(), which hides entries whose file
 * is gone without removing them from the index.
 */
#include "media/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>

#include "base/docstore.hpp"
#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {

// The reader works by position in this table: 0 to 4 are required texts, 5 is the duration, 6 to 8
// are optional texts and 9 is the time added. A new or moved key needs the position tests in
// IndexReader changed with it. "path" is written but not listed here, so it is skipped on reading.
constexpr const char* kKnownKeys[] = {"id",         "folder",     "kind",    "title",      "file",
                                      "duration_s", "youtube_id", "channel", "source_url", "added"};

}  // namespace

Json to_json(const MediaItem& m) { return app::commands::json_of(m); }

Json to_json(const std::vector<MediaItem>& items) { return app::commands::json_of(items); }

std::mutex& index_lock() {
  static std::mutex m;
  return m;
}

std::string write_index(const std::vector<MediaItem>& items) {
  std::vector<MediaItem> stored = items;
  for (auto& m : stored) m.path.clear();
  // The strict handler throws on text that is not UTF-8 instead of replacing bytes; save() turns
  // that into an error.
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
    // One bit per table position: "title" is 3, so its bit is 8, and a second "title" in the same
    // entry finds it set.
    if (known_ >= 0 && (seen_ & (1u << known_))) return fail("the key \"" + k + "\" is given twice in one entry");
    if (known_ >= 0) seen_ |= 1u << known_;
    return true;
  }
  bool end_object() override {
    // Leaving a nested object brings the depth to 2 or more; only a return to 1 closes an entry,
    // which then needs the first five keys (bits 0 to 4). A missing "added" stays 0.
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

  // items holds finished entries only, so the entry being read is one further: after two good ones
  // this says "entry 3: ".
  std::string where() const { return "entry " + std::to_string(items.size() + 1) + ": "; }
  std::string expected() const {
    if (known_ < 5) return "text";
    if (known_ == 5) return "number";
    if (known_ == 9) return "whole number from 0 to 2^64-1";
    return "text";
  }
  // Returning false makes the parser stop, and the first reason is the one kept.
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  // `number` carries a numeric value as a double, enough for the duration; `whole` carries it
  // unrounded for "added", since a double holds every whole number only up to 2^53.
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
      // Null counts as absent: the optional stays empty. The five texts above and "added" refuse
      // it.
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
  auto loaded = base::docstore::load(media / "index.json", read_index, std::vector<MediaItem>{},
                                     {"The media library index", "the library starts afresh"});
  return {std::move(loaded.value), std::move(loaded.notice), std::move(loaded.aside)};
}

Result<void> save(const fs::path& media, const std::vector<MediaItem>& items) {
  std::string text;
  // Serialized in full before the file is touched: a text that is not UTF-8 ends in an error with
  // the old index still in place.
  try {
    text = write_index(items);
  } catch (const Json::exception& e) {
    return err(e.what());
  }
  // An index that was set aside is never replaced: load() has moved it before any save.
  return base::docstore::save(media / "index.json", text);
}

std::vector<MediaItem> with_paths(const fs::path& media, const std::vector<MediaItem>& items) {
  std::vector<MediaItem> out;
  out.reserve(items.size());
  for (const auto& m : items) {
    // read_index accepts any text for both names, so they are checked before a path is built from
    // them.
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
  // The lock is taken here and is not recursive, so a caller must not already hold it when
  // calling.
  std::lock_guard lock(index_lock());
  Loaded loaded = load(media);
  if (notice && loaded.notice) *notice = loaded.notice;
  loaded.items.push_back(std::move(item));
  if (auto r = save(media, loaded.items); !r) return err(r.error());
  return with_paths(media, loaded.items);
}

// Copies `from` to `part` and flushes the copy to disk: the rename that follows must never make
// a file visible whose bytes are still only in memory, or a power cut leaves an empty media file
// under a name the index lists. A copy that fails leaves no ".part" behind.
Result<void> copy_flushed(const fs::path& from, const fs::path& part) {
  std::error_code ec;
  Result<void> r;
  if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
    r = err(base::fileio::error_text(ec));
  } else {
    // fsync works on the file, not on the descriptor that wrote it, so opening the copy read-only
    // is enough.
    const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) r = err(base::fileio::os_error_text(errno));
    if (fd >= 0) ::close(fd);
  }
  if (!r) fs::remove(part, ec);
  return r;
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
Result<std::vector<MediaItem>> answer(const fs::path& media, const std::vector<MediaItem>& items,
                                      const std::optional<std::string>& notice) {
  if (notice) return err(*notice);
  return with_paths(media, items);
}

}  // namespace

Result<std::vector<MediaItem>> list_media(Context& ctx) {
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  // Listing needs the lock too, since load() may rename an unreadable index.
  std::lock_guard lock(index_lock());
  Loaded loaded = load(*media);
  return answer(*media, loaded.items, loaded.notice);
}

// Brings in the files one at a time: copy to ".part", rename, then add(). Sources with an
// unsupported extension or that are not regular files are passed over; a failing copy, rename or
// index write ends the run, and files imported before it stay in the library. The index lock is
// not held while copying, as add() takes it per file.
Result<std::vector<MediaItem>> import_media(Context& ctx, const std::vector<std::string>& paths,
                                            const std::string& folder) {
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
    if (auto r = copy_flushed(src, part); !r) return err(r.error());
    // rename_durable flushes the folder too, so the new name survives a power cut as well.
    if (auto r = base::fileio::rename_durable(part, target / file); !r) {
      fs::remove(part, ec);
      return err(r.error());
    }

    // The entry is made only once the file is in place: a crash in between leaves an unlisted
    // file, not an entry without one.
    MediaItem item;
    item.id = id;
    item.folder = folder;
    item.kind = kind;
    const std::string stem = src.stem().native();
    // A file name may hold bytes that are not UTF-8, which the strict dump in write_index() would
    // refuse. "Song.MP3" gets the title "Song".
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
  return std::move(*last);
}

Result<std::vector<MediaItem>> rename_media(Context& ctx, const std::string& id, const std::string& title) {
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  std::lock_guard lock(index_lock());
  Loaded loaded = load(*media);
  // Nothing can be renamed in a list that has just started empty, so the notice is the answer and
  // nothing is saved.
  if (loaded.notice) return err(*loaded.notice);
  for (auto& m : loaded.items) {
    if (m.id != id) continue;
    // Trimmed before it is cut, so leading blanks do not use up the 200 characters. An unknown id
    // changes nothing and is no error.
    m.title = std::string(base::text::take_chars(base::text::trim(base::text::to_valid_utf8(title)), 200));
    break;
  }
  if (auto r = save(*media, loaded.items); !r) return err(r.error());
  return answer(*media, loaded.items, std::nullopt);
}

Result<std::vector<MediaItem>> delete_media(Context& ctx, const std::string& id) {
  auto media = media_dir(ctx.app);
  if (!media) return err(media.error());
  std::lock_guard lock(index_lock());
  Loaded loaded = load(*media);
  if (loaded.notice) return err(*loaded.notice);
  for (const auto& m : loaded.items) {
    if (m.id != id) continue;
    if (folder_ok(m.folder) && plain_file_name(m.file)) {
      std::error_code ec;
      // A failed removal is ignored and the entry still goes. The file goes before the index is
      // saved: should the save fail, the leftover entry names a missing file and with_paths()
      // hides it.
      fs::remove(*media / m.folder / m.file, ec);
    }
    break;
  }
  std::erase_if(loaded.items, [&](const MediaItem& m) { return m.id == id; });
  if (auto r = save(*media, loaded.items); !r) return err(r.error());
  return answer(*media, loaded.items, std::nullopt);
}

}  // namespace media
