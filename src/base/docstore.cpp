/*
 * Reads and saves JSON documents and moves unreadable ones out of the way. Every problem with a
 * document's text comes back from read_json as an error, which load in the header turns into a
 * set-aside file, a logged notice and the caller's fallback. Saving builds the full text in memory
 * before the file writer is called.
 */
#include "base/docstore.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/log.hpp"
#include "base/text.hpp"

namespace fs = std::filesystem;

namespace base::docstore {

fs::path aside_name(const fs::path& file) {
  fs::path p = file;
  p += ".bad";
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as taken. With "a.json.bad"
  // present the next try is "a.json.bad.2"; the numbers start at 2.
  for (int n = 2; fs::symlink_status(p, ec).type() != fs::file_type::not_found; ++n) {
    p = file;
    p += ".bad." + std::to_string(n);
  }
  return p;
}

Result<fs::path> set_aside(const fs::path& file) {
  for (;;) {
    const fs::path aside = aside_name(file);
    // A name taken between the look and the rename is never replaced: the next one is tried.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      fileio::sync_folder(aside.parent_path());
      return aside;
    }
    // Another file took the name first; the next round looks for a free one again.
    if (errno == EEXIST) continue;
    // A file system without the flag: the name was free a moment ago.
    if (errno == EINVAL || errno == ENOSYS) {
      if (auto r = fileio::rename_durable(file, aside); !r) return err(r.error());
      return aside;
    }
    return err(fileio::os_error_text(errno));
  }
}

Aside set_aside_logged(const fs::path& file, std::string_view why, const Label& label) {
  // The notice starts as label.what and grows in place, because the reference points into out. Its
  // end depends on whether the rename worked, and kept stays empty when it did not.
  Aside out{file, std::string(why), std::nullopt, std::string(label.what)};
  std::string& notice = out.notice;
  notice += " could not be read (";
  notice += why;
  if (auto aside = set_aside(file)) {
    notice += "); it was kept as " + aside->filename().string() + " and ";
    notice += label.afresh;
    notice += ".";
    out.kept = *aside;
  } else {
    notice += ") nor set aside (" + aside.error() + ").";
  }
  base::logging::write(label.level, notice);
  return out;
}

std::string set_aside_with_notice(const fs::path& file, std::string_view why, const Label& label) {
  return set_aside_logged(file, why, label).notice;
}

namespace detail {

std::optional<std::time_t> written_at(const fs::path& file) {
  struct stat st {};
  // A failed stat gives none, whatever the reason; load_with_backup then records 0 as the time.
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim.tv_sec;
}

}  // namespace detail

Result<Json> read_json(std::string_view text, Shape shape) {
  if (!base::text::valid_utf8(text)) return err("not UTF-8 text");
  Json doc;
  try {
    // Empty text is a parse error too, so a zero-byte file counts as unreadable, not as an empty
    // document.
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    return err(e.what());
  }
  if (shape == Shape::object && !doc.is_object()) return err("not a JSON object");
  if (shape == Shape::array && !doc.is_array()) return err("not a JSON array");
  return doc;
}

Loaded<Json> load_json(const fs::path& file, Shape shape, Json fallback, const Label& label) {
  return load(
      file, [shape](std::string_view text) { return read_json(text, shape); }, std::move(fallback), label);
}

Result<void> save(const fs::path& file, std::string_view text, const SaveOptions& options) {
  const fs::path tmp = options.tmp.empty() ? fileio::part_sibling(file) : options.tmp;
  return fileio::replace_file(file, tmp, text, options.backup, options.mode);
}

Result<void> save_json(const fs::path& file, const Json& doc, int indent, const SaveOptions& options) {
  std::string text;
  try {
    // The strict handler throws on a string that is not UTF-8 instead of replacing the bad bytes,
    // so such a document is refused while the file on disk is still untouched.
    text = doc.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return err(e.what());
  }
  return save(file, text, options);
}

}  // namespace base::docstore
