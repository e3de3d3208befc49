// Requests to the language-model service: the two wire forms (OpenAI-compatible chat completions
// and Anthropic-compatible messages), reading their replies, and one request with its second
// attempt. Each attempt is one HTTP exchange with a 10 s connect limit and 120 s in all; nothing
// is shared between requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/services.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "llm/settings.hpp"

namespace llm {

// Address fragments that decide the service-dependent parts of the OpenAI-compatible form; an
// address matches a list when it contains one of them.
inline constexpr std::string_view kMaxCompletionTokensHosts[] = {"api.openai.com"};
inline constexpr std::string_view kLowReasoningHosts[] = {"api.z.ai", "open.bigmodel.cn"};
inline constexpr std::string_view kJsonModeHosts[] = {"api.openai.com", "api.z.ai", "open.bigmodel.cn", ":11434"};

struct Prompt {
  std::string system;
  std::string user;
  std::uint32_t max_tokens = 4000;
  bool json = false;
};

// One request as it goes on the wire: the URL, the headers in order and the compact body with
// its keys in alphabetical order.
struct Wire {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
Wire build(const Saved& saved, const Prompt& prompt);

// The reply's text, by form: the joined "text" parts (Anthropic-compatible) or the first choice's
// message content (OpenAI-compatible); empty when there is none.
std::string reply_text(std::string_view protocol, const Json& reply);

// What an error reply says: "error"."message", else "message", else the first 200 characters of
// the body.
std::string error_detail(std::string_view body);

struct Failure {
  std::string message;
  bool final = false;  // the key was rejected or the address or model not found: no second try
};

// The time limits of a request.
struct Limits {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds total{120000};  // one attempt, reply included
  std::chrono::milliseconds pause{2000};    // before the second attempt
};

// One attempt: the reply text exactly as received, or why not.
std::variant<std::string, Failure> complete(app::Http& http, const Saved& saved, const Prompt& prompt,
                                            const Limits& limits = {});

// The whole request: the settings read afresh, the address checked again, a second attempt after
// a failure that may pass (a time-out, a 5xx, an empty reply).
Result<std::string> llm_complete(const app::Handle& app, const app::Services& services, const Prompt& prompt,
                                 const Limits& limits = {});

}  // namespace llm
