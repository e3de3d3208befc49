// The operator's library ("library.json": the songs and orders of service the pages keep, owned
// by the pages, stored as received with a backup of the previous version): load, save, and a
// damaged one set aside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "base/docstore.hpp"

namespace library {

void register_commands(app::commands::Table& t);

// The data folder (created) joined with "library.json".
Result<std::filesystem::path> library_path(const app::Handle& app);

// The stored library of the data folder `dir` ("" when there is none). One that is not a JSON
// object in UTF-8 (blank text aside) is set aside as "library.json.bad" (".bad.2", ... never
// overwritten); its backup "library.bak.json" is then the library, written as "library.json"
// again, when it reads; otherwise (set aside too when it is there) the library starts empty.
// Blank text, or an object with neither a list of songs nor one of services, is damaged in the
// same way when the backup holds a song or a service; beside a backup without any it is the
// empty library. A library saved empty keeps its empty lists and is never damaged.
base::docstore::Loaded<std::string> open_library(const std::filesystem::path& dir);

// open_library in the data folder, its text alone (start-up has told the operator about a
// damaged one already).
Result<std::string> load_library(const app::Handle& app);
// Stores `json` as "library.json" (the previous one copied to "library.bak.json" first). With
// `set_aside`, the stored library is first renamed aside as "library.json.bad" (".bad.2", ...
// never over an earlier one) instead of becoming the backup: the page sends what it could read of
// a damaged library, so the text as it was stays on disk and the last good backup is kept. The
// answer is then the path it was kept under (none when there was no stored library).
Result<std::optional<std::string>> save_library(const app::Handle& app, const std::string& json,
                                                bool set_aside = false);

}  // namespace library
