// An event the core sends, declared once by the area that sends it, with its payload's C++ type:
//   inline constexpr app::Event<SttHealth> kSttHealth{"stt-health"};
//   app::emit(handle, kSttHealth, SttHealth{...});
// The command table registers the same declaration (Table::event), so the name the pages listen
// for and the payload type they are given come from the one the sender uses.
#pragma once

#include <cstddef>
#include <type_traits>

#include "app/app_handle.hpp"
#include "app/records.hpp"

namespace app {

template <class P>
struct Event {
  using Payload = P;
  const char* name;
};

// A payload of nothing: the event itself is the news.
using NoPayload = std::nullptr_t;

template <class P>
void emit(Handle& to, const Event<P>& event, const std::type_identity_t<P>& payload) {
  to.emit(event.name, commands::json_of(payload));
}
inline void emit(Handle& to, const Event<NoPayload>& event) { to.emit(event.name, Json(nullptr)); }

}  // namespace app
