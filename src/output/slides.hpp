// The slide on every window: the slide commands (show_slide, slide_on_screen, console_hold), the
// slide on screen and the console's Hold kept for a console page that comes up while the program
// runs, and the slide recorded with the open recording.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/events.hpp"

namespace output::slides {

struct Slide {
  std::string kind, title, body, sub;
  static constexpr const char* kRecord = "Slide";
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("kind", &Slide::kind), field("title", &Slide::title), field("body", &Slide::body),
                      field("sub", &Slide::sub)};
  }
};

// What the output shows now, sent to every window.
inline constexpr app::Event<Slide> kSlide{"slide"};

// The slide last put on the output window in this run (none before the first). A console page
// that comes up while the program runs (reloaded, or its window built again) takes it as the
// slide on screen instead of putting a slide up itself, so the wall does not change.
struct OnScreen {
  std::mutex m;
  std::optional<Slide> slide;
  // Hold and the verses waiting under it (the console's own list, as JSON text), as the console
  // page last kept them: a console built again comes back holding what it held, so a reference
  // heard next waits for the operator instead of going to the wall. Off and empty at start.
  bool hold = false;
  std::string waiting = "[]";
};

// What console_hold answers: Hold and the waiting verses as kept.
struct ConsoleHold {
  bool hold = false;
  std::string waiting;
  static constexpr const char* kRecord = "ConsoleHold";
  static constexpr auto fields() {
    using app::commands::field;
    return std::tuple{field("hold", &ConsoleHold::hold), field("waiting", &ConsoleHold::waiting)};
  }
};

void register_commands(app::commands::Table& t);

// Builds a slide, broadcasts it as "slide" to every window, keeps it as the slide on screen,
// records it (unless `record` is false: a slide already on screen sent again), and answers it.
Slide show(Context& c, const std::string& kind, const std::string& title, const std::string& body,
           const std::string& sub, bool record = true);

}  // namespace output::slides
