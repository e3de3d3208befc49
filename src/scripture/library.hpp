// The operator's library ("library.json", owned by the pages, stored as received with a backup
// of the previous version) and the imported Bible translations in the data folder's
// "translations" folder, kept in step with the scripture engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"

namespace scripture::library {

void register_commands(app::commands::Table& t);

// The data folder (created) joined with "library.json".
Result<std::filesystem::path> library_path(const app::Handle& app);
// The data folder's "translations" folder (created).
Result<std::filesystem::path> translations_dir(const app::Handle& app);

// The stored text ("" when there is none). A library that is not UTF-8 JSON (blank text aside)
// is set aside as "library.json.bad" (".bad.2", ... never overwritten), its backup beside it, and
// the answer is an error saying so; the next save then starts a new file.
Result<std::string> load_library(const app::Handle& app);
Result<void> save_library(const app::Handle& app, const std::string& json);

// The default display name of an import: the file name's stem, else "imported".
std::string default_import_name(const std::optional<std::string>& filename);

// A translation id from the pages: 1 to 40 ASCII letters, digits or "-".
bool safe_tr_id(std::string_view id);

}  // namespace scripture::library
