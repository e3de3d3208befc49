// The GTK/WebKit shell object shared by the files of the platform layer: the windows with their
// web views, the page bridge and the shell's own page commands. Everything here runs on the GTK
// thread unless a comment says otherwise; command bodies never do (they run on the dispatcher's
// threads and reach windows through post_to_gtk and call_on_gtk).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/event_coalescer.hpp"
#include "app/manifest.hpp"
#include "app/pages.hpp"
#include "base/worker.hpp"
#include "output/window_system.hpp"
#include "platform/acceleration.hpp"
#include "startup/app.hpp"

namespace platform {

using Reply = std::function<void(Result<Json>)>;

// How long a command thread waits for the GTK thread to answer a window query.
inline constexpr std::chrono::milliseconds kWindowQueryLimit{2000};

class Shell;

// The application handle that command bodies and workers hold. It stays usable after the loop has
// ended: events then go nowhere, and the data folder and the opener still answer.
class AppHandle final : public app::Handle {
 public:
  AppHandle(Shell& shell, std::shared_ptr<app::Processes> processes)
      : shell_(&shell), processes_(std::move(processes)) {}
  Result<std::filesystem::path> data_dir() const override;
  void emit(std::string_view event, const Json& payload) override;
  Result<void> open(const std::string& target) override;

 private:
  Shell* shell_;  // reached only on the GTK thread, while the loop runs
  std::shared_ptr<app::Processes> processes_;
  // Latest-only events waiting for the GTK thread (emit is called from any thread).
  app::events::Coalescer handoff_;
};

// Large calls that pages send over the loopback relay (app::bridge::kLargeCall), held until the
// bridge thread reaches their place in line. Any thread.
class CallInbox {
 public:
  // A new secret for the window `label`; its page sends large calls to <relay>/call/<secret>.
  std::string key_for(const std::string& label);
  // A message arrived for call `id`; false when the secret names no window.
  bool put(const std::string& key, std::uint64_t id, std::string message);
  // Waits for the message of call `id` from window `label`; none after `limit` or once the loop
  // has ended.
  std::optional<std::string> take(const std::string& label, std::uint64_t id, std::chrono::milliseconds limit);

 private:
  std::mutex m_;  // leaf lock
  std::condition_variable cv_;
  std::map<std::string, std::string> labels_;  // secret -> window label
  std::map<std::pair<std::string, std::uint64_t>, std::string> arrived_;
};

struct WindowRec {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::set<std::string> listening;  // events this window's page subscribed to
  // Counts the page loads. A reply to a call of an earlier load is dropped, so a reloaded page
  // never sees an answer meant for the page before it.
  std::uint64_t generation = 0;
  // "level" and partial transcripts on their way to this page (at most one script in flight).
  app::events::Coalescer latest;
  // The console's page was told it is closing (and had its moment to save); the next close goes.
  bool close_told = false;
  // The display the window was on at its last move or resize: once a display has gone, the window
  // manager may already have moved the window off it, so where it is now does not tell.
  std::optional<output::Monitor> seen_on;
};

// How a window differs from the manifest's (shell-default) windows: the identify cards.
struct WindowOptions {
  bool decorated = true;
  bool resizable = true;
  bool keep_above = false;
  bool takes_focus = true;
  std::optional<std::pair<int, int>> position;  // logical points; none: the window system places it
};

// What exists only under automation: the answers a test queued for the native file dialogs, each
// exactly what dialog.open or dialog.save would reply (a path, a list of paths, or null).
struct AutomationState {
  std::deque<Json> dialog_answers;
};

class Shell final : public startup::Windows {
 public:
  explicit Shell(bool automation);
  ~Shell() override;

  // startup::Windows (callable from any thread: off the GTK thread they go through it)
  bool exists(std::string_view label) const override;
  void leave_simple_fullscreen(std::string_view label) override;

  void install(app::manifest::Manifest m, std::unique_ptr<app::pages::AssetTable> table,
               app::commands::Dispatcher* dispatcher, app::Handle* handle);
  // The loop's first (ready) event: the manifest's windows, then the setup hook.
  void ready();

  WindowRec* find(std::string_view label);
  std::vector<std::string> labels() const;
  // Builds a window with its web view and loads its page (a page path may carry a query).
  WindowRec* create_window(const app::manifest::Window& spec, const WindowOptions& options = {});
  // Builds the manifest's window `label` again (after it was closed); none when the manifest has
  // no such window.
  WindowRec* rebuild(std::string_view label);
  WindowRec* find_by_manager(WebKitUserContentManager* m);
  WindowRec* find_by_view(WebKitWebView* v);

  // Delivers one event to every window whose page listens to it (or to one window only).
  void deliver(std::string_view event, const Json& payload, const std::string* only_label = nullptr);

  void handle_message(WindowRec& rec, std::string message);
  // Answers one shell command (its name has a dot) of the page in `rec`, on the GTK thread.
  void route_shell(WindowRec& rec, const app::bridge::Call& call, const Reply& reply);

  // The GL renderer probe started with the program (probe_gl_renderer); ready() reads it to choose
  // the web views' acceleration. Without one (or when it is late) acceleration stays off.
  void expect_gl_renderer(std::string setting, std::shared_future<std::optional<std::string>> renderer);

  const app::manifest::Manifest& manifest() const { return manifest_; }
  const app::pages::AssetTable& pages() const { return *table_; }
  bool automation() const { return automation_; }
  // A termination signal: the program quits once the console's page has heard it is closing.
  void quit_after_console(GApplication* app);
  WebKitWebContext* web_context() const { return context_; }
  CallInbox& inbox() { return inbox_; }
  // Workers for the schemes' file reads and page decompression, off the GTK thread.
  base::worker::Pool& scheme_io() { return scheme_io_; }

 private:
  // On the bridge thread: reads one call and hands it to the dispatcher or back to the GTK thread.
  void read_call(const std::string& label, std::uint64_t generation, const std::string& message);
  // The thread that reads a window's calls (GTK thread only).
  base::worker::Pool& bridge_lane(const std::string& label);
  Reply reply_to(const std::string& label, std::uint64_t generation, std::uint64_t id);
  void choose_acceleration_once();
  void set_default_icon();
  void shell_command(WindowRec& rec, const std::string& cmd, const Json& args, Reply reply);
  void window_destroyed(const std::string& label);
  // Delays the console's close until its page has heard that it is closing (bounded).
  gboolean tell_closing(WindowRec& rec);
  void tell_console_closing(WindowRec& rec, std::function<void()> then);
  void send_latest(WindowRec& rec, const std::string& event);

  bool automation_;
  std::unique_ptr<AutomationState> test_;  // only with automation
  std::string gl_setting_;
  std::shared_future<std::optional<std::string>> gl_renderer_;
  Acceleration acceleration_ = Acceleration::Never;
  std::string acceleration_line_;  // the log's line about it, written once the log is open
  app::manifest::Manifest manifest_;
  std::unique_ptr<app::pages::AssetTable> table_;
  app::commands::Dispatcher* dispatcher_ = nullptr;
  app::Handle* handle_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GtkApplication* gtk_app_ = nullptr;
  CallInbox inbox_;
  std::shared_ptr<void> relay_;
  std::string media_base_;
  bool ready_done_ = false;
  std::map<std::string, std::unique_ptr<WindowRec>, std::less<>> windows_;
  // Last, so that they stop before anything their jobs use goes away.
  base::worker::Pool bridge_{"bridge", 1};
  // One reader for each window of the manifest, so that a call one window makes slow to read (a
  // file's whole text, waited for over loopback and parsed) never holds another window's calls;
  // the identify cards share bridge_. Reached on the GTK thread only.
  std::map<std::string, std::unique_ptr<base::worker::Pool>, std::less<>> bridge_lanes_;
  base::worker::Pool scheme_io_{"scheme-io", 4};

  friend struct ShellSignals;
};

// Runs a script in the page, with no answer (events.cpp).
void evaluate(WebKitWebView* view, const std::string& script);
// Runs a script in the page and calls `done` once the page has run it (or failed to).
void evaluate_then(WebKitWebView* view, const std::string& script, std::function<void()> done);

// How long the end of the program waits for its workers (capture, the segmenter, the recording
// writer, running commands) once the loop has ended. Each checks its stop token at least every
// few hundred milliseconds; a command body in the middle of long work is not interrupted.
inline constexpr std::chrono::milliseconds kExitBound{2000};

// A termination signal quits as the console's close does (quit.cpp).
struct QuitTarget {
  Shell* shell;
  GApplication* app;
};

gboolean quit_on_signal(gpointer p);
// The loop has ended: no worker reaches the shell from here on (quit.cpp).
void end_after_loop(int status, app::commands::Dispatcher& dispatcher);

// --automation counts only with ORVANE_TEST_AUTOMATION=1 (automation.cpp).
bool automation_requested(int argc, char** argv);
// Under automation: the test certificate trusted for 127.0.0.1 (automation.cpp).
void trust_test_certificate(WebKitWebContext* context);
// Starts the GL renderer probe, or none when the setting forces the choice (acceleration_choice.cpp).
std::shared_future<std::optional<std::string>> start_gl_probe(const std::string& setting);

// schemes.cpp
void register_schemes(Shell& shell, WebKitWebContext* ctx);

// media_relay.cpp: starts the loopback relay for media elements; `base` receives its address
// ("http://127.0.0.1:<port>/<token>"), empty when it could not start. The relay lives as long as
// the returned handle.
std::shared_ptr<void> start_media_relay(Shell& shell, std::string& base);

// windows.cpp: the output commands' window system over this shell's windows.
std::shared_ptr<output::WindowSystem> window_system(Shell& shell);
// A monitor's place and size in physical pixels (windows.cpp).
output::Monitor monitor_of(GdkMonitor* m);

// dialogs.cpp: the native dialogs and the window queries.
void open_dialog(WindowRec& rec, const Json& args, Reply reply, bool save);
void message_dialog(WindowRec& rec, const Json& args, Reply reply);
Result<Json> window_query(WindowRec& rec, const std::string& cmd);

}  // namespace platform
