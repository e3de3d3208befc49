#include "app/bridge.hpp"

namespace app::bridge {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is malformed.
std::size_t utf8_len(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  unsigned lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string js_string_literal(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
          out += "\\u003c";
          break;
        case '>':
          out += "\\u003e";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_len(s, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in older JavaScript grammars.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<Call> parse_call(std::string_view message) {
  Json j = Json::parse(message.begin(), message.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err("malformed call: not a JSON object");
  auto id = j.find("id");
  if (id == j.end() || !id->is_number_unsigned()) return err("malformed call: no id");
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return err("malformed call: no command name");
  Call c;
  c.id = id->get<std::uint64_t>();
  c.cmd = cmd->get<std::string>();
  auto args = j.find("args");
  c.args = (args == j.end() || args->is_null()) ? Json::object() : *args;
  auto relayed = j.find("relayed");
  c.relayed = relayed != j.end() && relayed->is_boolean() && relayed->get<bool>();
  return c;
}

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
  const auto put = [&out](std::string_view placeholder, const std::string& value) {
    out.replace(out.find(placeholder), placeholder.size(), value);
  };
  put("MEDIA_BASE", js_string_literal(media_base));
  put("CALL_ADDRESS", js_string_literal(call_address));
  put("LARGE_CALL", std::to_string(kLargeCall));
  return out;
}

}  // namespace app::bridge
