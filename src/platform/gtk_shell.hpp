// The GTK/WebKit shell object shared by the files of the platform layer: the windows with their
// web views, the page bridge and the shell's own page commands. Everything here runs on the main
// thread unless a comment says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/event_coalescer.hpp"
#include "app/manifest.hpp"
#include "app/pages.hpp"
#include "app/startup/app.hpp"

namespace platform {

using Reply = std::function<void(Result<Json>)>;

// Runs `fn` on the main thread: at once when called there, otherwise queued to the main loop as
// an idle source. Callable from any thread.
void on_main(std::function<void()> fn);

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
};

class Shell final : public app::Handle, public app::Windows {
 public:
  // `processes` starts the system opener.
  Shell(bool automation, std::shared_ptr<app::Processes> processes);
  ~Shell() override;

  // app::Handle (callable from any thread)
  Result<std::filesystem::path> data_dir() const override;
  void emit(std::string_view event, const Json& payload) override;
  Result<void> open(const std::string& target) override;

  // app::Windows
  bool exists(std::string_view label) const override;
  void leave_simple_fullscreen(std::string_view label) override;

  void install(app::manifest::Manifest m, std::unique_ptr<app::pages::AssetTable> table,
               app::commands::Dispatcher* dispatcher);
  // The loop's first (ready) event: the manifest's windows, then the setup hook.
  void ready();

  WindowRec* find(std::string_view label);
  WindowRec* find_by_manager(WebKitUserContentManager* m);
  WindowRec* find_by_view(WebKitWebView* v);

  // Delivers one event to every window whose page listens to it (or to one window only).
  void deliver(std::string_view event, const Json& payload, const std::string* only_label = nullptr);

  void handle_message(WindowRec& rec, std::string_view message);

  const app::manifest::Manifest& manifest() const { return manifest_; }
  const app::pages::AssetTable& pages() const { return *table_; }
  bool automation() const { return automation_; }
  WebKitWebContext* web_context() const { return context_; }

 private:
  void route(WindowRec& rec, const app::bridge::Call& call, const Reply& reply);
  WindowRec* create_window(const app::manifest::Window& spec);
  void set_default_icon();
  void shell_command(WindowRec& rec, const std::string& cmd, const Json& args, Reply reply);
  void window_destroyed(const std::string& label);
  void send_latest(WindowRec& rec, const std::string& event);

  bool automation_;
  std::shared_ptr<app::Processes> processes_;
  app::manifest::Manifest manifest_;
  std::unique_ptr<app::pages::AssetTable> table_;
  app::commands::Dispatcher* dispatcher_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GtkApplication* gtk_app_ = nullptr;
  std::shared_ptr<void> relay_;
  std::string media_base_;
  bool ready_done_ = false;
  std::map<std::string, std::unique_ptr<WindowRec>, std::less<>> windows_;
  // Latest-only events waiting for the GTK thread (emit is called from any thread).
  app::events::Coalescer handoff_;

  friend struct ShellSignals;
};

// schemes.cpp
void register_schemes(Shell& shell, WebKitWebContext* ctx);

// media_relay.cpp: starts the loopback relay for media elements; `base` receives its address
// ("http://127.0.0.1:<port>/<token>"), empty when it could not start. The relay lives as long as
// the returned handle.
std::shared_ptr<void> start_media_relay(Shell& shell, std::string& base);

// dialogs.cpp: the native dialogs and the window queries.
void open_dialog(WindowRec& rec, const Json& args, Reply reply, bool save);
void message_dialog(WindowRec& rec, const Json& args, Reply reply);
Result<Json> window_query(WindowRec& rec, const std::string& cmd);

}  // namespace platform
