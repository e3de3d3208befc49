// Start-up and the windows of the GTK/WebKit shell.
//
// Implements: the start-up order (managed state, dispatcher, context thread, application, windows
// on the first event, then setup on the command thread ahead of every command), the manifest's
// windows and their web views, refusal of navigation away from the pages, a crashed page loaded
// again, a closed console built again by a second start of the program, and the display each
// window was last on, so that a display that goes away with the output on it is handed to the
// output commands (GdkDisplay "monitor-removed"). The bridge is
// bridge.cpp, events events.cpp, quitting quit.cpp, the acceleration choice
// acceleration_choice.cpp and WebDriver automation automation.cpp. The GTK thread does window and
// web-view work only.
// Leaves out on Linux: a default application menu (GTK shows none on X11), "simple full screen"
// is the window system's full screen.
#include "platform/shell.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "app/bridge.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "base/version.hpp"
#include "base/worker.hpp"
#include "listening/audio.hpp"
#include "net/http.hpp"
#include "net/websocket.hpp"
#include "output/projector.hpp"
#include "platform/audio_host_pulse.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"
#include "platform/keyring/secret_keyring.hpp"
#include "startup/command_table.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr std::string_view kPageOrigin = "orvane://localhost";

bool allowed_navigation(std::string_view uri) {
  if (uri == "about:blank") return true;
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

// The GObject signal handlers, with access to the shell's insides.
struct ShellSignals {
  static void script_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WindowRec* rec = shell->find_by_manager(m);
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    if (!rec || !jsc_value_is_string(v)) return;
    g_autofree char* text = jsc_value_to_string(v);
    shell->handle_message(*rec, text ? std::string(text) : std::string());
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Pages open addresses through open_url; they never get a window of their own.
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && allowed_navigation(uri)) return FALSE;
    base::logging::write("WARN", std::string("navigation refused: ") + (uri ? uri : ""));
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer self) {
    if (ev != WEBKIT_LOAD_COMMITTED) return;
    if (WindowRec* rec = static_cast<Shell*>(self)->find_by_view(view)) {
      ++rec->generation;
      rec->listening.clear();
      rec->latest.clear();
    }
  }

  // A crashed page would leave a blank window (on the wall, for the output); it is loaded again and
  // announces itself to the console as on any load.
  static void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WindowRec* rec = shell->find_by_view(view);
    if (!rec || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    base::logging::write("ERROR", "the page of window " + rec->label + " stopped (" +
                                      (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") +
                                      "); reloading it");
    // The window's own page by its address: a page that crashed during its first load has nothing
    // committed that a reload would load again, and the window would stay blank.
    for (const auto& w : shell->manifest_.windows)
      if (w.label == rec->label) {
        webkit_web_view_load_uri(view, (std::string(kPageOrigin) + "/" + w.page).c_str());
        return;
      }
    webkit_web_view_reload(view);
  }

  static gboolean delete_event(GtkWidget* w, GdkEvent*, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    for (auto& [label, rec] : shell->windows_)
      if (rec->window == w) {
        const std::string l = label;
        if (l == "console" && !rec->close_told) return shell->tell_closing(*rec);
        startup::on_window_event(*shell->handle_, *shell, l, startup::WindowEvent::CloseRequested);
        break;
      }
    return FALSE;  // the close is never prevented
  }

  static void destroy(GtkWidget* w, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    for (auto& [label, rec] : shell->windows_)
      if (rec->window == w) {
        shell->window_destroyed(label);
        return;
      }
  }

  // Where each window is, so that a display that goes away is known to have held the output.
  static gboolean configure(GtkWidget* w, GdkEventConfigure*, gpointer self) {
    for (auto& [label, rec] : static_cast<Shell*>(self)->windows_)
      if (rec->window == w) {
        GdkWindow* gdk = gtk_widget_get_window(w);
        GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
        if (m) rec->seen_on = monitor_of(m);
        break;
      }
    return FALSE;
  }

  // A display unplugged or turned off. Reported before the window manager has moved anything off
  // it, so the output's last known display still says whether it was there. The output is moved
  // off this thread: placing it waits for this thread's answers.
  static void monitor_removed(GdkDisplay*, GdkMonitor* m, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    const output::Monitor gone = monitor_of(m);
    WindowRec* out = shell->find("output");
    const std::optional<output::Monitor> was_on = out ? out->seen_on : std::nullopt;
    base::logging::write("INFO", "display removed: " + std::to_string(gone.width) + "x" + std::to_string(gone.height) +
                                     " at " + std::to_string(gone.x) + "," + std::to_string(gone.y));
    shell->dispatcher_->alongside(
        [gone, was_on](Context& ctx) { output::projector::display_removed(ctx, gone, was_on); });
  }

  // Under automation the driver closes a window through its web view; that goes the way of the
  // window's close button. Pages themselves cannot close windows (window.close is not granted).
  static void view_close(WebKitWebView* view, gpointer self) {
    if (WindowRec* rec = static_cast<Shell*>(self)->find_by_view(view)) gtk_window_close(GTK_WINDOW(rec->window));
  }

  static GtkWidget* create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WindowRec* rec = shell->find("console");
    if (!rec) rec = shell->find("output");
    return rec ? GTK_WIDGET(rec->view) : nullptr;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "orvane");
    webkit_application_info_set_version(info, base::kVersionMajor, base::kVersionMinor, base::kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), self);
  }

  static void activate(GtkApplication* app, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    if (shell->ready_done_) {
      // Another start of the program on this desktop: it ends at once, and the operator finds the
      // console that is already running in front. A console they closed (the program goes on for
      // the output) is built again, as the manifest has it: a second start is their way back to
      // it, and the only one that leaves the output alone.
      WindowRec* rec = shell->find("console");
      if (!rec)
        rec = shell->rebuild("console");
      else
        base::logging::write("INFO", "another start brought the running program to the front");
      if (!rec) rec = shell->find("output");
      if (rec) gtk_window_present(GTK_WINDOW(rec->window));
      return;
    }
    shell->ready_done_ = true;
    shell->gtk_app_ = app;
    shell->ready();
  }
};

Shell::Shell(bool automation) : automation_(automation) {
  if (automation_) test_ = std::make_unique<AutomationState>();
}

Shell::~Shell() {
  if (context_) g_object_unref(context_);
}

Result<fs::path> AppHandle::data_dir() const { return base::paths::data_dir_from_env(); }

Result<void> AppHandle::open(const std::string& target) { return app::open_with_system(*processes_, target); }

bool Shell::exists(std::string_view label) const {
  if (on_gtk_thread()) return windows_.find(label) != windows_.end();
  auto found = call_on_gtk<bool>([this, l = std::string(label)] { return windows_.find(l) != windows_.end(); },
                                 kWindowQueryLimit);
  return found && *found;
}

void Shell::leave_simple_fullscreen(std::string_view label) {
  post_to_gtk([this, l = std::string(label)] {
    auto it = windows_.find(l);
    if (it != windows_.end()) gtk_window_unfullscreen(GTK_WINDOW(it->second->window));
  });
}

WindowRec* Shell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Shell::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, rec] : windows_) out.push_back(label);
  return out;
}

WindowRec* Shell::find_by_manager(WebKitUserContentManager* m) {
  for (auto& [label, rec] : windows_)
    if (webkit_web_view_get_user_content_manager(rec->view) == m) return rec.get();
  return nullptr;
}

WindowRec* Shell::find_by_view(WebKitWebView* v) {
  for (auto& [label, rec] : windows_)
    if (rec->view == v) return rec.get();
  return nullptr;
}

void Shell::install(app::manifest::Manifest m, std::unique_ptr<app::pages::AssetTable> table,
                    app::commands::Dispatcher* dispatcher, app::Handle* handle) {
  manifest_ = std::move(m);
  table_ = std::move(table);
  dispatcher_ = dispatcher;
  handle_ = handle;
}

WindowRec* Shell::create_window(const app::manifest::Window& spec, const WindowOptions& options) {
  auto rec = std::make_unique<WindowRec>();
  rec->label = spec.label;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::orvane", G_CALLBACK(ShellSignals::script_message), this);
  webkit_user_content_manager_register_script_message_handler(ucm, std::string(app::bridge::kChannel).c_str());
  const std::string call_address = media_base_.empty() ? "" : media_base_ + "/call/" + inbox_.key_for(spec.label);
  const std::string script = app::bridge::page_script(media_base_, call_address);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);

  rec->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                           "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(rec->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, automation_ ? TRUE : FALSE);
  if (automation_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Off over software GL, which leaves composited layers unpainted; on where a GPU answers, for the
  // video backgrounds (choose_acceleration_once).
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_ == Acceleration::Always
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(rec->view, "decide-policy", G_CALLBACK(ShellSignals::decide_policy), this);
  g_signal_connect(rec->view, "load-changed", G_CALLBACK(ShellSignals::load_changed), this);
  g_signal_connect(rec->view, "web-process-terminated", G_CALLBACK(ShellSignals::web_process_terminated), this);
  if (automation_) g_signal_connect(rec->view, "close", G_CALLBACK(ShellSignals::view_close), this);

  rec->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(rec->window);
  gtk_window_set_title(win, spec.title.c_str());
  gtk_window_set_default_size(win, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!options.resizable) {
    // A window that cannot be resized takes its content's size, not its default one.
    gtk_widget_set_size_request(GTK_WIDGET(rec->view), spec.width, spec.height);
    gtk_window_set_resizable(win, FALSE);
  }
  gtk_window_set_decorated(win, options.decorated ? TRUE : FALSE);
  if (options.keep_above) gtk_window_set_keep_above(win, TRUE);
  if (!options.takes_focus) {
    gtk_window_set_accept_focus(win, FALSE);
    gtk_window_set_focus_on_map(win, FALSE);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
  }
  if (options.position) gtk_window_move(win, options.position->first, options.position->second);
  gtk_window_set_role(win, spec.label.c_str());
  gtk_container_add(GTK_CONTAINER(rec->window), GTK_WIDGET(rec->view));
  if (gtk_app_) gtk_application_add_window(gtk_app_, win);
  g_signal_connect(rec->window, "delete-event", G_CALLBACK(ShellSignals::delete_event), this);
  g_signal_connect(rec->window, "destroy", G_CALLBACK(ShellSignals::destroy), this);
  g_signal_connect(rec->window, "configure-event", G_CALLBACK(ShellSignals::configure), this);

  WindowRec* raw = rec.get();
  windows_[spec.label] = std::move(rec);
  gtk_widget_show_all(raw->window);
  webkit_web_view_load_uri(raw->view, (std::string(kPageOrigin) + "/" + spec.page).c_str());
  return raw;
}

WindowRec* Shell::rebuild(std::string_view label) {
  for (const auto& w : manifest_.windows)
    if (w.label == label) {
      WindowRec* rec = create_window(w);
      base::logging::write("INFO", "another start built the " + w.label + " window again");
      return rec;
    }
  return nullptr;
}

void Shell::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::unique_ptr<WindowRec> gone = std::move(it->second);
  windows_.erase(it);
  startup::on_window_event(*handle_, *this, gone->label, startup::WindowEvent::Destroyed);
}

void Shell::set_default_icon() {
  // The pages' mark is the application's icon too; without an SVG loader the windows keep GTK's.
  const app::pages::Entry* e = table_->find("logo.svg");
  if (!e) return;
  auto svg = app::pages::decompress(*e);
  if (!svg) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, 128, 128);
  const bool wrote =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->data()), svg->size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  if (GdkPixbuf* icon = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
    gtk_window_set_default_icon(icon);
  g_object_unref(loader);
}

void Shell::ready() {
  choose_acceleration_once();
  const std::string base = fs::path(g_get_user_data_dir()) / manifest_.package / "webkit";
  const std::string cache = fs::path(g_get_user_cache_dir()) / manifest_.package / "webkit";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_schemes(*this, context_);
  relay_ = start_media_relay(*this, media_base_);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(ShellSignals::automation_started), this);
    trust_test_certificate(context_);
  }
  set_default_icon();
  if (GdkDisplay* display = gdk_display_get_default())
    g_signal_connect(display, "monitor-removed", G_CALLBACK(ShellSignals::monitor_removed), this);
  for (const auto& w : manifest_.windows) create_window(w);
  // Setup builds the scripture engine, which takes a while: it runs on the command thread, ahead
  // of every command, so the first command still finds it done while the windows paint.
  dispatcher_->in_order([this](Context& ctx) {
    startup::setup(ctx);
    base::logging::write("INFO", acceleration_line_);
  });
}

int run(int argc, char** argv) {
  become_gtk_thread();
  // WebKitGTK leaves GStreamer's HLS demuxer off unless asked; the video previews stream HLS.
  // Set before any web process starts, and never over a value the environment already gives.
  g_setenv("WEBKIT_GST_ENABLE_HLS_SUPPORT", "1", FALSE);
  // WebKit holds a muted video it judges out of view in pause and starts it again when it comes
  // into view. The output's video is muted (the room hears the console's copy), and now and then it
  // is judged out of view while it fills the window, and never started again: the wall keeps one
  // still frame however often it is told to play. What the output plays is the program's choice.
  g_setenv("WEBKIT_GST_ALLOW_PLAYBACK_OF_INVISIBLE_VIDEOS", "1", FALSE);
  const bool automation = automation_requested(argc, argv);
  g_set_prgname("orvane");
  const char* gl_setting = std::getenv("ORVANE_GL_POLICY");
  auto gl_renderer = start_gl_probe(gl_setting ? gl_setting : "");

  // Assembly: the shell, the managed state, the hooks and the dispatcher. (GTK's native file
  // chooser needs no extension of its own.)
  app::Services services = app::Services::system();
  services.http = net::curl_http();
  services.websockets = net::tls_websockets();
  services.keyring = platform::secret_keyring();
  Shell shell(automation);
  shell.expect_gl_renderer(gl_setting ? gl_setting : "", gl_renderer);
  AppHandle handle(shell, services.processes);
  Context ctx{handle, startup::make_managed(), services};
  listening::use_audio_hosts(ctx, platform::pulse_host_factory());
  output::projector::use_windows(ctx, window_system(shell));
  app::commands::Dispatcher dispatcher(startup::build_table(), ctx);
  dispatcher.finish_at_exit("save_library");

  // The application context (manifest, embedded pages, permissions) on its own thread.
  std::optional<app::manifest::Manifest> parsed;
  std::unique_ptr<app::pages::AssetTable> table;
  const int status = startup::build_on_context_thread([&]() -> Result<void> {
    auto m = app::manifest::parse(app::manifest::embedded_json());
    if (!m) return err(m.error());
    auto t = std::make_unique<app::pages::AssetTable>(app::pages::embedded());
    if (!t->find("index.html")) return err("the pages hold no index.html");
    parsed = std::move(*m);
    table = std::move(t);
    return {};
  });
  if (status != 0) return status;
  shell.install(std::move(*parsed), std::move(table), &dispatcher, &handle);

  int fake_argc = 1;
  char* fake_argv_storage[] = {argv[0], nullptr};
  char** fake_argv = fake_argv_storage;
  if (!gtk_init_check(&fake_argc, &fake_argv)) {
    // The probe fails as fast without a display; it ends before what it uses goes away.
    if (gl_renderer.valid()) gl_renderer.wait_for(kExitBound);
    std::cerr << "error while running the application: cannot open the display" << std::endl;
    return startup::kFailedStart;
  }
  // One program per user, named by the manifest's identifier on the session bus: two copies would
  // write the same data folder. A second start hands its activation to the first and returns 0.
  GtkApplication* gtk_app = gtk_application_new(shell.manifest().identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(gtk_app, "activate", G_CALLBACK(ShellSignals::activate), &shell);
  // A termination request ends the program the way quitting does.
  QuitTarget quit{&shell, G_APPLICATION(gtk_app)};
  for (int sig : {SIGTERM, SIGINT}) g_unix_signal_add(sig, quit_on_signal, &quit);
  const int rc = g_application_run(G_APPLICATION(gtk_app), 0, nullptr);
  end_after_loop(rc, dispatcher);
  g_object_unref(gtk_app);
  if (rc != 0) {
    std::cerr << "error while running the application: the event loop failed with status " << rc << std::endl;
    return startup::kFailedStart;
  }
  return 0;
}

}  // namespace platform
