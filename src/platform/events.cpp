// Events of the GTK/WebKit shell.
//
// Implements: events from the core to every window that listens (latest-only events collapsed
// to their newest value, one script of each in flight per page), events between pages, and the
// scripts evaluated in the web views.
// Leaves out on Linux: nothing.
#include <memory>
#include <string>

#include "app/bridge.hpp"
#include "app/event_coalescer.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"

namespace platform {

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Evaluates and calls `done` once the page has run the script (or failed to).
void evaluate_then(WebKitWebView* view, const std::string& script, std::function<void()> done) {
  auto box = std::make_unique<std::function<void()>>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        GError* error = nullptr;
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(v);
        g_clear_error(&error);
        (*fn)();
      },
      box.release());
}

void AppHandle::emit(std::string_view event, const Json& payload) {
  // Dropped once the loop has ended: the shell's windows are gone, and so is every listener.
  if (app::events::latest_only(event)) {
    // A burst waiting for the GTK thread collapses to its newest value.
    if (handoff_.offer(event, payload))
      post_to_gtk([this, shell = shell_, event = std::string(event)] {
        while (auto p = handoff_.next(event)) shell->deliver(event, *p);
      });
    return;
  }
  handoff_.passing(event);
  post_to_gtk([shell = shell_, event = std::string(event), payload] { shell->deliver(event, payload); });
}

void Shell::deliver(std::string_view event, const Json& payload, const std::string* only_label) {
  std::string script;
  for (auto& [label, rec] : windows_) {
    if (only_label && label != *only_label) continue;
    if (!rec->listening.contains(std::string(event))) continue;
    if (app::events::latest_only(event)) {
      if (rec->latest.offer(event, payload)) send_latest(*rec, std::string(event));
      continue;
    }
    rec->latest.passing(event);
    if (script.empty()) script = app::bridge::event_script(event, payload);
    evaluate(rec->view, script);
  }
}

// One script of a latest-only event in flight per page: the next goes when the page has run it.
void Shell::send_latest(WindowRec& rec, const std::string& event) {
  auto payload = rec.latest.next(event);
  if (!payload) return;
  evaluate_then(rec.view, app::bridge::event_script(event, *payload),
                [this, label = rec.label, generation = rec.generation, event] {
                  WindowRec* w = find(label);
                  if (w && w->generation == generation) send_latest(*w, event);
                });
}

}  // namespace platform
