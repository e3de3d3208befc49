#include "library/library_file.hpp"

#include <nlohmann/json.hpp>

#include "base/fileio.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "quelt/import.hpp"

namespace fs = std::filesystem;

namespace library {

namespace {

constexpr const char* kBackupName = "library.bak.json";

Result<fs::path> data_dir_created(const app::Handle& app) {
  auto dir = app.data_dir();
  if (!dir) return err(dir.error());
  if (auto r = base::fileio::make_dirs(*dir); !r) return err(r.error());
  return *dir;
}

// What of the library's two parts, its lists of songs and of services, a text that reads holds.
struct LibraryParts {
  bool lists = false;    // one of them is a list, an empty one included
  bool entries = false;  // one of them holds an entry
};

LibraryParts parts_of(std::string_view text) {
  LibraryParts out;
  if (base::text::trim(text).empty()) return out;
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (const char* key : {"songs", "agendas"}) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_array()) continue;
    out.lists = true;
    out.entries = out.entries || !it->empty();
  }
  return out;
}

// A library the operator emptied is saved with its empty lists; zero bytes, blanks or an object
// without either list is what something else left in its place.
std::optional<std::string> library_vacant(const std::string& text) {
  if (text.empty()) return "the file is empty";
  if (base::text::trim(text).empty()) return "the file holds only blanks";
  if (parts_of(text).lists) return std::nullopt;
  return "it holds no list of songs or services";
}

}  // namespace

Result<fs::path> library_path(const app::Handle& app) {
  auto dir = data_dir_created(app);
  if (!dir) return dir;
  return *dir / "library.json";
}

base::docstore::Loaded<std::string> open_library(const fs::path& dir) {
  // The pages read blank text as the empty library; anything else must be a JSON object, which
  // is all a library can be.
  auto read = [](std::string_view text) -> Result<std::string> {
    if (base::text::valid_utf8(text) && base::text::trim(text).empty()) return std::string(text);
    // One number no double holds (1e400, or a NaN some writers put) is one value of the wrong
    // kind, which the pages' reader drops as it drops any other; the JSON reader would refuse the
    // whole library over it. The pages get the text with null in its place (the stored file is
    // kept aside before a save without it).
    auto checked = quelt::json_without_huge_numbers(text);
    const std::string_view usable = checked ? std::string_view(*checked) : text;
    if (auto doc = base::docstore::read_json(usable, base::docstore::Shape::object); !doc) return err(doc.error());
    return std::string(usable);
  };
  base::docstore::Emptied<std::string> emptied;
  emptied.vacant = library_vacant;
  emptied.holds = [](const std::string& text) { return parts_of(text).entries; };
  return base::docstore::load_with_backup(dir / "library.json", dir / kBackupName, dir / "library.tmp", read,
                                          std::string(),
                                          {"The song library (library.json)", "its backup is loaded when that reads"},
                                          {"Its backup (library.bak.json)", "the library starts empty"}, emptied);
}

Result<std::string> load_library(const app::Handle& app) {
  auto path = library_path(app);
  if (!path) return err(path.error());
  return std::move(open_library(path->parent_path()).value);
}

Result<std::optional<std::string>> save_library(const app::Handle& app, const std::string& json, bool set_aside) {
  try {
    const auto parsed = nlohmann::json::parse(json);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return err(std::string("not JSON: ") + e.what());
  }
  auto path = library_path(app);
  if (!path) return err(path.error());
  base::docstore::SaveOptions how;
  how.tmp = path->parent_path() / "library.tmp";
  how.backup = path->parent_path() / kBackupName;
  std::optional<fs::path> kept;
  std::error_code ec;
  if (set_aside && fs::exists(*path, ec)) {
    auto aside = base::docstore::set_aside(*path);
    if (!aside) return err("the library as it was could not be kept aside (" + aside.error() + ")");
    kept = *aside;
    base::logging::write("WARN", "library.json was kept as " + aside->filename().string() +
                                     " before a save without the parts the console could not read");
  }
  if (auto r = base::docstore::save(*path, json, how); !r) {
    // Nothing took its place: the library goes back to its name, as it was.
    if (kept) (void)base::fileio::rename_durable(*kept, *path);
    return err(r.error());
  }
  if (!kept) return std::optional<std::string>();
  return std::optional<std::string>(kept->string());
}

namespace {

using app::commands::field;

struct SaveArgs {
  std::string json;
  std::optional<bool> set_aside;
  static constexpr auto fields() {
    return std::tuple{field("json", &SaveArgs::json), field("setAside", &SaveArgs::set_aside)};
  }
};

}  // namespace

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  using app::commands::Runs;
  // The library text is the pages' document: the core keeps it whole and answers it as text.
  t.add("load_library", Runs::Main, [](Context& c, const NoArgs&) { return load_library(c.app); });
  t.add("save_library", Runs::Main,
        [](Context& c, const SaveArgs& a) { return save_library(c.app, a.json, a.set_aside.value_or(false)); });
}

}  // namespace library
