// The shell's native dialogs and window queries that pages call directly.
//
// Implements: open and save dialogs through GtkFileChooserNative (title, several files, folders,
// filters by extension, a default path), a message box, and the queries inner/outer size, scale
// factor, title, full-screen/focused/visible state and the current, primary and available
// monitors (sizes and positions in physical pixels).
// Leaves out: the dialog's "recursive" folder listing and a custom button text.
#include <string_view>

#include "platform/gtk_shell.hpp"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Carries one file dialog's state from open_dialog to chooser_response as the signal's user data.
// `chooser` is the owning reference that gtk_file_chooser_native_new returned, so the response
// handler has to drop it.
struct DialogJob {
  Reply reply;
  bool multiple = false;
  GtkFileChooserNative* chooser = nullptr;
};

// A missing key and a value of another type both give an empty string, so callers treat "absent",
// "wrong type" and "" alike.
std::string opt_text(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool opt_bool(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Adds one GTK filter for each object in "filters", in the page's order. Entries that are not
// objects and extensions that are not strings are skipped, and the dialog still opens.
void add_filters(GtkFileChooser* chooser, const Json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    const std::string name = opt_text(f, "name");
    gtk_file_filter_set_name(filter, name.empty() ? "Files" : name.c_str());
    auto exts = f.find("extensions");
    if (exts != f.end() && exts->is_array())
      for (const auto& e : *exts) {
        if (!e.is_string()) continue;
        const std::string ext = e.get<std::string>();
        // Handled apart because the general form below would make "*.*", which misses names
        // without a dot.
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Extensions match in any letter case, as file names from other systems come.
        std::string pattern = "*.";
        // Each ASCII letter becomes a two-letter class and anything else is copied as it is: "mp4"
        // gives "*.[mM][pP]4".
        for (char c : ext) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Turns the user's answer into the reply: null for anything but accept, otherwise an array of
// paths when several files were allowed, or a single path.
void chooser_response(GtkNativeDialog* dialog, gint response, gpointer p) {
  // Takes back the job that open_dialog released into the signal, so it is freed on return, after
  // the reply has run.
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(p));
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (job->multiple) {
      result = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      // push_back copies each name into the JSON, so the list and its strings can be freed right
      // after.
      for (GSList* n = names; n; n = n->next) result.push_back(static_cast<const char*>(n->data));
      g_slist_free_full(names, g_free);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      result = name;
      g_free(name);
    }
  }
  // Drops the reference held since open_dialog. The paths are already copied into `result`, and
  // the chooser is not touched again.
  g_object_unref(job->chooser);
  job->reply(result);
}

// GDK gives geometry in logical pixels, so position and size are multiplied by the monitor's
// whole-number scale: 1920x1080 at scale 2 is reported as 3840x2160. No monitor gives null.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const int s = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", {{"x", g.x * s}, {"y", g.y * s}}},
              {"size", {{"width", g.width * s}, {"height", g.height * s}}},
              {"scale_factor", s}};
}

}  // namespace

// Returns as soon as the dialog is shown; the answer comes later through chooser_response. When
// saving, "directory" and "multiple" are ignored.
void open_dialog(WindowRec& rec, const Json& args, Reply reply, bool save) {
  const bool directory = !save && opt_bool(args, "directory");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = opt_text(args, "title");
  if (title.empty()) title = save ? "Save" : "Open";
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(rec.window), action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  auto job = std::make_unique<DialogJob>();
  job->reply = std::move(reply);
  // Also fixes the shape of the answer: with "multiple" set, even one chosen file comes back as an
  // array of one.
  job->multiple = !save && opt_bool(args, "multiple");
  job->chooser = chooser;
  gtk_file_chooser_set_select_multiple(fc, job->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  add_filters(fc, args);
  const std::string def = opt_text(args, "defaultPath");
  if (!def.empty()) {
    // With an error code the checks do not throw; a path that cannot be examined counts as no
    // directory.
    std::error_code ec;
    const fs::path p(def);
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else {
      // For "/home/u/a.txt", not a directory, the dialog starts in /home/u if that exists, and a
      // save dialog also suggests "a.txt". A bare "a.txt" has no parent, so the folder is left to
      // GTK.
      if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      if (save && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // From here the handler owns the job. It is connected before the dialog is shown, so no response
  // can be missed.
  g_signal_connect(chooser, "response", G_CALLBACK(chooser_response), job.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Replies null whatever the response, so the page learns that the box was closed but not how. A
// missing or unknown "kind" shows as information.
void message_dialog(WindowRec& rec, const Json& args, Reply reply) {
  const std::string kind = opt_text(args, "kind");
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  // The message goes in through "%s", so a percent sign in the page's text is shown and not read
  // as a format.
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(rec.window),
                                        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        type, GTK_BUTTONS_OK, "%s", opt_text(args, "message").c_str());
  const std::string title = opt_text(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  // A std::function does not fit in the signal's pointer argument, so it is moved to the heap and
  // the handler takes it back.
  auto box = std::make_unique<Reply>(std::move(reply));
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint, gpointer p) {
                     std::unique_ptr<Reply> r(static_cast<Reply*>(p));
                     gtk_widget_destroy(GTK_WIDGET(dlg));
                     (*r)(Json(nullptr));
                   }),
                   box.release());
  gtk_widget_show(d);
}

// Answers at once from the window's present state. Sizes are multiplied by the widget's
// whole-number scale: 800x600 at scale 2 gives 1600x1200.
Result<Json> window_query(WindowRec& rec, const std::string& cmd) {
  GtkWindow* win = GTK_WINDOW(rec.window);
  const int s = gtk_widget_get_scale_factor(rec.window);
  // Null until the window is realized; the full-screen query then answers false and the current
  // monitor null.
  GdkWindow* gdk = gtk_widget_get_window(rec.window);
  GdkDisplay* display = gtk_widget_get_display(rec.window);
  if (cmd == "window.inner_size") {
    // The inner size is the web view's own allocation, not the window's.
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(rec.view), &a);
    return Json{{"width", a.width * s}, {"height", a.height * s}};
  }
  if (cmd == "window.outer_size") {
    int w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    return Json{{"width", w * s}, {"height", h * s}};
  }
  if (cmd == "window.scale_factor") return Json(s);
  if (cmd == "window.title") {
    const char* t = gtk_window_get_title(win);
    return Json(t ? t : "");
  }
  if (cmd == "window.is_fullscreen") return Json(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (cmd == "window.is_focused") return Json(gtk_window_is_active(win) != FALSE);
  if (cmd == "window.is_visible") return Json(gtk_widget_get_visible(rec.window) != FALSE);
  if (cmd == "window.current_monitor")
    return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  // GDK may know no primary monitor; monitor_json then turns the null into a JSON null.
  if (cmd == "window.primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (cmd == "window.available_monitors") {
    Json out = Json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
  }
  // A name that matched none of the queries above ends as an error, not as a null answer.
  return err(app::commands::not_found_message(cmd));
}

}  // namespace platform
