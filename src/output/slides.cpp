#include "output/slides.hpp"

#include "app/recording_feed.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace output::slides {

using app::commands::field;
using app::commands::Runs;

namespace {

struct ShowSlideArgs {
  std::string kind, title, body, sub;
  // The slide already on screen sent again (to a reloaded output page): broadcast, not recorded,
  // so the recording keeps one entry per slide the congregation saw.
  std::optional<bool> replay;
  static constexpr auto fields() {
    return std::tuple{field("kind", &ShowSlideArgs::kind), field("title", &ShowSlideArgs::title),
                      field("body", &ShowSlideArgs::body), field("sub", &ShowSlideArgs::sub),
                      field("replay", &ShowSlideArgs::replay)};
  }
};

// Hold and the waiting verses to keep; what is not given stays as kept.
struct ConsoleHoldArgs {
  std::optional<bool> hold;
  std::optional<std::string> waiting;
  static constexpr auto fields() {
    return std::tuple{field("hold", &ConsoleHoldArgs::hold), field("waiting", &ConsoleHoldArgs::waiting)};
  }
};

Result<ConsoleHold> console_hold(OnScreen& screen, const ConsoleHoldArgs& a) {
  // The page reads the list back whole, so only a list is kept; anything else leaves all as it was.
  if (a.waiting) {
    const Json list = Json::parse(*a.waiting, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return err("the waiting verses are not a JSON list");
  }
  std::lock_guard l(screen.m);
  if (a.hold) screen.hold = *a.hold;
  if (a.waiting) screen.waiting = *a.waiting;
  return ConsoleHold{screen.hold, screen.waiting};
}

}  // namespace

Slide show(Context& c, const std::string& kind, const std::string& title, const std::string& body,
           const std::string& sub, bool record) {
  Slide slide{kind, title, body, sub};
  // Broadcast first: the wall changes even when recording is slow or off.
  app::emit(c.app, kSlide, slide);
  {
    auto& screen = c.areas.get<OnScreen>();
    std::lock_guard l(screen.m);
    screen.slide = slide;
  }
  if (record) app::recording_feed::slide(kind, title, body, sub);
  return slide;
}

void register_commands(app::commands::Table& t) {
  using app::commands::NoArgs;
  t.record<Slide>();
  t.event(kSlide);

  t.add("show_slide", Runs::Main, [](Context& c, const ShowSlideArgs& a) {
    return show(c, a.kind, a.title, a.body, a.sub, !a.replay.value_or(false));
  });
  t.add("slide_on_screen", Runs::Main, [](Context& c, const NoArgs&) {
    auto& screen = c.areas.get<OnScreen>();
    std::lock_guard l(screen.m);
    return screen.slide;
  });
  t.record<ConsoleHold>();
  t.add("console_hold", Runs::Main,
        [](Context& c, const ConsoleHoldArgs& a) { return console_hold(c.areas.get<OnScreen>(), a); });
}

}  // namespace output::slides
