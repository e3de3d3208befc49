/*
 * Runs the catalog and songbook commands against an HTTP server on loopback and a temporary data
 * folder, then compares the reply, the files under media and the log. The fixture starts the
 * server first and then writes its address to services.json, where the catalog code looks it up. A
 * test sets the page total, the reply body or the delay before it calls a command, because the
 * handler reads these plain fields on a server thread while a request runs. The last test needs
 * none of this and checks an address rule directly.
 */
#include "songs/catalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "net/http.hpp"
#include "support/log_fixture.hpp"
#include "support/loopback_http.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;

namespace {

struct Catalog : testing_support::LogFixture {
  testing_support::FakeApp app;
  // Built from app, so app has to stay declared above it.
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(songs::register_commands);
  testing_support::LoopbackHttp server;
  std::atomic<int> requests{0};
  // Held by the handler while it records a page; the tests read pages after the call has returned.
  std::mutex m;
  std::vector<std::string> pages;
  // Sent as X-WP-TotalPages with each page; when it is empty the header is left out.
  std::string total = "1";
  std::string body = "[]";
  int delay_ms = 0;
  // Set before the handler sleeps, so a test can tell that a request is in progress and not yet
  // answered.
  std::atomic<bool> arrived{false};

  void SetUp() override {
    LogFixture::SetUp();
    ctx.services.http = net::curl_http();
    server.server().Get("/three/wp-json/wp/v2/station", [this](const httplib::Request& req, httplib::Response& res) {
      requests++;
      arrived = true;
      {
        std::lock_guard g(m);
        pages.push_back(req.get_param_value("page"));
        EXPECT_EQ(req.get_param_value("per_page"), "100");
        EXPECT_EQ(req.get_param_value("_fields"), "id,title,link,content,meta.stream,meta.duration");
        EXPECT_EQ(req.get_header_value("User-Agent"), songs::kUserAgent);
        EXPECT_EQ(req.get_header_value("Accept"), songs::kAccept);
      }
      if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      if (!total.empty()) res.set_header("X-WP-TotalPages", total);
      res.set_content(body, "application/json");
    });
    server.start();
    catalog_at(server.url("/three/wp-json/wp/v2/station"));
  }
  // Writes a services.json with this one key, so a certificate setting written earlier is gone
  // afterwards.
  void catalog_at(const std::string& rest) { put(app.data / "services.json", Json{{"song_catalog_url", rest}}.dump()); }
  fs::path media() const { return app.data / "media"; }
  // With refresh true the server is asked even if a cache exists; with false a cache that parses
  // is returned as it is.
  Result<Json> catalog(bool refresh) { return call(ctx, table, "veyra_catalog", {{"refresh", refresh}}); }
};

}  // namespace

TEST_F(Catalog, RequestsThePagesTheTotalAnnounces) {
  // The total is text from the server, so the odd forms matter: "80" is cut to 50 pages, "+2"
  // counts as 2, and a missing header, "x2" and "0" all fall back to one page.
  const std::vector<std::pair<std::string, int>> cases = {{"3", 3},  {"", 1},   {"80", 50},
                                                          {"+2", 2}, {"x2", 1}, {"0", 1}};
  for (const auto& [announced, expected] : cases) {
    total = announced;
    pages.clear();
    ASSERT_TRUE(catalog(true)) << announced;
    // Comparing the page numbers themselves, not just how many there were, also proves that they
    // are asked for in order, from 1, without repeats.
    std::vector<std::string> want;
    for (int i = 1; i <= expected; i++) want.push_back(std::to_string(i));
    EXPECT_EQ(pages, want) << "X-WP-TotalPages " << announced;
  }
}

TEST_F(Catalog, KeepsRowsWithATrackAndWritesThemInKeyOrder) {
  // Two rows have a usable track: 7 and the last one. Row 8 has an empty stream, 9 has none, 10
  // has a number in its place, 11 has no meta at all, and one element is not an object.
  body = R"([
    {"id": 7, "title": {"rendered": "Grace &#8211; <b>x</b>"}, "link": "https://c/7",
     "content": {"rendered": "<p>Verse 1<br><img src=x onerror=alert(1)></p>"},
     "meta": {"stream": "https://t/7.mp3", "duration": 183500}},
    {"id": 8, "meta": {"stream": "", "duration": 1}},
    {"id": 9, "meta": {"duration": 1}},
    {"id": 10, "meta": {"stream": 5}},
    {"id": 11},
    "not a row",
    {"meta": {"stream": "https://t/x", "duration": "183500"}}
  ])";
  auto r = catalog(true);
  ASSERT_TRUE(r) << r.error();
  // The duration is sent in milliseconds and kept in seconds, so 183500 becomes 183.5, while the
  // same digits as text become null. Missing fields are null too and do not drop the row. Entities
  // and markup pass through unchanged, so whoever displays title or lyrics_html must treat them as
  // raw HTML.
  const std::string expected =
      R"([{"duration_s":183.5,"id":7,"link":"https://c/7","lyrics_html":"<p>Verse 1<br><img src=x onerror=alert(1)></p>",)"
      R"("title":"Grace &#8211; <b>x</b>","url":"https://t/7.mp3"},)"
      R"({"duration_s":null,"id":null,"link":null,"lyrics_html":null,"title":null,"url":"https://t/x"}])";
  EXPECT_EQ(slurp(media() / "veyra.json"), expected);
  EXPECT_EQ(r->dump(), expected);
  // The temporary name must be gone once the catalog is written.
  EXPECT_FALSE(fs::exists(media() / "veyra.part"));
}

TEST_F(Catalog, ServesTheCacheWithoutARequest) {
  // The cached document is returned whatever its shape: an object here, though a fetch writes an
  // array.
  put(media() / "veyra.json", R"({"an": "object, not an array"})");
  auto r = catalog(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({"an": "object, not an array"})"));
  EXPECT_EQ(requests, 0);

  // Text that does not parse counts as no cache, so the call goes to the server even with refresh
  // false and stores the default body "[]".
  put(media() / "veyra.json", "{broken");
  ASSERT_TRUE(catalog(false));
  EXPECT_EQ(requests, 1);  // an unreadable cache is fetched again
  EXPECT_EQ(slurp(media() / "veyra.json"), "[]");
}

TEST_F(Catalog, FailuresLeaveTheCacheAsItWas) {
  put(media() / "veyra.json", "[1]");
  // The server answers here but its reply is not JSON, so the error must not claim that it could
  // not be reached.
  body = "not json";
  auto bad = catalog(true);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().starts_with("Could not reach")) << bad.error();

  // The inner block starts a server only to learn an address and then destroys it, which leaves a
  // port where nothing answers.
  std::string rest;
  {
    testing_support::LoopbackHttp gone;
    gone.start();
    rest = gone.url("/three/wp-json/wp/v2/station");
  }
  catalog_at(rest);
  auto down = catalog(true);
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Could not reach VeyraMusic: ")) << down.error();
  // Still the text put there at the start: neither the bad reply nor the failed connection
  // replaced it.
  EXPECT_EQ(slurp(media() / "veyra.json"), "[1]");
}

TEST_F(Catalog, AnErrorStatusIsAFailure) {
  // A reply with an error status counts as not reached, and the message carries the status.
  server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  catalog_at(server.url("/missing"));
  auto r = catalog(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not reach VeyraMusic: HTTP status 404");
}

// The program reaches the catalog where the data folder's "services.json" says, checked against
// its `media_ca_file`: here a catalog of two pages over https on loopback.
TEST_F(Catalog, TheServicesFileNamesTheAddressAndItsCertificate) {
  // The certificate is made in tmp.path(), where cert.pem is picked up further down.
  testing_support::LoopbackHttp tls(testing_support::make_test_certificate(tmp.path()));
  std::vector<std::string> asked;
  tls.server().Get("/songs", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string page = req.get_param_value("page");
    asked.push_back(page);
    res.set_header("X-WP-TotalPages", "2");
    // The page number becomes the row's id and part of its track address, so each row shows which
    // page it came from.
    res.set_content(R"([{"id": )" + page + R"(, "meta": {"stream": "https://t/)" + page + R"(.mp3"}}])",
                    "application/json");
  });
  tls.start();
  const Json settings = {{"song_catalog_url", tls.url("/songs")}};
  put(app.data / "services.json", settings.dump());
  // The settings name no certificate file yet, so the connection fails before a request gets to
  // the handler and asked stays empty.
  auto untrusted = catalog(true);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("Could not reach VeyraMusic: ")) << untrusted.error();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(requests, 0);

  Json with_ca = settings;
  // The same address succeeds once the certificate is named. Nothing is restarted in between, so
  // the settings have to be read again for each call.
  with_ca["media_ca_file"] = (tmp.path() / "cert.pem").string();
  put(app.data / "services.json", with_ca.dump());
  auto r = catalog(true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(r->size(), 2u);
  // Rows are joined in page order: page 1 first, then page 2.
  EXPECT_EQ((*r)[0]["url"], "https://t/1.mp3");
  EXPECT_EQ((*r)[1]["url"], "https://t/2.mp3");
  EXPECT_EQ(Json::parse(slurp(media() / "veyra.json")), *r);
  EXPECT_EQ(requests, 0);  // the address the file named before was not used
}

// The second refresh has to join the one under way and share its result, not send a request of its
// own.
TEST_F(Catalog, TwoRefreshesAtOnceFetchOnce) {
  body = R"([{"id": 1, "meta": {"stream": "https://t/1"}}])";
  // Keeps the first request open long enough for the second thread to call in the meantime.
  delay_ms = 400;
  Result<Json> first = err("not run"), second = err("not run");
  std::thread a([&] { first = songs::veyra_catalog(app, *ctx.services.http, true); });
  while (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Started after the handler has seen the first request; without that wait the two calls might
  // not overlap and the test would prove nothing.
  std::thread b([&] { second = songs::veyra_catalog(app, *ctx.services.http, true); });
  a.join();
  b.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(requests, 1);
}

TEST_F(Catalog, Songbook) {
  // Having no songbook yet is not an error: the answer is an empty text.
  auto empty = call(ctx, table, "load_songbook", Json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  // The odd spacing, key order and final newline are deliberate: import has to store and return
  // the text as given, and a parse and dump would change it.
  const std::string good =
      "{ \"songs\" : [ {\"title\":\"A\"} ],\n  \"format\": \"orvane-songbook\", \"name\": \"B\" }\n";
  // Each text breaks one condition: a trailing space in the format, songs that is not an array, no
  // format, a document that is not an object, and text that is not JSON.
  for (const std::string bad : {R"({"format":"orvane-songbook ","songs":[]})",
                                R"({"format":"orvane-songbook","songs":{}})", R"({"songs":[]})", "[1]", "nope"}) {
    put(tmp.path() / "bad.json", bad);
    EXPECT_EQ(call(ctx, table, "import_songbook", {{"path", (tmp.path() / "bad.json").string()}}).error(),
              "This is not a songbook file.")
        << bad;
  }
  // None of the refused imports may have created the stored songbook.
  EXPECT_FALSE(fs::exists(media() / "songbook.json"));
  EXPECT_FALSE(call(ctx, table, "import_songbook", {{"path", (tmp.path() / "none.json").string()}}));

  put(tmp.path() / "book.json", good);
  auto r = call(ctx, table, "import_songbook", {{"path", (tmp.path() / "book.json").string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, good);
  EXPECT_EQ(slurp(media() / "songbook.json"), good);
  EXPECT_EQ(*call(ctx, table, "load_songbook", Json::object()), good);
}

// A stored songbook that does not read answers "" as before, but is kept aside (never written
// over by the next import) and named in the log.
TEST_F(Catalog, DamagedSongbookIsSetAside) {
  const std::string good = R"({"format":"orvane-songbook","songs":[]})";
  // The why text is looked for in the log, so the first case is told apart from the other two,
  // which share a reason.
  struct Case {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {{"not UTF-8", "{\"format\":\"orvane-songbook\",\"songs\":[\"\xff\"]}", "valid UTF-8"},
               {"cut short", R"({"format":"orvane-songbook","so)", "not a songbook"},
               {"another document", R"({"songs":[]})", "not a songbook"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(media());
    put(media() / "songbook.json", c.text);
    auto r = call(ctx, table, "load_songbook", Json::object());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "");
    // Files set aside in earlier rounds stay, so the name moves on: songbook.json.bad, then
    // songbook.json.bad.2, then songbook.json.bad.3.
    const std::string aside = ++n == 1 ? "songbook.json.bad" : "songbook.json.bad." + std::to_string(n);
    EXPECT_EQ(slurp(media() / aside), c.text);
    EXPECT_FALSE(fs::exists(media() / "songbook.json"));
    const std::string log = slurp(file());
    EXPECT_NE(log.find("ERROR The songbook could not be read ("), std::string::npos) << log;
    EXPECT_NE(log.find("kept as " + aside + " and no songbook is open."), std::string::npos) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;

    // Importing right after the damage shows that the new book goes to songbook.json and leaves
    // the copy set aside alone.
    put(tmp.path() / "book.json", good);
    ASSERT_TRUE(call(ctx, table, "import_songbook", {{"path", (tmp.path() / "book.json").string()}}));
    EXPECT_EQ(slurp(media() / aside), c.text) << "the import wrote a new file";
    EXPECT_EQ(*call(ctx, table, "load_songbook", Json::object()), good);
    // Removes the imported book, so just the copies set aside carry over to the next round.
    fs::remove(media() / "songbook.json");
  }
  EXPECT_FALSE(fs::exists(media() / "songbook.json.part"));
}

TEST_F(Catalog, SongbookImportIsCapped) {
  // Valid JSON a byte over the cap: refused without reading it all.
  std::string big = R"({"format":"orvane-songbook","songs":[],"pad":")";
  // With a prefix of P bytes this adds kMaxSongbook - P - 1 letters, which makes kMaxSongbook - 1
  // in all; the closing quote and brace then bring it to one byte over the cap.
  big += std::string(songs::kMaxSongbook - big.size() - 1, 'x');
  big += "\"}";
  ASSERT_EQ(big.size(), songs::kMaxSongbook + 1);
  put(tmp.path() / "big.json", big);
  EXPECT_EQ(call(ctx, table, "import_songbook", {{"path", (tmp.path() / "big.json").string()}}).error(),
            "This is not a songbook file.");
  // The third byte from the end is the last x, so the JSON stays valid and the size is now exactly
  // kMaxSongbook, which is still accepted.
  big.erase(big.size() - 3, 1);
  put(tmp.path() / "big.json", big);
  EXPECT_TRUE(call(ctx, table, "import_songbook", {{"path", (tmp.path() / "big.json").string()}}));
}

TEST(Addresses, DerivedAddressesStayOffPrivateHosts) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"https://a.example/x", "https://b.example/y", true},
      {"https://a.example/x", "http://b.example/y", false},  // no step down from https
      {"http://a.example/x", "https://b.example/y", true},
      {"https://a.example/x", "https://127.0.0.1/y", false},
      {"https://a.example/x", "https://localhost:8080/y", false},
      {"https://a.example/x", "https://download.localhost/y", false},
      {"https://a.example/x", "https://10.1.2.3/y", false},
      {"https://a.example/x", "https://172.20.0.1/y", false},
      {"https://a.example/x", "https://172.32.0.1/y", true},
      {"https://a.example/x", "https://192.168.1.1/y", false},
      {"https://a.example/x", "https://169.254.169.254/latest", false},
      {"https://a.example/x", "https://user@127.0.0.1/y", false},
      {"https://a.example/x", "https://2130706433/y", false},
      {"https://a.example/x", "https://[::1]/y", false},
      {"https://a.example/x", "https://[fd00::1]/y", false},
      {"https://a.example/x", "https://[2001:db8::1]/y", true},
      {"https://a.example/x", "file:///etc/passwd", false},
      {"http://127.0.0.1:5/x", "http://127.0.0.1:5/y", true},  // the host it was given
      {"http://127.0.0.1:5/x", "http://127.0.0.2:5/y", false},
  };
  for (const auto& [given, next, ok] : cases)
    EXPECT_EQ(songs::derived_allowed(given, next), ok) << given << " → " << next;
}
