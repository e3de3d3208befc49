/*
 * Keeps the library as one JSON text in the data folder and answers the commands that load and
 * save it. The text passes through whole: a load checks only that it is UTF-8, a save only that it
 * parses. Both find the file through library_path, which creates the data folder first.
 */
#include "library.hpp"

#include <system_error>

#include "fileio.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace library {

namespace {

Result<fs::path> data_dir_created(const app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  if (auto r = fileio::make_dirs(*dir); !r) return err(r.error());
  return *dir;
}

}  // namespace

Result<fs::path> library_path(const app::Handle& app) {
  auto dir = data_dir_created(app);
  if (!dir) return dir;
  return *dir / "library.json";
}

Result<fs::path> translations_dir(const app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  const fs::path t = *dir / "translations";
  if (auto r = fileio::make_dirs(t); !r) return err(r.error());
  return t;
}

Result<std::string> load_library(const app::Handle& app) {
  auto path = library_path(app);
  if (!path) return err(path.error());
  bool missing = false;
  auto text = fileio::read_file(*path, &missing);
  // A file that is not there answers as empty text; only one that could not be read is an error.
  if (!text) {
    if (missing) return std::string();
    return err(text.error());
  }
  if (!text::valid_utf8(*text)) return err("stream did not contain valid UTF-8");
  return std::move(text).value();
}

Result<void> save_library(const app::Handle& app, const std::string& json) {
  try {
    // Parsed only to refuse bad text before any file is touched; the text is stored as received.
    const auto parsed = nlohmann::json::parse(json);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return err(std::string("not JSON: ") + e.what());
  }
  auto path = library_path(app);
  if (!path) return err(path.error());
  fs::path tmp = *path;
  // The new text goes to library.tmp in the same folder, so a failed write leaves library.json as
  // it was.
  tmp.replace_extension("tmp");
  if (auto r = fileio::write_file(tmp, json); !r) return r;
  std::error_code ec;
  // Copied before the rename, while library.json still holds the previous text.
  if (fs::exists(*path, ec)) fs::copy_file(*path, path->parent_path() / "library.bak.json", fs::copy_options::overwrite_existing, ec);
  return fileio::rename_durable(tmp, *path);
}

// 1 to 40 letters, digits or "-": "ab-12" passes, "../x" fails at its first character.
bool safe_tr_id(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

void register_commands(commands::Table& t) {
  using commands::Arg;
  using commands::Runs;
  t.add({"load_library", Runs::Main, {}, [](Context& c, const Json&) -> Result<Json> {
           auto r = load_library(c.app);
           if (!r) return err(r.error());
           return Json(std::move(r).value());
         }});
  t.add({"save_library", Runs::Main, {{"json", Arg::Text}}, [](Context& c, const Json& a) -> Result<Json> {
           auto r = save_library(c.app, a["json"].get<std::string>());
           if (!r) return err(r.error());
           return Json(nullptr);
         }});
}

}  // namespace library
