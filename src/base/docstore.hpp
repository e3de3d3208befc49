// The program's own JSON documents in the data folder (the library, the media index, the lists of
// backgrounds, the songbook, the language-model settings). A document that is missing reads as
// the caller's default. One that cannot be read (not UTF-8, not JSON, not the shape the caller
// wants) is never written over: it is renamed to "<name>.bad" (or ".bad.2", ".bad.3", ... when
// that is taken; an earlier one is never replaced), the log says so, and the caller gets the
// default, or the document's backup when it keeps one and that reads, and a notice it can show.
// A document with a backup that holds none of its parts (Emptied) is damaged when the backup
// holds something.
// Saves go through fileio's ".part" writer, optionally keeping the previous version as a backup.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace base::docstore {

// How a document is named in its notice and at which level the log records it.
struct Label {
  std::string_view what;    // "The media library index"
  std::string_view afresh;  // "the library starts afresh"
  std::string_view level = "ERROR";
};

// The first name "<file>.bad", "<file>.bad.2", ... that nothing has (a dangling link counts).
std::filesystem::path aside_name(const std::filesystem::path& file);

// Renames `file` to aside_name(file) for good; answers the new path. The rename never replaces
// a name that appeared in the meantime: it takes the next free one instead.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

// A document that did not read and what became of it.
struct Aside {
  std::filesystem::path file;                 // where it was
  std::string why;                            // what is wrong with it
  std::optional<std::filesystem::path> kept;  // where it is now; none when even the rename failed
  std::string notice;                         // the line written to the log
};

// Sets `file` aside because of `why` and writes the notice to the log: "<what> could not be read
// (<why>); it was kept as <name>.bad and <afresh>." or, when even the rename failed, "<what>
// could not be read (<why>) nor set aside (<error>).".
Aside set_aside_logged(const std::filesystem::path& file, std::string_view why, const Label& label);
// The same, answering the notice alone.
std::string set_aside_with_notice(const std::filesystem::path& file, std::string_view why, const Label& label);

template <class T>
struct Loaded {
  explicit Loaded(T v, bool was_missing = false) : value(std::move(v)), missing(was_missing) {}
  T value;
  bool missing = false;               // there was no file
  std::optional<std::string> notice;  // the file did not read and was set aside
  std::optional<Aside> aside;         // the same, in parts
  // load_with_backup: the value is the backup's, last written at this time (Unix seconds).
  std::optional<std::time_t> restored;
  std::optional<Aside> backup_aside;  // load_with_backup: the backup did not read either
};

inline constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

namespace detail {
template <class T>
Loaded<T> set_aside_loaded(const std::filesystem::path& file, std::string_view why, T fallback, const Label& label) {
  Aside aside = set_aside_logged(file, why, label);
  Loaded<T> out(std::move(fallback));
  out.notice = aside.notice;
  out.aside = std::move(aside);
  return out;
}
// The time of the last change of `file` (Unix seconds); none when it cannot be told.
std::optional<std::time_t> written_at(const std::filesystem::path& file);
}  // namespace detail

// Reads `file` and hands its text to `read` (std::string_view -> Result<T>). Missing: `fallback`.
// A read failure, a file over `limit` bytes or an error from `read`: the file is set aside and
// the answer is `fallback` with the notice.
template <class T, class Reader>
Loaded<T> load(const std::filesystem::path& file, Reader&& read, T fallback, const Label& label,
               std::size_t limit = kNoLimit) {
  bool missing = false;
  auto text = fileio::read_file(file, &missing, limit);
  if (missing) return Loaded<T>(std::move(fallback), true);
  std::string why;
  if (text) {
    Result<T> value = read(std::string_view(*text));
    if (value) return Loaded<T>(std::move(*value));
    why = value.error();
  } else {
    why = text.error();
  }
  return detail::set_aside_loaded(file, why, std::move(fallback), label);
}

// The rule on emptied documents of load_with_backup. A document can read and yet hold none of its
// parts: zero bytes, blanks, "{}", what a sync tool, a disk repair or another program leaves in
// its place. A save never writes that (a document the operator emptied keeps its empty lists), so
// beside a backup that holds something it is damaged, not emptied. Either function unset: no rule.
template <class T>
struct Emptied {
  // Why `value` holds none of the document's parts, as the notice says it; none when it holds
  // one, an empty one included.
  std::function<std::optional<std::string>(const T&)> vacant;
  // Whether `value` holds anything the operator would miss (one entry of one part).
  std::function<bool(const T&)> holds;
};

// load() for a document that keeps a backup of its previous version (SaveOptions::backup). When
// the document does not read (it is set aside as load() does) or is missing, and `backup` reads,
// the answer is the backup's value (`restored` says from when) and its text is written as the
// document again, so the saves after it keep the backup as it was until one of them replaces
// it. A backup that does not read is set aside as well, and the answer is `fallback`. A document
// that reads is answered without the backup being touched, unless `emptied` finds it vacant and
// the backup holds something: then it is damaged, set aside and given way to the backup as one
// that does not read. `tmp` is the sibling the document is written through.
template <class T, class Reader>
Loaded<T> load_with_backup(const std::filesystem::path& file, const std::filesystem::path& backup,
                           const std::filesystem::path& tmp, Reader&& read, T fallback, const Label& label,
                           const Label& backup_label, const Emptied<T>& emptied = {}) {
  Loaded<T> out = load(file, read, T(fallback), label);
  std::optional<std::string> vacant;
  if (!out.missing && !out.aside) {
    if (!emptied.vacant || !emptied.holds) return out;
    vacant = emptied.vacant(out.value);
    if (!vacant) return out;
  }
  bool no_backup = false;
  auto text = fileio::read_file(backup, &no_backup);
  if (no_backup) return out;
  std::string why;
  if (text) {
    Result<T> value = read(std::string_view(*text));
    if (value) {
      // A vacant document beside a backup as empty is what the operator left: it stays.
      if (vacant && !emptied.holds(*value)) return out;
      if (vacant) {
        Aside aside = set_aside_logged(file, *vacant, label);
        out.notice = aside.notice;
        out.aside = std::move(aside);
      }
      out.value = std::move(*value);
      out.restored = detail::written_at(backup).value_or(0);
      // Never over a damaged document that could not be moved. A write that fails (a full disk)
      // leaves the document missing and the backup in place, which the next load restores again.
      if (out.missing || (out.aside && out.aside->kept)) (void)fileio::replace_file(file, tmp, *text);
      return out;
    }
    why = value.error();
  } else {
    why = text.error();
  }
  // A vacant document reads, and a backup that does not read holds nothing to restore: both stay
  // as they are, as beside any other document that reads.
  if (vacant) return out;
  Aside aside = set_aside_logged(backup, why, backup_label);
  out.notice = out.notice ? *out.notice + " " + aside.notice : aside.notice;
  out.backup_aside = std::move(aside);
  out.value = std::move(fallback);
  return out;
}

// The top-level value a JSON document must hold.
enum class Shape { any, object, array };

// UTF-8 text holding exactly one JSON value of `shape`; the error says what is wrong.
Result<Json> read_json(std::string_view text, Shape shape);

// load() with read_json.
Loaded<Json> load_json(const std::filesystem::path& file, Shape shape, Json fallback, const Label& label);

struct SaveOptions {
  std::filesystem::path tmp;     // the sibling written first; empty: "<name>.part"
  std::filesystem::path backup;  // when set, an existing document is copied here first
  unsigned mode = 0;             // e.g. 0600 for a document only its owner may read; 0: default
};

// Replaces `file` with `text` through fileio::replace_file: a failed write leaves the old file.
Result<void> save(const std::filesystem::path& file, std::string_view text, const SaveOptions& options = {});

// The JSON text of `doc` (dump(indent); text that is not UTF-8 is an error), saved as above.
Result<void> save_json(const std::filesystem::path& file, const Json& doc, int indent = 2,
                       const SaveOptions& options = {});

}  // namespace base::docstore
