// The page bridge of the GTK/WebKit shell.
//
// Implements: the script-message bridge (calls read in order on the bridge thread, large ones
// relayed over loopback; replies evaluated on the GTK thread), the permission checks per window
// (the manifest's app and shell commands), and the shell's own page commands (events, dialogs,
// window queries, and under automation the test commands: events sent as the core would send
// them, answers queued for the native file dialogs).
// Leaves out on Linux: nothing; the transport is WebKitGTK's script messages.
#include "app/bridge.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"

namespace platform {

namespace {

// How long the bridge waits for the text of a large call announced in line (it comes over
// loopback at once; the limit only matters when the page could not send it).
constexpr std::chrono::milliseconds kRelayedCallLimit{10000};

Result<std::string> text_arg(const std::string& cmd, const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return err("invalid args `" + std::string(key) + "` for command `" + cmd + "`: expected a string");
  return it->get<std::string>();
}

}  // namespace

void Shell::handle_message(WindowRec& rec, std::string message) {
  // Reading a call may take long (a file's whole text), so the GTK thread only hands it on. Each
  // window's calls are read by one thread, in the order they came, so its commands reach the
  // dispatcher in the order its page sent them; another window's calls go on meanwhile.
  bridge_lane(rec.label).post([this, label = rec.label, generation = rec.generation, message = std::move(message)] {
    read_call(label, generation, message);
  });
}

base::worker::Pool& Shell::bridge_lane(const std::string& label) {
  if (auto it = bridge_lanes_.find(label); it != bridge_lanes_.end()) return *it->second;
  const bool own = std::any_of(manifest_.windows.begin(), manifest_.windows.end(),
                               [&](const app::manifest::Window& w) { return w.label == label; });
  if (!own) return bridge_;
  auto& lane = bridge_lanes_[label];
  lane = std::make_unique<base::worker::Pool>("bridge-" + label, 1);
  return *lane;
}

Reply Shell::reply_to(const std::string& label, std::uint64_t generation, std::uint64_t id) {
  return [this, label, generation, id](const Result<Json>& outcome) {
    std::string script = app::bridge::reply_script(id, outcome);
    post_to_gtk([this, label, generation, script = std::move(script)] {
      WindowRec* w = find(label);
      if (!w || w->generation != generation) return;
      evaluate(w->view, script);
    });
  };
}

void Shell::read_call(const std::string& label, std::uint64_t generation, const std::string& message) {
  auto call = app::bridge::parse_call(message);
  if (call && call->relayed) {
    // Its text comes over loopback; it keeps this place in line.
    const std::uint64_t id = call->id;
    auto whole = inbox_.take(label, id, kRelayedCallLimit);
    if (!whole) return reply_to(label, generation, id)(err("the call's text did not arrive"));
    call = app::bridge::parse_call(*whole);
    if (call && (call->id != id || call->relayed)) call = err("relayed call does not match its place in line");
  }
  if (!call) {
    base::logging::write("WARN", "page " + label + " sent " + call.error());
    return;
  }
  Reply reply = reply_to(label, generation, call->id);
  const std::string& cmd = call->cmd;
  if (!call->args.is_object())
    return reply(err("invalid args for command `" + cmd + "`: the arguments must be one JSON object"));
  // Nothing may escape into the worker; a fault in one call answers that call only.
  try {
    if (app::bridge::is_shell_command(cmd)) {
      // The shell's own commands work on windows and pages: on the GTK thread.
      post_to_gtk([this, label, generation, call = std::move(*call), reply] {
        WindowRec* rec = find(label);
        if (!rec || rec->generation != generation) return;
        try {
          route_shell(*rec, call, reply);
        } catch (const std::exception& e) {
          base::logging::write("ERROR", "call " + call.cmd + " from " + label + " failed: " + e.what());
          reply(err("internal error in " + call.cmd + ": " + e.what()));
        }
      });
      return;
    }
    if (!manifest_.allows_app_commands(label)) return reply(err(app::manifest::not_allowed_message(cmd, label)));
    if (!dispatcher_->invoke(cmd, call->args, reply)) reply(err(app::commands::not_found_message(cmd)));
  } catch (const std::exception& e) {
    base::logging::write("ERROR", "call " + cmd + " from " + label + " failed: " + e.what());
    reply(err("internal error in " + cmd + ": " + e.what()));
  }
}

void Shell::route_shell(WindowRec& rec, const app::bridge::Call& call, const Reply& reply) {
  const std::string& label = rec.label;
  const std::string& cmd = call.cmd;
  if (automation_ && cmd == "test.emit") {
    // End-to-end tests make the core send an event, from a worker thread as real jobs do.
    auto event = text_arg(cmd, call.args, "event");
    if (!event) return reply(err(event.error()));
    Json payload = call.args.value("payload", Json(nullptr));
    // With "burst": n, the payloads 0..n-1 go out back to back, as a speech engine's levels do.
    const std::uint64_t burst = call.args.value("burst", std::uint64_t{0});
    base::worker::spawn("test-emit", [h = handle_, e = *event, payload, burst] {
      if (burst == 0) return h->emit(e, payload);
      for (std::uint64_t i = 0; i < burst; ++i) h->emit(e, Json(i));
    });
    return reply(Json(nullptr));
  }
  if (test_ && cmd == "test.dialog_answers") {
    // The next native file dialogs answer these, in order, without showing (see shell_command).
    auto it = call.args.find("answers");
    const auto valid = [](const Json& a) {
      if (a.is_null() || a.is_string()) return true;
      return a.is_array() && std::all_of(a.begin(), a.end(), [](const Json& p) { return p.is_string(); });
    };
    if (it == call.args.end() || !it->is_array() || !std::all_of(it->begin(), it->end(), valid))
      return reply(err("invalid args `answers` for command `" + cmd +
                       "`: expected a list of answers (a path, a list of paths, or null)"));
    for (const auto& a : *it) test_->dialog_answers.push_back(a);
    return reply(Json(nullptr));
  }
  if (!manifest_.allows_shell_command(label, cmd)) return reply(err(app::manifest::not_allowed_message(cmd, label)));
  shell_command(rec, cmd, call.args, reply);
}

void Shell::shell_command(WindowRec& rec, const std::string& cmd, const Json& args, Reply reply) {
  if (cmd == "event.listen" || cmd == "event.unlisten") {
    auto event = text_arg(cmd, args, "event");
    if (!event) return reply(err(event.error()));
    if (cmd == "event.listen")
      rec.listening.insert(*event);
    else
      rec.listening.erase(*event);
    return reply(Json(nullptr));
  }
  if (cmd == "event.emit" || cmd == "event.emit_to") {
    auto event = text_arg(cmd, args, "event");
    if (!event) return reply(err(event.error()));
    const Json payload = args.value("payload", Json(nullptr));
    if (cmd == "event.emit") {
      deliver(*event, payload);
    } else {
      auto target = text_arg(cmd, args, "target");
      if (!target) return reply(err(target.error()));
      deliver(*event, payload, &*target);
    }
    return reply(Json(nullptr));
  }
  if (cmd == "dialog.open" || cmd == "dialog.save") {
    if (test_ && !test_->dialog_answers.empty()) {
      Json answer = std::move(test_->dialog_answers.front());
      test_->dialog_answers.pop_front();
      base::logging::write("INFO", cmd + " from " + rec.label + " answered by a queued test answer");
      return reply(std::move(answer));
    }
    return open_dialog(rec, args, std::move(reply), cmd == "dialog.save");
  }
  if (cmd == "dialog.message") return message_dialog(rec, args, std::move(reply));
  if (cmd.starts_with("window.")) return reply(window_query(rec, cmd));
  reply(err(app::commands::not_found_message(cmd)));
}

}  // namespace platform
