// The wire between the pages and the core, without any window: the page-side script the shell
// puts into every page, the call message a page posts, and the scripts that hand a reply or an
// event back. Replies and payloads travel as JSON text inside a JavaScript string literal that
// the page parses, so they reach it byte for byte whatever they contain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::bridge {

// The name of the script-message channel pages post their calls to.
inline constexpr std::string_view kChannel = "orvane";

// A double-quoted JavaScript string literal for UTF-8 text: quotes, backslashes, control
// characters, "<" and ">" (so "</script>" never closes anything), U+2028 and U+2029 are escaped;
// malformed UTF-8 becomes U+FFFD.
std::string js_string_literal(std::string_view utf8);

// JSON text of a value; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump(const Json& v);

struct Call {
  std::uint64_t id = 0;
  std::string cmd;
  Json args;             // an object (an absent or null "args" is an empty object)
  bool relayed = false;  // its whole message comes over the call address (kLargeCall)
};

// Reads the message a page posted: {"id": n, "cmd": "...", "args": {...}}.
Result<Call> parse_call(std::string_view message);

// Scripts run in the page to settle call `id` and to deliver an event.
std::string reply_script(std::uint64_t id, const Result<Json>& outcome);
std::string event_script(std::string_view event, const Json& payload);

// Calls whose message is longer than this (in UTF-16 units) are relayed: the page posts
// {"id", "cmd", "relayed": true} in line and sends the whole message to `call_address`/<id>.
inline constexpr std::size_t kLargeCall = 256 * 1024;

// The page side of the bridge, run at the start of every page: window.__orvane with invoke,
// listen, emit, emitTo, the two entry points the core calls, and `mediaBase`, the address under
// which the shell relays asset files to media elements (empty: none). `call_address` is where
// this page sends large calls (empty: every call goes through the message channel).
std::string page_script(std::string_view media_base, std::string_view call_address = {});

// Shell commands are named "area.verb" (a dot); application commands use underscores only.
bool is_shell_command(std::string_view cmd);

}  // namespace app::bridge
