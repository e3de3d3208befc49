// What the recording tells the pages: the folder of the recording that started ("session-dir"),
// and the listening status line, declared here because this is the lowest area that writes into
// it (the recording says there when it cannot record); listening and its engines send the same
// declaration.
#pragma once

#include <string>

#include "app/events.hpp"

namespace recording {

inline constexpr app::Event<std::string> kSessionDir{"session-dir"};
inline constexpr app::Event<std::string> kListenStatus{"listen-status"};

}  // namespace recording
