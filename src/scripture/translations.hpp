// The operator's library ("library.json", owned by the pages, stored as received with a backup
// of the previous version) and the imported Bible translations in the data folder's
// "translations" folder, kept in step with the scripture engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "base/docstore.hpp"

namespace scripture::library {

void register_commands(app::commands::Table& t);

// The data folder (created) joined with "library.json".
Result<std::filesystem::path> library_path(const app::Handle& app);
// The data folder's "translations" folder (created).
Result<std::filesystem::path> translations_dir(const app::Handle& app);

// The stored library of the data folder `dir` ("" when there is none). One that is not a JSON
// object in UTF-8 (blank text aside) is set aside as "library.json.bad" (".bad.2", ... never
// overwritten); its backup "library.bak.json" is then the library, written as "library.json"
// again, when it reads; otherwise (set aside too when it is there) the library starts empty.
base::docstore::Loaded<std::string> open_library(const std::filesystem::path& dir);

// open_library in the data folder, its text alone (start-up has told the operator about a
// damaged one already).
Result<std::string> load_library(const app::Handle& app);
Result<void> save_library(const app::Handle& app, const std::string& json);

// The default display name of an import: the file name's stem, else "imported".
std::string default_import_name(const std::optional<std::string>& filename);

// A translation id from the pages: 1 to 40 ASCII letters, digits or "-".
bool safe_tr_id(std::string_view id);

}  // namespace scripture::library
