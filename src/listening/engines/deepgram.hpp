// The cloud speech engine's side of starting to listen: the stored service key. Key storage and
// the engine itself come later; until then no key is ever stored.
#pragma once

#include <optional>
#include <string>

#include "app/app_handle.hpp"

namespace listening::engines::deepgram {

// The stored cloud key, or none.
std::optional<std::string> load_key(const app::Handle& app);

}  // namespace listening::engines::deepgram
