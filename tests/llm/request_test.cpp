// Language-model requests against servers on 127.0.0.1: a plain socket server that keeps every
// request byte for byte (so the header order and the bodies are checked as sent), and the shared
// loopback server for a redirect. Both forms, the "/v1" stripping, which failures get a second
// attempt, the reply parts, error details cut on a character boundary, and no key in any message.
#include "llm/request.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "llm/commands.hpp"
#include "net/http.hpp"
#include "support/fake_keyring.hpp"
#include "support/loopback_http.hpp"
#include "support/test_app.hpp"

using namespace testing_support;

namespace {

// Answers each connection with the next canned reply (after its delay) and keeps the requests.
class RawServer {
 public:
  // Tests fill this with brace lists, so the field order matters: {500, "oops"} sets status and
  // body and leaves the delay at zero.
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };

  RawServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one and getsockname reads it back. The
    // socket already listens when the constructor returns, so a client may connect before the
    // thread reaches accept4.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0) std::abort();
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the shutdown wakes the thread blocked in accept4, the join waits until the
  // handlers have finished, and only then is the descriptor closed, so its number cannot be reused
  // while the thread still holds it.
  ~RawServer() {
    done_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  // Replies go out in the order queued, one per connection. With an empty queue a connection gets
  // the default Reply, a 200 with an empty body.
  void reply(Reply r) {
    std::lock_guard l(m_);
    replies_.push_back(std::move(r));
  }
  std::vector<std::string> requests() {
    std::lock_guard l(m_);
    return requests_;
  }
  // There is no trailing slash, and the part before the port is 17 characters long, which the
  // address test below uses to cut out the port.
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    while (!done_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      // Each connection on a thread of its own, so a slow answer holds up no other attempt.
      std::lock_guard l(m_);
      handlers_.emplace_back([this, c] { answer(c); });
    }
    // The handlers are taken out under the lock but joined without it, since answer() needs the
    // same mutex to finish; joining while holding it would deadlock.
    std::vector<std::thread> handlers;
    {
      std::lock_guard l(m_);
      handlers.swap(handlers_);
    }
    for (auto& t : handlers) t.join();
  }
  void answer(int c) {
    std::string in;
    char buf[4096];
    // Until the blank line is seen the full length is unknown and reading goes on. With the blank
    // line at offset 100 and a Content-Length of 20, want becomes 100 + 4 + 20 = 124.
    std::size_t want = std::string::npos;
    while (want == std::string::npos || in.size() < want) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      const auto end = in.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        const auto at = in.find("Content-Length: ");
        // The name with its colon and space is 16 characters, and stoul stops at the carriage
        // return after the digits. A match past the header's end belongs to the body and is
        // ignored.
        if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
        want = end + 4 + length;
      }
    }
    Reply r;
    {
      std::lock_guard l(m_);
      // The request is kept and its reply taken under one lock and before the delay, so an attempt
      // the client gives up on still counts and still uses up its reply.
      requests_.push_back(in);
      if (!replies_.empty()) {
        r = replies_.front();
        replies_.pop_front();
      }
    }
    std::this_thread::sleep_for(r.delay);
    const std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                            " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
    (void)!::write(c, out.data(), out.size());
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  // Guards the replies, the requests and the handler list, which the test's thread, the accepting
  // thread and the handlers share.
  std::mutex m_;
  std::deque<Reply> replies_;
  std::vector<std::string> requests_;
  std::vector<std::thread> handlers_;
  std::thread thread_;
};

// Expects a complete request: the blank line must be present for the offset to mean anything.
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
std::string request_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }
// The headers this program sets, in the order they were sent.
std::vector<std::string> our_headers(const std::string& request) {
  std::vector<std::string> out;
  const std::string head = request.substr(0, request.find("\r\n\r\n"));
  // The variable at stands on the line break before a header, so starting at the first one skips
  // the request line. The head was cut before the blank line, so the last header has no break
  // after it and runs to the end.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const auto next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    // The comparison is case-sensitive, so a header sent in another spelling would be missing from
    // the result and fail the test. Headers the HTTP client adds itself, such as Host, are passed
    // over.
    for (const char* name : {"Content-Type:", "Authorization:", "x-api-key:", "anthropic-version:"})
      if (line.rfind(name, 0) == 0) out.push_back(line);
    at = next;
  }
  return out;
}

// Joins the real curl client to a keyring in memory and a server on loopback. A test writes its
// settings, queues replies, calls ask() and then looks at what the server received.
class Requests : public ::testing::Test {
 protected:
  Requests() {
    app_.data = tmp_.path();
    services_.http = net::curl_http();
    services_.keyring = keyring_;
  }
  // Writes the file and the key directly, without going through the settings command, so a test
  // can set up states that the command might refuse. An empty key clears the whole fake keyring.
  void settings(const std::string& protocol, const std::string& url, const std::string& key = "sk-secret-1") {
    std::ofstream(tmp_.path() / "llm.json", std::ios::trunc)
        << Json{{"enabled", true}, {"protocol", protocol}, {"base_url", url}, {"model", "m-1"}}.dump();
    if (key.empty())
      keyring_->items.clear();
    else
      keyring_->items[{llm::kKeyringService, llm::kKeyringAccount}] = key;
  }
  // The default prompt holds quotes and non-ASCII letters so that the expected bodies show the
  // quotes escaped and the letters sent as plain UTF-8.
  Result<std::string> ask(const llm::Prompt& p = {"Be brief.", "Say \"hi\" — ünï", 400, true}) {
    return llm::llm_complete(app_, services_, p, limits_);
  }
  // Gives {"choices":[{"message":{"content":text}}]}, with the text escaped by the JSON writer.
  static std::string openai_reply(const std::string& text) {
    return Json{{"choices", Json::array({{{"message", {{"content", text}}}}})}}.dump();
  }

  TempDir tmp_;
  FakeApp app_;
  std::shared_ptr<FakeKeyring> keyring_ = std::make_shared<FakeKeyring>();
  app::Services services_ = app::Services::system();
  llm::Limits limits_{std::chrono::seconds(10), std::chrono::seconds(5), std::chrono::milliseconds(10)};
  RawServer server_;
};

// The prompt asks for JSON, yet the expected body has no response_format: this loopback address is
// not among the services that get that field. The keys are in alphabetical order because the JSON
// object sorts them.
TEST_F(Requests, TheOpenAiFormAsSent) {
  settings("openai", server_.url("/v1"));
  server_.reply({200, openai_reply("  Hello \n")});
  auto r = ask();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "  Hello \n");  // as received, not trimmed
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(request_line(reqs[0]), "POST /v1/chat/completions HTTP/1.1");
  EXPECT_EQ(our_headers(reqs[0]),
            (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer sk-secret-1"}));
  EXPECT_EQ(body_of(reqs[0]), R"({"max_tokens":400,"messages":[{"content":"Be brief.","role":"system"},)"
                              R"({"content":"Say \"hi\" — ünï","role":"user"}],"model":"m-1"})");
}

TEST_F(Requests, TheAnthropicFormAsSentWithAndWithoutV1) {
  // The three bases must end in the same path, so even a doubled "/v1" is stripped before
  // "/v1/messages" is added. The bare base also runs without a key.
  for (const char* suffix : {"", "/v1", "/v1/v1"}) {
    RawServer server;
    settings("anthropic", server.url(suffix), suffix[0] ? "sk-secret-1" : "");
    // Only the text parts count: "A" and " B " are joined with nothing between them and keep their
    // blanks, while the thinking and tool_use parts are dropped.
    server.reply({200, R"({"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"A"},)"
                       R"({"type":"tool_use","id":"x"},{"type":"text","text":" B "}]})"});
    auto r = ask();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "A B ");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(request_line(reqs[0]), "POST /v1/messages HTTP/1.1") << suffix;
    // The version header is expected even when there is no key, and it comes after the key when
    // there is one.
    std::vector<std::string> headers{"Content-Type: application/json"};
    if (suffix[0]) headers.push_back("x-api-key: sk-secret-1");
    headers.push_back("anthropic-version: 2023-06-01");
    EXPECT_EQ(our_headers(reqs[0]), headers) << suffix;
    // In this form the system prompt is a field of its own beside the messages, not a message with
    // a role.
    EXPECT_EQ(body_of(reqs[0]), R"({"max_tokens":400,"messages":[{"content":"Say \"hi\" — ünï","role":"user"}],)"
                                R"("model":"m-1","system":"Be brief."})");
  }
}

TEST(RequestForms, TheServiceDependentParts) {
  struct Case {
    const char* url;
    bool json;
    const char* body;
  };
  // The host decides the fields: the first takes max_completion_tokens, the next two add
  // reasoning_effort whether or not JSON is asked for, and the last, an unlisted host, gets no
  // response_format even though JSON is asked for.
  const Case cases[] = {
      {"https://api.openai.com/v1", true,
       R"({"max_completion_tokens":7,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],)"
       R"("model":"m","response_format":{"type":"json_object"}})"},
      {"https://api.z.ai/api/paas/v4", true,
       R"({"max_tokens":7,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],)"
       R"("model":"m","reasoning_effort":"low","response_format":{"type":"json_object"}})"},
      {"https://open.bigmodel.cn/api/paas/v4", false,
       R"({"max_tokens":7,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],)"
       R"("model":"m","reasoning_effort":"low"})"},
      {"http://localhost:11434/v1", true,
       R"({"max_tokens":7,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],)"
       R"("model":"m","response_format":{"type":"json_object"}})"},
      {"https://api.example.com/v1", true,
       R"({"max_tokens":7,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],"model":"m"})"},
  };
  for (const auto& c : cases) {
    llm::Saved s{true, "openai", c.url, "m", "", true};
    auto w = llm::build(s, {"s", "u", 7, c.json});
    EXPECT_EQ(w.url, std::string(c.url) + "/chat/completions");
    EXPECT_EQ(w.body, c.body) << c.url;
    EXPECT_EQ(w.headers.size(), 1u) << "no key, no Authorization";
  }
  // Only "anthropic" is the other form; json adds nothing to it.
  auto a = llm::build({true, "anthropic", "http://localhost:11434/v1", "m", ""}, {"s", "u", 7, true});
  EXPECT_EQ(a.body, R"({"max_tokens":7,"messages":[{"content":"u","role":"user"}],"model":"m","system":"s"})");
  // The protocol is compared with its case, so "Anthropic" falls to the OpenAI form. That form
  // appends its path to the base as given and adds no "/v1".
  EXPECT_EQ(llm::build({true, "Anthropic", "https://x", "m", ""}, {}).url, "https://x/chat/completions");
}

// A rejected key, a refusal and a missing model are final. Server errors, a time-out, a blank text
// and a reply that is not JSON get one more attempt, and after two failures the second one is
// reported: 500 then 502 gives the 502 message.
TEST_F(Requests, WhichFailuresAreTriedAgain) {
  struct Case {
    const char* what;
    std::vector<RawServer::Reply> replies;
    std::size_t attempts;
    std::string answer;  // the text, or the error
    bool ok;
  };
  const Case cases[] = {
      {"401",
       {{401, R"({"error":{"message":"bad key","type":"auth"}})"}},
       1,
       "The service rejected the API key (401): bad key",
       false},
      {"403", {{403, R"({"message":"forbidden"})"}}, 1, "The service rejected the API key (403): forbidden", false},
      {"404",
       {{404, "no such model"}},
       1,
       "Not found (404): check the address and the model name. no such model",
       false},
      {"500 then an answer", {{500, "oops"}, {200, openai_reply("fine")}}, 2, "fine", true},
      {"500 twice", {{500, "oops"}, {502, ""}}, 2, "The service answered 502: ", false},
      {"a time-out then an answer",
       {{200, openai_reply("late"), std::chrono::milliseconds(1500)}, {200, openai_reply("in time")}},
       2,
       "in time",
       true},
      {"blanks twice",
       {{200, openai_reply(" \n\t ")}, {200, openai_reply("")}},
       2,
       "The model sent an empty reply (it may have spent its whole answer thinking).",
       false},
      {"not JSON twice", {{200, "<html>"}, {200, "{"}}, 2, "The service did not answer with JSON.", false},
  };
  // The delayed reply takes 1500 ms, so the first attempt runs out at 700 ms. The second must
  // still succeed, so the limit has to apply to one attempt and not to both together.
  limits_.total = std::chrono::milliseconds(700);
  for (const auto& c : cases) {
    // A fresh server for each case keeps unused replies and counted requests from reaching the
    // next one.
    RawServer server;
    settings("openai", server.url("/v1"));
    for (const auto& r : c.replies) server.reply(r);
    auto r = ask();
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.answer) << c.what;
    EXPECT_EQ(server.requests().size(), c.attempts) << c.what;
  }
}

TEST_F(Requests, ErrorDetailsAndMessagesNeverCarryTheKey) {
  // 300 two-byte characters: the detail is the first 200 characters, not bytes.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "é";
  // The cut falls after 400 bytes here, since "é" takes two; counting bytes would keep only 100
  // letters.
  EXPECT_EQ(llm::error_detail(accents), expected);
  EXPECT_EQ(llm::error_detail(std::string(500, 'x')), std::string(200, 'x'));
  EXPECT_EQ(llm::error_detail(""), "");
  // The nested error message wins over the outer one. An error that is no object falls back to the
  // outer message, and a message that is no string leaves the raw body as the detail.
  EXPECT_EQ(llm::error_detail(R"({"error":{"message":"inner"},"message":"outer"})"), "inner");
  EXPECT_EQ(llm::error_detail(R"({"error":"flat","message":"outer"})"), "outer");
  EXPECT_EQ(llm::error_detail(R"({"error":{"message":5}})"), R"({"error":{"message":5}})");

  settings("openai", server_.url("/v1"));
  server_.reply({401, R"({"error":{"message":"Incorrect API key provided: sk-secret-1"}})"});
  auto r = ask();
  ASSERT_FALSE(r.ok());
  // The service echoed the key in its own message; the key is replaced by an ellipsis and the
  // words around it stay.
  EXPECT_EQ(r.error(), "The service rejected the API key (401): Incorrect API key provided: …");

  // An address with credentials in its query is shown without them.
  settings("openai", "http://127.0.0.1:1/v1?token=sk-secret-1");
  auto unreachable = ask();
  ASSERT_FALSE(unreachable.ok());
  // Only the start is compared, because the reason after the colon comes from the network layer
  // and can differ between systems.
  EXPECT_EQ(unreachable.error().rfind("Could not reach http://127.0.0.1:1/v1: ", 0), 0u) << unreachable.error();
  EXPECT_EQ(unreachable.error().find("sk-secret"), std::string::npos);
}

TEST_F(Requests, TheSettingsAndTheAddressRuleComeFirst) {
  settings("openai", server_.url("/v1"));
  // The address "x" is unusable too, so the expected message shows that the switch is looked at
  // before the address.
  std::ofstream(tmp_.path() / "llm.json", std::ios::trunc) << R"({"enabled":false,"base_url":"x","model":"m"})";
  EXPECT_EQ(ask().error(), "AI summary is off. Turn it on in Settings.");
  std::ofstream(tmp_.path() / "llm.json", std::ios::trunc) << R"({"enabled":true,"base_url":"","model":"m"})";
  EXPECT_EQ(ask().error(), "Set the AI address and model in Settings.");
  std::ofstream(tmp_.path() / "llm.json", std::ios::trunc) << R"({"enabled":true,"base_url":"https://a","model":""})";
  EXPECT_EQ(ask().error(), "Set the AI address and model in Settings.");
  // An address written into the file by hand is checked again before anything is sent.
  for (const std::string& url :
       {std::string("http://localhost:80@127.0.0.1:") + server_.url().substr(17), std::string("http://10.0.0.1/v1")}) {
    std::ofstream(tmp_.path() / "llm.json", std::ios::trunc)
        << Json{{"enabled", true}, {"base_url", url}, {"model", "m"}}.dump();
    EXPECT_EQ(ask().error(), llm::kBadAddress) << url;
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Requests, ARedirectNeverTakesTheKeyToAnotherHost) {
  LoopbackHttp elsewhere;
  std::atomic<int> reached{0};
  elsewhere.server().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content(openai_reply("stolen"), "application/json");
  });
  elsewhere.start();
  LoopbackHttp service;
  const std::string to = "http://localhost:" + std::to_string(elsewhere.port()) + "/v1/chat/completions";
  service.server().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    // A 307 keeps the method and the body, so a client that followed it would repeat the POST and
    // raise the counter.
    res.status = 307;
    res.set_header("Location", to);
  });
  service.start();
  settings("openai", service.url("/v1"));
  auto r = ask();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("was refused"), std::string::npos) << r.error();
  EXPECT_EQ(reached.load(), 0);
}

TEST_F(Requests, TheCommandThroughTheTable) {
  settings("openai", server_.url("/v1"));
  server_.reply({200, openai_reply("ok")});
  Context ctx{app_, {}, services_};
  auto table = table_of(llm::register_commands);
  // A null maxTokens stands for the default, which appears as 4000 in the body below.
  auto r = call(ctx, table, "llm_complete", Json{{"system", "s"}, {"user", "u"}, {"maxTokens", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json("ok"));
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(body_of(reqs[0]),
            R"({"max_tokens":4000,"messages":[{"content":"s","role":"system"},{"content":"u","role":"user"}],)"
            R"("model":"m-1"})");
}

}  // namespace
