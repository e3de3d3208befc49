#include "output/projector.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "output/displays.hpp"

namespace output::projector {

using app::commands::field;
using app::commands::NoArgs;
using app::commands::Runs;

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): fill flag: window events have no context
std::atomic<bool> FILLED{false};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): identify counter: card labels stay unique
std::atomic<std::uint64_t> IDENTIFY{0};

void use_windows(Context& ctx, std::shared_ptr<WindowSystem> windows) {
  ctx.areas.put(std::move(windows));
  ctx.areas.put(std::make_shared<Placement>());
}

void on_closed(app::Handle& app) {
  FILLED.store(false);
  app::emit(app, kProjectorClosed);
}

namespace {

Result<WindowSystem*> windows_of(Context& c) {
  auto ws = c.areas.find<WindowSystem>();
  if (!ws) return err(std::string(kNoWindowSystem));
  return ws.get();
}

// The output window, built again from the manifest when it was closed.
Result<void> output_window(WindowSystem& ws) {
  if (ws.exists(kOutput)) return {};
  return ws.build_output();
}

void front(WindowSystem& ws, std::string_view label) {
  ws.unminimise(label);
  ws.show(label);
  ws.focus(label);
}

// The output window's display, none when it has none, is gone or the question failed.
std::optional<Monitor> output_display(WindowSystem& ws) {
  auto d = ws.current_display(kOutput);
  if (!d) return std::nullopt;
  return *d;
}

// Closes the cards of one request after their time, unless the program ends first (the windows
// then go with it).
void start_closer(const std::shared_ptr<WindowSystem>& ws, const std::shared_ptr<app::Clock>& clock,
                  const std::vector<std::string>& labels) {
  if (labels.empty()) return;
  const bool started = base::worker::spawn("identify-close", [ws, clock, labels](std::stop_token stop) {
    if (!clock->sleep_for(kCardLife, std::move(stop))) return;
    for (const auto& label : labels) ws->close(label);
  });
  // Without a closer the cards would stay up until a click: they go at once instead.
  if (!started)
    for (const auto& label : labels) ws->close(label);
}

// The output as a window of two thirds of the main screen, centred, under the console, which
// keeps the focus; every window hears that the output's display went away.
void window_on_main(Context& c, WindowSystem& ws) {
  // Left filled, the window manager lays the output over what remains: the operator's own screen,
  // behind which the console disappears.
  FILLED.store(false);
  ws.leave_simple_fullscreen(kOutput);
  ws.leave_fullscreen(kOutput);
  if (auto list = ws.displays(); list && !list->empty()) {
    const auto primary = ws.primary_display();
    const std::size_t main = primary ? displays::index_of(*list, *primary).value_or(0) : 0;
    const auto p = displays::windowed((*list)[main]);
    ws.set_size(kOutput, p.width, p.height);
    ws.set_position(kOutput, p.x, p.y);
  }
  // The main screen is usually the console's too: the output goes under it, never in front of
  // what the operator is working in. P or the projector menu brings it forward.
  ws.focus(kConsole);
  base::logging::write("WARN", "the output's display went away; the output is a window on the main screen now");
  app::emit(c.app, kDisplayLost);
}

// True when the display is still listed (a failed question counts as listed: nothing is moved on
// a guess).
bool still_there(WindowSystem& ws, const Monitor& d) {
  auto now = ws.displays();
  return !now || displays::index_of(*now, d).has_value();
}

struct ToDisplayArgs {
  std::uint64_t index = 0;
  std::optional<std::string> name;
  bool fill = false;
  static constexpr auto fields() {
    return std::tuple{field("index", &ToDisplayArgs::index), field("name", &ToDisplayArgs::name),
                      field("fill", &ToDisplayArgs::fill)};
  }
};

}  // namespace

std::vector<std::string> display_names(WindowSystem& ws, const std::vector<Monitor>& list) {
  auto screens = ws.screens(kNamesWait);
  return displays::names(list, screens ? *screens : std::vector<ScreenInfo>{});
}

Result<void> show(Context& c) {
  auto ws = windows_of(c);
  if (!ws) return err(ws.error());
  if (auto got = output_window(**ws); !got) return got;
  front(**ws, kOutput);
  return {};
}

Result<void> reopen(Context& c) {
  auto ws = windows_of(c);
  if (!ws) return err(ws.error());
  if (auto got = output_window(**ws); !got) return got;
  // The reloaded page announces itself again and the console restores its look and slide.
  (void)(*ws)->evaluate(kOutput, "location.reload()");
  front(**ws, kOutput);
  return {};
}

void close(Context& c) {
  auto ws = windows_of(c);
  if (!ws || !(*ws)->exists(kOutput)) return;
  if (FILLED.exchange(false)) (*ws)->leave_simple_fullscreen(kOutput);
  (*ws)->close(kOutput);
}

Result<void> play(Context& c) {
  auto ws = windows_of(c);
  if (!ws || !(*ws)->exists(kOutput)) return err(std::string(kNoProjector));
  return (*ws)->evaluate(kOutput, "window.dispatchEvent(new Event('orvane-play'))");
}

Result<void> to_display(Context& c, std::uint64_t index, const std::optional<std::string>& name, bool fill) {
  auto wsr = windows_of(c);
  if (!wsr) return err(wsr.error());
  WindowSystem& ws = **wsr;
  auto list = ws.displays();
  if (!list) return err(list.error());
  // Names are only worth their wait when the request names a display.
  const auto names = name ? display_names(ws, *list) : std::vector<std::string>(list->size());
  const auto chosen = displays::choose(names, index, name);
  if (!chosen) return err(std::string(kGone));
  const Monitor d = (*list)[*chosen];
  if (auto got = output_window(ws); !got) return got;
  Placement& placement = c.areas.get<Placement>();
  std::lock_guard placing(placement.turn);
  placement.handled_loss.reset();
  // The display went away while the window was put on it: the output must not stay filled on,
  // or placed at, a display that is no longer there.
  const auto gone = [&]() -> std::optional<Result<void>> {
    if (still_there(ws, d)) return std::nullopt;
    window_on_main(c, ws);
    placement.handled_loss = d;
    return Result<void>{};
  };
  ws.leave_simple_fullscreen(kOutput);
  ws.leave_fullscreen(kOutput);
  FILLED.store(fill);
  if (fill) {
    ws.set_position(kOutput, d.x, d.y);
    ws.set_size(kOutput, d.width, d.height);
    front(ws, kOutput);
    c.services.clock->sleep_for(kFillSettle);
    if (auto lost = gone()) return *lost;
    if (auto full = ws.enter_simple_fullscreen(kOutput, d); !full) return full;
    if (auto lost = gone()) return *lost;
    // The operator goes on working in the console while the output fills its display.
    ws.focus(kConsole);
    return {};
  }
  const auto p = displays::windowed(d);
  ws.set_size(kOutput, p.width, p.height);
  ws.set_position(kOutput, p.x, p.y);
  front(ws, kOutput);
  if (auto lost = gone()) return *lost;
  return {};
}

Result<void> toggle_fill(Context& c) {
  auto wsr = windows_of(c);
  if (!wsr) return err(wsr.error());
  WindowSystem& ws = **wsr;
  if (auto got = output_window(ws); !got) return got;
  auto current = ws.current_display(kOutput);
  if (!current || !*current) return err(std::string(kNotOnDisplay));
  auto list = ws.displays();
  if (!list) return err(list.error());
  const std::size_t index = displays::index_of(*list, **current).value_or(0);
  return to_display(c, index, std::nullopt, !FILLED.load());
}

Result<std::vector<displays::Display>> list_displays(Context& c) {
  auto wsr = windows_of(c);
  if (!wsr) return err(wsr.error());
  WindowSystem& ws = **wsr;
  const auto primary = ws.primary_display();
  // Never built here: a closed output window is on no display.
  const auto projector = ws.exists(kOutput) ? output_display(ws) : std::nullopt;
  auto list = ws.displays();
  if (!list) return err(list.error());
  const auto names = display_names(ws, *list);
  std::vector<displays::Display> out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Monitor& d = (*list)[i];
    out.push_back(displays::Display{i, names[i], d.width, d.height, primary && displays::same(*primary, d),
                                    projector && displays::same(*projector, d)});
  }
  return out;
}

Result<void> identify_displays(Context& c) {
  auto wsr = windows_of(c);
  if (!wsr) return err(wsr.error());
  WindowSystem& ws = **wsr;
  auto list = ws.displays();
  if (!list) return err(list.error());
  const auto names = display_names(ws, *list);
  const std::uint64_t request = IDENTIFY.fetch_add(1) + 1;
  identify_close(c);
  // A filled output window is the only one whose display gets no card.
  const auto covered = FILLED.load() ? output_display(ws) : std::nullopt;
  std::vector<std::string> built;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Monitor& d = (*list)[i];
    if (covered && displays::same(*covered, d)) continue;
    auto card = displays::card(request, i, d, names[i]);
    if (ws.build_card(card)) built.push_back(std::move(card.label));
  }
  start_closer(c.areas.find<WindowSystem>(), c.services.clock, built);
  return {};
}

void display_removed(Context& c, const Monitor& gone, const std::optional<Monitor>& output_was_on) {
  if (!output_was_on || !displays::same(*output_was_on, gone)) return;
  auto wsr = windows_of(c);
  if (!wsr || !(*wsr)->exists(kOutput)) return;
  Placement& placement = c.areas.get<Placement>();
  std::lock_guard placing(placement.turn);
  // A placement that was under way has moved the output off this display already.
  if (placement.handled_loss && displays::same(*placement.handled_loss, gone)) {
    placement.handled_loss.reset();
    return;
  }
  window_on_main(c, **wsr);
}

void identify_close(Context& c) {
  if (auto ws = windows_of(c)) (*ws)->close_all_starting(displays::kCardPrefix);
}

void register_commands(app::commands::Table& t) {
  t.record<displays::Display>();
  t.event(kProjectorClosed);
  t.event(kDisplayLost);

  t.add("projector_show", Runs::Async, [](Context& c, const NoArgs&) { return show(c); });
  t.add("projector_reopen", Runs::Async, [](Context& c, const NoArgs&) { return reopen(c); });
  t.add("projector_close", Runs::Main, [](Context& c, const NoArgs&) { close(c); });
  t.add("projector_play", Runs::Main, [](Context& c, const NoArgs&) { return play(c); });
  t.add("projector_to_display", Runs::Async,
        [](Context& c, const ToDisplayArgs& a) { return to_display(c, a.index, a.name, a.fill); });
  t.add("projector_toggle_fill", Runs::Async, [](Context& c, const NoArgs&) { return toggle_fill(c); });
  t.add("list_displays", Runs::Async, [](Context& c, const NoArgs&) { return list_displays(c); });
  t.add("identify_displays", Runs::Async, [](Context& c, const NoArgs&) { return identify_displays(c); });
  t.add("identify_close", Runs::Main, [](Context& c, const NoArgs&) { identify_close(c); });
}

}  // namespace output::projector
