// The HTTP client against real servers on loopback: what is sent, what comes back, the limits and
// the redirect checks.
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "support/loopback_http.hpp"
#include "support/temp_dir.hpp"

using testing_support::LoopbackHttp;

namespace {

app::HttpRequest get(std::string url) {
  app::HttpRequest r;
  r.url = std::move(url);
  r.total_timeout = std::chrono::seconds(10);
  return r;
}

TEST(Http, AnswersWithStatusLowerCaseHeadersAndBodyWhateverTheStatus) {
  LoopbackHttp s;
  s.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Thing", "  a b ");
    res.set_content("hello", "text/plain");
  });
  s.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nope", "text/plain");
  });
  s.start();
  auto http = net::curl_http();

  auto ok = http->send(get(s.url("/ok")));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  EXPECT_EQ(ok->header("x-thing"), "a b");
  EXPECT_EQ(ok->header("content-type"), "text/plain");
  EXPECT_EQ(ok->content_length(), 5u);
  EXPECT_EQ(ok->url, s.url("/ok"));

  auto missing = http->send(get(s.url("/missing")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "nope");

  auto refused = http->send(get("http://127.0.0.1:1/"));
  EXPECT_FALSE(refused);
  EXPECT_FALSE(http->send(get("ftp://127.0.0.1/x")));
  EXPECT_FALSE(http->send(get("file:///etc/passwd")));
}

TEST(Http, SendsTheMethodBodyAndHeadersAsGiven) {
  LoopbackHttp s;
  std::string seen_body, seen_type, seen_auth, seen_expect, seen_method;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    seen_method = req.method;
    seen_body = req.body;
    seen_type = req.get_header_value("Content-Type");
    seen_auth = req.get_header_value("Authorization");
    seen_expect = req.get_header_value("Expect");
    res.set_content("{}", "application/json");
  };
  s.server().Post("/p", record);
  s.server().Put("/p", record);
  s.start();
  auto http = net::curl_http();

  app::HttpRequest r = get(s.url("/p"));
  r.method = "POST";
  r.body = std::string(200000, 'x') + "{\"a\":1}";
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
  auto a = http->send(r);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(seen_method, "POST");
  EXPECT_EQ(seen_body, r.body);
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_EQ(seen_auth, "Bearer k");
  EXPECT_EQ(seen_expect, "");  // no 100-continue round trip for large bodies

  r.method = "PUT";
  r.body = "z";
  ASSERT_TRUE(http->send(r));
  EXPECT_EQ(seen_method, "PUT");
  EXPECT_EQ(seen_body, "z");
}

TEST(Http, StreamsTheBodyAndLetsTheCallerStopOrRefuseIt) {
  LoopbackHttp s;
  const std::string big(3 * 1024 * 1024, 'b');
  s.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "video/mp4"); });
  s.server().Get(
      "/html", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html></html>", "text/html"); });
  s.start();
  auto http = net::curl_http();

  size_t got = 0;
  app::HttpRequest r = get(s.url("/big"));
  std::optional<std::uint64_t> announced;
  r.on_headers = [&](const app::HttpResponse& head) {
    announced = head.content_length();
    return head.status == 200;
  };
  r.on_body = [&](std::string_view piece) {
    got += piece.size();
    return true;
  };
  auto whole = http->send(r);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(got, big.size());
  EXPECT_EQ(announced, big.size());
  EXPECT_TRUE(whole->body.empty());

  got = 0;
  r.on_body = [&](std::string_view piece) {
    got += piece.size();
    return got < 100000;
  };
  auto cut = http->send(r);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "cancelled");
  EXPECT_LT(got, big.size());

  // A picture was asked for and a page came: nothing of the body is handed over.
  app::HttpRequest h = get(s.url("/html"));
  bool body_seen = false;
  h.on_headers = [](const app::HttpResponse& head) { return head.header("content-type") == "video/mp4"; };
  h.on_body = [&](std::string_view) { return body_seen = true; };
  auto refused = http->send(h);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
  EXPECT_FALSE(body_seen);
}

TEST(Http, FollowsRedirectsOnlyWhenAskedAndOnlyWhereAllowed) {
  LoopbackHttp s;
  s.server().Get("/r1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/r2"); });
  s.server().Get("/r2", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/end", 301); });
  s.server().Get("/end", [](const httplib::Request&, httplib::Response& res) { res.set_content("end", "text/plain"); });
  s.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  s.server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:1/elsewhere");
  });
  s.server().Get("/ftp",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
  s.start();
  auto http = net::curl_http();

  auto none = http->send(get(s.url("/r1")));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 302);

  auto r = get(s.url("/r1"));
  r.max_redirects = 3;
  std::vector<std::string> hops;
  std::string streamed;
  r.allow_redirect = [&](const std::string& to) {
    hops.push_back(to);
    return true;
  };
  r.on_body = [&](std::string_view p) {
    streamed.append(p);
    return true;
  };
  auto followed = http->send(r);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(streamed, "end");  // the redirect pages' bodies are not part of it
  EXPECT_EQ(followed->url, s.url("/end"));
  EXPECT_EQ(hops, (std::vector<std::string>{s.url("/r2"), s.url("/end")}));

  auto loop = get(s.url("/loop"));
  loop.max_redirects = 4;
  auto looped = http->send(loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), "Too many redirects.");

  auto away = get(s.url("/away"));
  away.max_redirects = 2;
  away.allow_redirect = [](const std::string& to) { return to.starts_with("http://127.0.0.1:"); };
  auto refused = http->send(away);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The redirect to http://localhost:1/elsewhere was refused.");

  auto ftp = get(s.url("/ftp"));
  ftp.max_redirects = 2;
  EXPECT_FALSE(http->send(ftp));  // the default policy: http and https only
}

TEST(Http, EndsStalledSlowAndStoppedTransfers) {
  LoopbackHttp s;
  std::atomic<bool> done{false};
  s.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("0123456789", 10);
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return false;
    });
  });
  s.start();
  auto http = net::curl_http();

  auto stalled = get(s.url("/stall"));
  stalled.low_speed_bytes = 1000;
  stalled.low_speed_time = std::chrono::seconds(1);
  stalled.total_timeout = std::chrono::milliseconds(0);
  auto a = http->send(stalled);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().starts_with("stalled")) << a.error();

  auto slow = get(s.url("/stall"));
  slow.total_timeout = std::chrono::milliseconds(500);
  EXPECT_FALSE(http->send(slow));

  std::stop_source stop;
  auto stopped = get(s.url("/stall"));
  stopped.total_timeout = std::chrono::milliseconds(0);
  stopped.stop = stop.get_token();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  auto c = http->send(stopped);
  stopper.join();
  done = true;
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "cancelled");
}

TEST(Http, TrustsOnlyTheCertificateItIsGiven) {
  testing_support::TempDir dir;
  auto cert = testing_support::make_test_certificate(dir.path());
  LoopbackHttp s(cert);
  s.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("tls", "text/plain"); });
  s.start();
  auto http = net::curl_http();

  auto untrusted = http->send(get(s.url("/")));
  EXPECT_FALSE(untrusted);

  auto r = get(s.url("/"));
  r.ca_file = cert.cert;
  auto trusted = http->send(r);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->body, "tls");

  // The certificate names 127.0.0.1 and localhost, not this address.
  r.url = "https://127.0.0.2:" + std::to_string(s.port()) + "/";
  EXPECT_FALSE(http->send(r));
}

TEST(DisplayUrl, ShowsNeitherCredentialsNorQuery) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://user:secret@api.example.com/v1/chat?key=abc#frag", "https://api.example.com/v1/chat"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"not a url", "(invalid address)"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::display_url(c.in), c.out) << c.in;
}

}  // namespace
