// The imported Bible translations in the data folder's "translations" folder, kept in step with
// the scripture engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"

namespace scripture::translations {

void register_commands(app::commands::Table& t);

// The data folder's "translations" folder (created).
Result<std::filesystem::path> translations_dir(const app::Handle& app);

// The default display name of an import: the file name's stem, else "imported".
std::string default_import_name(const std::optional<std::string>& filename);

// A translation id from the pages: 1 to 40 ASCII letters, digits or "-".
bool safe_tr_id(std::string_view id);

}  // namespace scripture::translations
