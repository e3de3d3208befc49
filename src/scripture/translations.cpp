#include "scripture/translations.hpp"

#include <algorithm>
#include <mutex>
#include <quelt/books.hpp>
#include <quelt/builtin.hpp>
#include <quelt/engine.hpp>
#include <quelt/import.hpp>
#include <quelt/json.hpp>
#include <system_error>

#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "scripture/file_text.hpp"
#include "scripture/records.hpp"

namespace fs = std::filesystem;

namespace scripture::translations {

namespace {

// The id an import is installed under. A built-in translation is never replaced: an id that
// names one gets the "-imported" ending that the JSON naming already gives kjv.json, and that
// the default short name drops again. An id the file states for itself names that
// translation, so it replaces an earlier import of it. An id made from a name replaces only
// an import of the same name (the same file again); another translation whose name happens
// to give the same id gets the first free "-2", "-3"... instead of displacing it.
std::string install_id(const quelt::ReadImport& read, const std::vector<quelt::TranslationMeta>& installed) {
  const quelt::Translation& t = read.translation;
  std::string base = t.id;
  bool stated = read.id_stated;
  if (quelt::is_builtin_id(base)) {
    base += "-imported";
    stated = false;
  }
  auto taken = [&](std::string_view id) {
    for (const auto& m : installed)
      if (m.id == id) return m.bundled || !(stated || m.name == t.name);
    return false;
  };
  if (!taken(base)) return base;
  for (std::size_t n = 2;; ++n) {
    const std::string suffix = "-" + std::to_string(n);
    std::string id = base.substr(0, std::min(base.size(), 40 - suffix.size())) + suffix;
    if (!taken(id)) return id;
  }
}

}  // namespace

Result<fs::path> translations_dir(const app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  const fs::path t = *dir / "translations";
  if (auto r = base::fileio::make_dirs(t); !r) return err(r.error());
  return t;
}

bool safe_tr_id(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

const std::string_view kUnreadableBible =
    "Could not read this Bible file. Supported: Zefania, OpenSong or OSIS XML, and JSON laid out by book, chapter "
    "and verse (for example {\"Genesis\": {\"1\": {\"1\": \"...\"}}}).";

std::string default_import_name(const std::optional<std::string>& filename) {
  if (!filename) return "imported";
  const std::string stem = fs::path(*filename).filename().stem().string();
  if (stem.empty()) return "imported";
  return base::text::to_valid_utf8(stem);
}

std::vector<quelt::TranslationMeta> list_translations() { return quelt::engine().translation_meta(); }

namespace {

// The log names what the file held that the translation does not keep as given: the books left
// out (a hundred at most, then their number) and, once per chapter, the verse numbers given twice.
void log_report(const quelt::Translation& t, const quelt::ImportReport& report) {
  const std::string who = "translation import (" + t.name + ", " + t.id + "): ";
  for (const auto& label : report.skipped_books) base::logging::write("WARN", who + "left out " + label);
  if (report.skipped_count > report.skipped_books.size())
    base::logging::write(
        "WARN", who + "left out " + std::to_string(report.skipped_count - report.skipped_books.size()) + " more books");
  for (const auto& r : report.repeated) {
    std::string numbers;
    for (auto v : r.verses) numbers += (numbers.empty() ? "" : ", ") + std::to_string(v);
    base::logging::write("INFO", who + std::string(quelt::BOOK_NAMES[r.book]) + " " + std::to_string(r.chapter) +
                                     (r.verses.size() == 1 ? " gives verse " : " gives verses ") + numbers +
                                     " more than once; the texts of each number were joined in file order");
  }
}

}  // namespace

// Imports run off the command thread, so two may meet, or meet an edit or a removal: the id is
// chosen from the list, the translation's file written and the engine changed by one of them at a
// time. An import takes it only after the file is read and parsed.
namespace {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): process-wide: the scripture engine's lock
std::mutex g_install;
}  // namespace

Result<ImportedTranslation> import_translation(const app::Handle& app, const std::string& content,
                                               const std::optional<std::string>& filename) {
  auto attempt = quelt::read_import(content, default_import_name(filename));
  if (!attempt.read) return err(attempt.refused.empty() ? std::string(kUnreadableBible) : attempt.refused);
  quelt::ReadImport& read = *attempt.read;
  quelt::Translation* tr = &read.translation;
  // The id becomes a file name below. Ids made from a name always pass; one the file states
  // may not.
  if (!safe_tr_id(tr->id)) return err("bad translation id");
  std::lock_guard install(g_install);
  tr->id = install_id(read, quelt::engine().translation_meta());
  const std::string json = quelt::write_translation(*tr);
  // The file is written before the engine learns of the translation: an import that could not
  // be kept must not look like a success, or the operator loses it at the next start.
  auto dir = translations_dir(app);
  if (!dir) return err(dir.error());
  const fs::path file = *dir / (tr->id + ".json");
  if (auto w = base::fileio::replace_file(file, *dir / (tr->id + ".part"), json); !w) return err(w.error());
  auto added = quelt::engine().add_translation_json(json);
  if (!added) return err(added.error());
  log_report(*tr, read.report);
  ImportedTranslation info{added.value().id, added.value().name, std::move(read.report.skipped_books),
                           read.report.skipped_count};
  return info;
}

namespace {

using app::commands::field;

// The file's text as the page read it (`content`), or the file itself (`path`), which is read
// here; the file's name names the translation when no `filename` is given.
struct ImportArgs {
  std::optional<std::string> content;
  std::optional<std::string> path;
  std::optional<std::string> filename;
  static constexpr auto fields() {
    return std::tuple{field("content", &ImportArgs::content), field("path", &ImportArgs::path),
                      field("filename", &ImportArgs::filename)};
  }
};

Result<ImportedTranslation> import_args(const app::Handle& app, const ImportArgs& a) {
  if (a.content.has_value() == a.path.has_value())
    return err("import_translation takes either the file's `content` or its `path`");
  if (a.content) {
    if (a.content->size() > file_text::kMaxBibleFile) return err(file_text::too_large(a.content->size()));
    return import_translation(app, *a.content, a.filename);
  }
  auto text = file_text::read(*a.path);
  if (!text) return err(text.error());
  return import_translation(app, *text, a.filename ? a.filename : fs::path(*a.path).filename().string());
}

struct InfoArgs {
  std::string id, name, abbrev, edition, copyright;
  static constexpr auto fields() {
    return std::tuple{field("id", &InfoArgs::id), field("name", &InfoArgs::name), field("abbrev", &InfoArgs::abbrev),
                      field("edition", &InfoArgs::edition), field("copyright", &InfoArgs::copyright)};
  }
};

struct IdArg {
  std::string id;
  static constexpr auto fields() { return std::tuple{field("id", &IdArg::id)}; }
};

Result<void> update_translation_info(const app::Handle& app, const InfoArgs& a) {
  const auto& id = a.id;
  if (!safe_tr_id(id)) return err("bad translation id");
  std::lock_guard install(g_install);
  auto json = quelt::engine().set_translation_meta(id, a.name, a.abbrev, a.edition, a.copyright);
  if (!json) return err("The bundled translations cannot be edited.");
  auto dir = translations_dir(app);
  if (!dir) return err(dir.error());
  if (auto w = base::fileio::replace_file(*dir / (id + ".json"), *dir / (id + ".part"), *json); !w)
    return err(w.error());
  return {};
}

}  // namespace

Result<void> remove_translation(const app::Handle& app, const std::string& id) {
  if (!safe_tr_id(id)) return err("bad translation id");
  std::lock_guard install(g_install);
  if (!quelt::engine().remove_translation(id)) return err("The bundled translations cannot be removed.");
  auto dir = translations_dir(app);
  if (!dir) return err(dir.error());
  std::error_code ec;
  fs::remove(*dir / (id + ".json"), ec);
  return {};
}

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  t.record<quelt::TranslationMeta>();
  t.record<ImportedTranslation>();

  t.add("list_translations", Runs::Main, [](Context&, const NoArgs&) { return list_translations(); });
  // Reading and parsing a whole Bible takes a second or more: never on the command thread, where
  // the other window's commands and the live lookups wait.
  t.add("import_translation", Runs::AsyncPool, [](Context& c, const ImportArgs& a) { return import_args(c.app, a); });
  t.add("update_translation_info", Runs::Main,
        [](Context& c, const InfoArgs& a) { return update_translation_info(c.app, a); });
  t.add("remove_translation", Runs::Main, [](Context& c, const IdArg& a) { return remove_translation(c.app, a.id); });
}

}  // namespace scripture::translations
