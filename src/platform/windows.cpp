// The output commands' window system over the shell's GTK windows.
//
// Implements: the display list from GdkMonitor (geometry times the scale factor, so physical
// pixels), the primary display and a window's current display, the monitors' manufacturer and
// model for their names (read on the GTK thread), the output window rebuilt from the manifest,
// the identify cards (undecorated, not resizable, kept above, never taking the focus), and the
// window messages: deiconify, show, present, close as the close button does, resize and move in
// physical pixels, full screen on a given monitor.
// Leaves out on Linux: the system's separate full-screen Space (full screen and "simple" full
// screen are both the window manager's full screen on one monitor; without a window manager the
// window keeps the display's position and size it was given before); "accepting the first click
// while inactive" needs nothing (X delivers the click to a window that does not take the focus).
// Every call may come from any thread but the GTK thread's own waits: messages are posted to the
// GTK thread in order, queries wait for it at most kWindowQueryLimit.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"

namespace platform {

using output::Monitor;

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle g{};
  gdk_monitor_get_geometry(m, &g);
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return Monitor{g.x * s, g.y * s, static_cast<std::uint32_t>(std::max(0, g.width * s)),
                 static_cast<std::uint32_t>(std::max(0, g.height * s)), static_cast<double>(s)};
}

namespace {

template <class T>
Result<T> ask(std::function<T()> fn) {
  if (on_gtk_thread()) return fn();
  return call_on_gtk<T>(std::move(fn), kWindowQueryLimit);
}

GtkWindow* gtk_window_of(Shell& shell, std::string_view label) {
  WindowRec* rec = shell.find(label);
  return rec ? GTK_WINDOW(rec->window) : nullptr;
}

class ShellWindows final : public output::WindowSystem {
 public:
  explicit ShellWindows(Shell& shell) : shell_(&shell) {}

  bool exists(std::string_view label) override { return shell_->exists(label); }

  Result<std::vector<Monitor>> displays() override {
    // Whether there is a display connection, and its monitors.
    using Listing = std::pair<bool, std::vector<Monitor>>;
    auto got = ask<Listing>([] {
      Listing out{false, {}};
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return out;
      out.first = true;
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.second.push_back(monitor_of(m));
      return out;
    });
    if (!got) return err(got.error());
    if (!got->first) return err("there is no display connection");
    return std::move(got->second);
  }

  std::optional<Monitor> primary_display() override {
    auto got = ask<std::optional<Monitor>>([]() -> std::optional<Monitor> {
      GdkDisplay* display = gdk_display_get_default();
      GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
      if (!m) return std::nullopt;
      return monitor_of(m);
    });
    if (!got) return std::nullopt;
    return *got;
  }

  Result<std::optional<Monitor>> current_display(std::string_view label) override {
    Shell* shell = shell_;
    return ask<std::optional<Monitor>>([shell, label = std::string(label)]() -> std::optional<Monitor> {
      WindowRec* rec = shell->find(label);
      GdkWindow* gdk = rec ? gtk_widget_get_window(rec->window) : nullptr;
      if (!gdk) return std::nullopt;
      GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
      if (!m) return std::nullopt;
      return monitor_of(m);
    });
  }

  std::optional<std::vector<output::ScreenInfo>> screens(std::chrono::milliseconds limit) override {
    auto read = [] {
      std::vector<output::ScreenInfo> out;
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return out;
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        if (!m) continue;
        const char* maker = gdk_monitor_get_manufacturer(m);
        const char* model = gdk_monitor_get_model(m);
        out.push_back({monitor_of(m), maker ? maker : "", model ? model : ""});
      }
      return out;
    };
    if (on_gtk_thread()) return read();
    auto got = call_on_gtk<std::vector<output::ScreenInfo>>(read, limit);
    if (!got) return std::nullopt;
    return std::move(*got);
  }

  Result<void> build_output() override {
    Shell* shell = shell_;
    auto got = ask<Result<bool>>([shell]() -> Result<bool> {
      if (shell->find("output")) return true;
      const app::manifest::Window* spec = shell->manifest().window("output");
      if (!spec) return err("the manifest has no output window");
      if (!shell->create_window(*spec)) return err("the output window could not be built");
      return true;
    });
    if (!got) return err(got.error());
    if (!*got) return err(got->error());
    return {};
  }

  Result<void> build_card(const output::CardWindow& card) override {
    Shell* shell = shell_;
    auto got = ask<Result<bool>>([shell, card]() -> Result<bool> {
      if (shell->find(card.label)) return err("a window " + card.label + " exists already");
      app::manifest::Window spec;
      spec.label = card.label;
      spec.page = card.page;
      spec.title = card.title;
      spec.width = card.width;
      spec.height = card.height;
      WindowOptions options;
      options.decorated = false;
      options.resizable = false;
      options.keep_above = true;
      options.takes_focus = false;
      options.position = std::pair{card.x, card.y};
      if (!shell->create_window(spec, options)) return err("the window " + card.label + " could not be built");
      return true;
    });
    if (!got) return err(got.error());
    if (!*got) return err(got->error());
    return {};
  }

  void unminimise(std::string_view label) override {
    on(label, [](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  void show(std::string_view label) override {
    on(label, [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  void focus(std::string_view label) override {
    on(label, [](GtkWindow* w) { gtk_window_present_with_time(w, GDK_CURRENT_TIME); });
  }
  void close(std::string_view label) override {
    on(label, [](GtkWindow* w) { gtk_window_close(w); });
  }
  void close_all_starting(std::string_view prefix) override {
    post_to_gtk([shell = shell_, prefix = std::string(prefix)] {
      for (const auto& label : shell->labels())
        if (label.starts_with(prefix))
          if (GtkWindow* w = gtk_window_of(*shell, label)) gtk_window_close(w);
    });
  }
  void set_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
    on(label, [width, height](GtkWindow* w) {
      const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
      gtk_window_resize(w, std::max(1, static_cast<int>(width) / s), std::max(1, static_cast<int>(height) / s));
    });
  }
  void set_position(std::string_view label, std::int32_t x, std::int32_t y) override {
    on(label, [x, y](GtkWindow* w) {
      const int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
      gtk_window_move(w, x / s, y / s);
    });
  }
  void leave_fullscreen(std::string_view label) override {
    on(label, [](GtkWindow* w) { gtk_window_unfullscreen(w); });
  }
  void leave_simple_fullscreen(std::string_view label) override {
    on(label, [](GtkWindow* w) { gtk_window_unfullscreen(w); });
  }

  Result<void> enter_simple_fullscreen(std::string_view label, const Monitor& display) override {
    Shell* shell = shell_;
    auto got = ask<Result<bool>>([shell, label = std::string(label), display]() -> Result<bool> {
      GtkWindow* w = gtk_window_of(*shell, label);
      if (!w) return err("the window " + label + " is gone");
      GdkDisplay* gdk = gtk_widget_get_display(GTK_WIDGET(w));
      for (int i = 0, n = gdk_display_get_n_monitors(gdk); i < n; ++i) {
        const Monitor m = monitor_of(gdk_display_get_monitor(gdk, i));
        if (m.x == display.x && m.y == display.y && m.width == display.width && m.height == display.height) {
          gtk_window_fullscreen_on_monitor(w, gtk_window_get_screen(w), i);
          return true;
        }
      }
      return err("That display is no longer connected.");
    });
    if (!got) return err(got.error());
    if (!*got) return err(got->error());
    return {};
  }

  Result<void> evaluate(std::string_view label, const std::string& script) override {
    if (gtk_loop_ended()) return err("the application has ended");
    post_to_gtk([shell = shell_, label = std::string(label), script] {
      if (WindowRec* rec = shell->find(label))
        webkit_web_view_evaluate_javascript(rec->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
    return {};
  }

 private:
  // A message to one window; dropped when the window is gone by the time it is handled.
  void on(std::string_view label, std::function<void(GtkWindow*)> fn) {
    post_to_gtk([shell = shell_, label = std::string(label), fn = std::move(fn)] {
      if (GtkWindow* w = gtk_window_of(*shell, label)) fn(w);
    });
  }

  Shell* shell_;  // reached only on the GTK thread
};

}  // namespace

std::shared_ptr<output::WindowSystem> window_system(Shell& shell) { return std::make_shared<ShellWindows>(shell); }

}  // namespace platform
