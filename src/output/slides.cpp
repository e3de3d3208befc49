#include "output/slides.hpp"

#include "app/recording_feed.hpp"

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
}

}  // namespace output::slides
