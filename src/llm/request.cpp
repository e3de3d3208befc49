/*
 * Turns a prompt and the saved settings into an HTTP exchange with the model service, and its
 * answer into text or a failure. llm_complete loads the settings once and runs complete up to
 * twice; complete goes through build, the address check, the send and then error_detail or
 * reply_text. The final flag of a Failure links the two levels by deciding whether a second
 * attempt follows.
 */
#include "llm/request.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace llm {

namespace {

using WireJson = nlohmann::json;  // plain json: every object's keys in alphabetical order

template <std::size_t N>
bool matches(std::string_view address, const std::string_view (&list)[N]) {
  for (auto fragment : list)
    if (address.find(fragment) != std::string_view::npos) return true;
  return false;
}

// Invalid UTF-8 in a prompt becomes the replacement character; with the library's default handler
// dump would throw instead.
std::string dump(const WireJson& j) { return j.dump(-1, ' ', false, WireJson::error_handler_t::replace); }

// A key never reaches a message, whatever the service or the client put in their texts.
std::string without_key(std::string text, const std::string& key) {
  // An empty key would be found at every position, and the loop below would insert ellipses
  // without end.
  if (key.empty()) return text;
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) text.replace(at, key.size(), "…");
  return text;
}

}  // namespace

Wire build(const Saved& s, const Prompt& p) {
  Wire w;
  w.headers.emplace_back("Content-Type", "application/json");
  if (s.protocol == "anthropic") {
    // Trailing "/v1" parts are stripped so that the path added below holds it once: bases ending
    // in "/v1" and in "/v1/v1" both give "/v1/messages".
    std::string_view base = s.base_url;
    while (base.ends_with("/v1")) base.remove_suffix(3);
    w.url = std::string(base) + "/v1/messages";
    if (!s.api_key.empty()) w.headers.emplace_back("x-api-key", s.api_key);
    w.headers.emplace_back("anthropic-version", "2023-06-01");
    WireJson body = {{"max_tokens", p.max_tokens},
                     {"messages", WireJson::array({{{"content", p.user}, {"role", "user"}}})},
                     {"model", s.model},
                     {"system", p.system}};
    w.body = dump(body);
    return w;
  }
  // Any protocol other than "anthropic" takes this form. No "/v1" is added here, so a service that
  // needs one must have it in the base address.
  w.url = s.base_url + "/chat/completions";
  if (!s.api_key.empty()) w.headers.emplace_back("Authorization", "Bearer " + s.api_key);
  WireJson body = WireJson::object();
  body["model"] = s.model;
  body[matches(s.base_url, kMaxCompletionTokensHosts) ? "max_completion_tokens" : "max_tokens"] = p.max_tokens;
  body["messages"] =
      WireJson::array({{{"content", p.system}, {"role", "system"}}, {{"content", p.user}, {"role", "user"}}});
  if (matches(s.base_url, kLowReasoningHosts)) body["reasoning_effort"] = "low";
  // At an address outside the list p.json has no effect, and the reply's format rests on the
  // prompt's wording alone.
  if (p.json && matches(s.base_url, kJsonModeHosts)) body["response_format"] = {{"type", "json_object"}};
  w.body = dump(body);
  return w;
}

std::string reply_text(std::string_view protocol, const Json& reply) {
  std::string out;
  if (protocol == "anthropic") {
    auto content = reply.is_object() ? reply.find("content") : reply.end();
    if (content == reply.end() || !content->is_array()) return out;
    // Parts without a string "text" are skipped and the rest joined with no separator: "a", a part
    // without text, then "b" give "ab".
    for (const auto& part : *content) {
      if (!part.is_object()) continue;
      auto text = part.find("text");
      if (text != part.end() && text->is_string()) out += text->get<std::string>();
    }
    return out;
  }
  if (!reply.is_object()) return out;
  auto choices = reply.find("choices");
  // The emptiness test must come before [0], which does no bounds check on a const array.
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return out;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return out;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return out;
  auto content = message->find("content");
  if (content != message->end() && content->is_string()) out = content->get<std::string>();
  return out;
}

std::string error_detail(std::string_view body) {
  auto j = Json::parse(body, nullptr, false);
  if (j.is_object()) {
    auto e = j.find("error");
    if (e != j.end() && e->is_object()) {
      auto m = e->find("message");
      if (m != e->end() && m->is_string()) return m->get<std::string>();
    }
    auto m = j.find("message");
    if (m != j.end() && m->is_string()) return m->get<std::string>();
  }
  const std::string text = base::text::to_valid_utf8(body);
  return std::string(base::text::take_chars(text, 200));
}

std::variant<std::string, Failure> complete(app::Http& http, const Saved& saved, const Prompt& prompt,
                                            const Limits& limits) {
  const Wire w = build(saved, prompt);
  // The rule is checked again on the very address the request goes to.
  if (!address_allowed(saved.base_url) || !address_allowed(w.url)) return Failure{std::string(kBadAddress), true};
  const auto host = url_host(w.url);
  app::HttpRequest req;
  req.method = "POST";
  req.url = w.url;
  req.headers = w.headers;
  req.body = w.body;
  req.connect_timeout = limits.connect;
  req.total_timeout = limits.total;
  // A redirect may move the request on the same host only: the key goes nowhere else.
  req.max_redirects = 5;
  // address_allowed passes only addresses that have a host, so two absent hosts never count as
  // equal here.
  req.allow_redirect = [host](const std::string& to) { return address_allowed(to) && url_host(to) == host; };
  auto resp = http.send(req);
  if (!resp) return Failure{"Could not reach " + shown_address(saved.base_url) + ": " + resp.error()};
  if (resp->status >= 400) {
    const std::string detail = error_detail(resp->body);
    const std::string status = std::to_string(resp->status);
    // Repeating the same request would not mend these or a 404, so they are final; other statuses
    // from 400 up, such as 429 or 500, leave room for a second attempt.
    if (resp->status == 401 || resp->status == 403)
      return Failure{"The service rejected the API key (" + status + "): " + detail, true};
    if (resp->status == 404)
      return Failure{"Not found (" + status + "): check the address and the model name. " + detail, true};
    return Failure{"The service answered " + status + ": " + detail};
  }
  auto reply = Json::parse(resp->body, nullptr, false);
  if (reply.is_discarded()) return Failure{"The service did not answer with JSON."};
  std::string text = reply_text(saved.protocol, reply);
  // Trimming serves the test only: a reply of blanks counts as empty, while other text keeps its
  // outer whitespace.
  if (base::text::trim(text).empty())
    return Failure{"The model sent an empty reply (it may have spent its whole answer thinking)."};
  return text;
}

Result<std::string> llm_complete(const app::Handle& app, const app::Services& services, const Prompt& prompt,
                                 const Limits& limits) {
  // Both attempts use this one snapshot, so settings stored during the pause apply from the next
  // call, and the key cut from messages is the one that was sent.
  const Saved saved = load(app, *services.keyring);
  if (!saved.enabled) return err("AI summary is off. Turn it on in Settings.");
  if (saved.base_url.empty() || saved.model.empty()) return err("Set the AI address and model in Settings.");
  auto first = complete(*services.http, saved, prompt, limits);
  if (auto* text = std::get_if<std::string>(&first)) return std::move(*text);
  if (std::get<Failure>(first).final) return err(without_key(std::get<Failure>(first).message, saved.api_key));
  // With the default limits a call can take about 120 + 2 + 120 = 242 s. The first failure's
  // message is dropped from here on; the caller sees only the second's.
  services.clock->sleep_for(limits.pause);
  auto second = complete(*services.http, saved, prompt, limits);
  if (auto* text = std::get_if<std::string>(&second)) return std::move(*text);
  return err(without_key(std::get<Failure>(second).message, saved.api_key));
}

}  // namespace llm
