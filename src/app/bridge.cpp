/*
 * Builds the scripts that carry replies and events into a page, and reads the calls a page posts.
 * A call starts in the page script's invoke, which files a promise under a fresh id; parse_call
 * reads the message, and reply_script later settles the promise with the same id. Events go
 * through event_script to the listeners the page has registered. Data placed in a script passes
 * through js_string_literal, so it cannot end the literal it sits in. The only lasting state, the
 * pending calls and listeners, lives in the page.
 */
#include "app/bridge.hpp"

#include "base/text.hpp"

namespace app::bridge {

std::string js_string_literal(std::string_view s) {
  // JSON's string form is a JavaScript literal too; on top of what JSON escapes, "<" and ">" are
  // escaped so that "</script>" never closes anything, and U+2028 and U+2029, which end a line in
  // older JavaScript grammars.
  const std::string json = Json(base::text::to_valid_utf8(s)).dump();
  std::string out;
  out.reserve(json.size() + 16);
  // The dumped text is one quoted string, so "<" and ">" can only be content here and may be
  // replaced wherever they occur.
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9; the escape stands for all
      // three, so the two remaining bytes are skipped.
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Parsing is told not to throw, so broken JSON comes back as a discarded value and becomes an
// error like the other refusals.
Result<Call> parse_call(std::string_view message) {
  Json j = Json::parse(message.begin(), message.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("malformed call: not a JSON object");
  auto id = j.find("id");
  // Negative and fractional ids are refused, since the id is kept as an unsigned 64-bit number and
  // sent back to find the page's promise.
  if (id == j.end() || !id->is_number_unsigned()) return err("malformed call: no id");
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return err("malformed call: no command name");
  Call c;
  c.id = id->get<std::uint64_t>();
  c.cmd = cmd->get<std::string>();
  auto args = j.find("args");
  c.args = (args == j.end() || args->is_null()) ? Json::object() : *args;
  auto relayed = j.find("relayed");
  // Anything but a boolean true counts as not relayed, so a wrong type here does not refuse the
  // call.
  c.relayed = relayed != j.end() && relayed->is_boolean() && relayed->get<bool>();
  return c;
}

// A result is encoded twice, as JSON text and then as a literal: for call 7, {"a":1} ends as
// settle(7,true,"{\"a\":1}"). An error is encoded once, because the page parses only successful
// replies and rejects with the text as it stands.
std::string reply_script(std::uint64_t id, const Result<Json>& outcome) {
  std::string s = "window.__orvane&&window.__orvane.settle(" + std::to_string(id);
  if (outcome)
    s += ",true," + js_string_literal(dump(*outcome));
  else
    s += ",false," + js_string_literal(outcome.error());
  s += ");";
  return s;
}

std::string event_script(std::string_view event, const Json& payload) {
  return "window.__orvane&&window.__orvane.deliver(" + js_string_literal(event) + "," +
         js_string_literal(dump(payload)) + ");";
}

bool is_shell_command(std::string_view cmd) { return cmd.find('.') != std::string_view::npos; }

// The script does nothing when the bridge object already exists. In it, invoke stores the promise
// before posting, so that a reply finds it, and settle removes it, so a second settling of the
// same id is ignored. Only the first listener for an event sends event.listen, and only removing
// the last sends event.unlisten. A relayed call is still answered through settle; the fetch itself
// settles it only on failure.
std::string page_script(std::string_view media_base, std::string_view call_address) {
  static constexpr std::string_view script = R"JS((() => {
  "use strict";
  if (window.__orvane) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvane;
  const callAddress = CALL_ADDRESS;
  const largeCall = LARGE_CALL;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      try {
        const text = JSON.stringify({ id, cmd, args: args === undefined ? {} : args });
        if (callAddress && text.length > largeCall) {
          // A large call (a file's whole text) would hold the window thread while it is handed
          // over; its text goes over loopback instead, and only its place in line goes here.
          channel.postMessage(JSON.stringify({ id, cmd, relayed: true }));
          fetch(callAddress + "/" + id, { method: "POST", body: text, headers: { "Content-Type": "text/plain" } })
            .then(r => { if (!r.ok) settle(id, false, "the call could not be delivered (" + r.status + ")"); },
                  e => settle(id, false, "the call could not be delivered: " + String(e && e.message ? e.message : e)));
        } else {
          channel.postMessage(text);
        }
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message ? e.message : e));
      }
    });
  }
  function settle(id, ok, text) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(JSON.parse(text)); else p.reject(text);
  }
  function deliver(event, text) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(text);
    for (const cb of Array.from(set.values())) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  }
  async function listen(event, cb) {
    let set = listeners.get(event);
    const first = !set;
    if (first) { set = new Map(); listeners.set(event, set); }
    const key = nextListener++;
    set.set(key, cb);
    if (first) await invoke("event.listen", { event });
    return async () => {
      const s = listeners.get(event);
      if (!s || !s.delete(key)) return;
      if (s.size === 0) { listeners.delete(event); await invoke("event.unlisten", { event }); }
    };
  }
  const emit = (event, payload) => invoke("event.emit", { event, payload: payload === undefined ? null : payload });
  const emitTo = (target, event, payload) =>
    invoke("event.emit_to", { target, event, payload: payload === undefined ? null : payload });
  Object.defineProperty(window, "__orvane", {
    value: Object.freeze({ invoke, listen, emit, emitTo, settle, deliver, mediaBase: MEDIA_BASE }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";
  std::string out(script);
  // Replaces the first occurrence only, so each placeholder must stand once in the script; a
  // missing one makes replace throw std::out_of_range.
  const auto put = [&out](std::string_view placeholder, const std::string& value) {
    out.replace(out.find(placeholder), placeholder.size(), value);
  };
  put("MEDIA_BASE", js_string_literal(media_base));
  put("CALL_ADDRESS", js_string_literal(call_address));
  // Goes in as a bare number, 262144, because the script compares it with text.length, which
  // counts UTF-16 units.
  put("LARGE_CALL", std::to_string(kLargeCall));
  return out;
}

}  // namespace app::bridge
