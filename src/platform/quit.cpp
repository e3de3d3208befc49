// Quitting the GTK/WebKit shell.
//
// Implements: the console's close and SIGTERM and SIGINT as a quit (each once the console's page
// has sent its waiting save, 1 s at most), and the end (events become no-ops, a waiting library
// save is run, every worker is stopped and waited for within a bound).
// Leaves out on Linux: the session manager's end-of-session request (the desktop sends SIGTERM).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"

namespace platform {

// The console keeps the operator's last edit for a moment before it saves it: asked to close (or
// the program to quit on a signal), its page hears "orvane-close" (and sends what waits), and the
// window closes (the program quits) once the page has run that, or after kCloseGraceMs at the
// latest. The save's call is in line before the page's answer.
constexpr guint kCloseGraceMs = 1000;

void Shell::tell_console_closing(WindowRec& rec, std::function<void()> then) {
  rec.close_told = true;
  auto once = std::make_shared<bool>(false);
  auto step = std::make_shared<std::function<void()>>(std::move(then));
  auto finish = [step, once] {
    if (std::exchange(*once, true)) return;
    (*step)();
  };
  evaluate_then(rec.view, "window.dispatchEvent(new Event('orvane-close'))", finish);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseGraceMs,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(finish), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

gboolean Shell::tell_closing(WindowRec& rec) {
  tell_console_closing(rec, [this, label = rec.label] {
    if (WindowRec* w = find(label)) gtk_window_close(GTK_WINDOW(w->window));
  });
  return TRUE;
}

void Shell::quit_after_console(GApplication* gapp) {
  WindowRec* rec = find("console");
  // A second signal, or no console page: at once.
  if (!rec || rec->close_told) return g_application_quit(gapp);
  tell_console_closing(*rec, [gapp] { g_application_quit(gapp); });
}

gboolean quit_on_signal(gpointer p) {
  auto* t = static_cast<QuitTarget*>(p);
  t->shell->quit_after_console(t->app);
  return G_SOURCE_CONTINUE;
}

// The loop has ended (last window closed, quit, or a termination signal). From here on no worker
// may reach the shell: events become no-ops, queued calls are dropped, and every worker is asked
// to stop and waited for. One that is still busy at the bound keeps what it uses: the process
// then ends without running the destructors of the objects it might still touch.
void end_after_loop(int status, app::commands::Dispatcher& dispatcher) {
  end_gtk_loop();
  // The operator's last edit may still wait in line as a library save: it is written, not dropped.
  dispatcher.finish_waiting();
  auto report = base::worker::stop_all(kExitBound);
  if (report.still_running.empty()) return;
  std::string names;
  for (const auto& n : report.still_running) names += (names.empty() ? "" : ", ") + n;
  base::logging::write("WARN", "still running " + std::to_string(kExitBound.count()) + " ms after the end: " + names);
  std::fflush(nullptr);
  std::quick_exit(status == 0 ? 0 : startup::kFailedStart);
}

}  // namespace platform
