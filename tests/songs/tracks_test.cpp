/*
 * Queues sound downloads through the fetch_audio command and checks what the track worker leaves
 * behind: events, index entries, files and log lines. A loopback server makes up replies whose
 * size and type are chosen in the address. The command returns before the download has ended, so a
 * test calls songs::wait_for_tracks() before it looks at the results. A few tests skip the fixture
 * and check the extension rule, the link scrape and the request settings directly.
 */
#include "songs/tracks.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "media/store.hpp"
#include "net/http.hpp"
#include "songs/catalog.hpp"
#include "support/file_size_limit.hpp"
#include "support/log_fixture.hpp"
#include "support/loopback_http.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::slurp;

namespace {

// Threads of this process with the given name (the track worker is "tracks").
std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  // Linux keeps one directory per thread here, and its comm file holds the thread's name followed
  // by a newline, which has to go before the comparison.
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    std::string comm = slurp(e.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    n += comm == name;
  }
  return n;
}

struct Tracks : testing_support::LogFixture {
  testing_support::FakeApp app;
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(songs::register_commands);
  testing_support::LoopbackHttp server;
  // Counts requests to /bytes and /chunked.mp3; the other routes do not add to it.
  std::atomic<int> hits{0};

  void SetUp() override {
    LogFixture::SetUp();
    ctx.services.http = net::curl_http();
    auto& s = server.server();
    // /bytes/N?type=T: N bytes served as T; /page/N as a web page; /untyped/N without a type.
    s.Get(R"(/bytes/(\d+)(\.\w+)?)", [this](const httplib::Request& req, httplib::Response& res) {
      hits++;
      // The fallback type does not name a sound format, so the extension then comes from the
      // address or from the mp3 default.
      const std::string type = req.has_param("type") ? req.get_param_value("type") : "application/octet-stream";
      res.set_content(std::string(std::stoul(req.matches[1]), 'a'), type);
    });
    s.Get(R"(/page/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'p'), "text/html; charset=utf-8");
    });
    s.Get(R"(/untyped/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The body is set directly because set_content would also set a type.
      res.body = std::string(std::stoul(req.matches[1]), 'u');
      res.headers.erase("Content-Type");
    });
    s.Get("/chunked.mp3", [this](const httplib::Request&, httplib::Response& res) {
      hits++;
      // Sends 30000 bytes in three pieces of 10000. A chunked reply carries no total length, so
      // there is nothing to work out a percentage from.
      res.set_chunked_content_provider("audio/mpeg", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= 30000) {
          sink.done();
          return true;
        }
        const std::string piece(10000, 'c');
        sink.write(piece.data(), piece.size());
        return true;
      });
    });
    // The target is the same server under another host name, which is enough to count as a
    // different host. The port is read when the request comes in, after the server has started.
    s.Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/bytes/20000.mp3");
    });
    s.Get("/to-same-host",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/bytes/20000.ogg"); });
    server.start();
  }
  // The worker may still be using app and the server, so it has to finish before the fixture is
  // taken down.
  void TearDown() override {
    songs::wait_for_tracks();
    LogFixture::TearDown();
  }
  fs::path media() const { return app.data / "media"; }
  // Success means that the track was queued, not that it was stored. The default title has spaces
  // around it because the command is expected to trim them.
  Result<Json> fetch(const std::string& key, const std::string& url, const std::string& folder = "song-audio",
                     const std::string& title = " Title ") {
    return call(ctx, table, "fetch_audio", {{"key", key}, {"url", url}, {"folder", folder}, {"title", title}});
  }
  // Queues one track and waits for its outcome.
  Json fetch_done(const std::string& url, const std::string& folder = "song-audio") {
    EXPECT_TRUE(fetch(url, url, folder));
    songs::wait_for_tracks();
    auto done = app.events_named("media-done");
    // An EXPECT does not stop the helper, so the return below checks for an empty list again
    // before it calls back(). The last event is the one wanted, since earlier downloads of the
    // same test stay in the list.
    EXPECT_FALSE(done.empty());
    return done.empty() ? Json() : done.back().payload;
  }
  std::vector<media::MediaItem> entries() {
    // The index is shared with the track worker, so it is read under its lock.
    std::lock_guard lock(media::index_lock());
    return media::load(media()).items;
  }
  std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> out;
    // A folder that was never created counts as empty; directory_iterator would throw on it.
    // Unfinished files are listed as well, so an empty result means nothing at all was left.
    if (!fs::exists(media() / folder)) return out;
    for (const auto& e : fs::directory_iterator(media() / folder)) out.push_back(e.path().filename().string());
    return out;
  }
  std::vector<int> percents(const std::string& key) {
    std::vector<int> out;
    for (const auto& e : app.events_named("media-progress"))
      if (e.payload["id"] == key) out.push_back(e.payload["percent"].get<int>());
    return out;
  }
};

}  // namespace

TEST(TrackRules, ExtensionFromTheAddressThenTheMediaType) {
  // A known sound extension in the path wins, even over text/html; the query and fragment are cut
  // off first and the case is lowered. Otherwise the media type decides: video/mp4 gives m4a, text
  // types give nothing and other types fall back to mp3. The ending .mp4 is not taken from the
  // address, so a.mp4 becomes mp3 or m4a depending on the type.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"https://t/x/song.FLAC?q=1.mp3", "text/html", "flac"},
      {"https://t/song.opus#t=1.wav", "", "opus"},
      {"https://t/track", "audio/mpeg", "mp3"},
      {"https://t/track", "video/mp4", "m4a"},
      {"https://t/a.mp4", "application/octet-stream", "mp3"},
      {"https://t/a.mp4", "video/mp4", "m4a"},
      {"https://t/track", "audio/x-m4a", "m4a"},
      {"https://t/track", "text/html", std::nullopt},
      {"https://t/track", "text/plain", std::nullopt},
      {"https://t/track", "Text/html", "mp3"},  // compared as sent
  };
  for (const auto& [url, type, ext] : cases) EXPECT_EQ(songs::extension_for(url, type), ext) << url << " " << type;
}

TEST(TrackRules, TheFileSharingPageScrape) {
  EXPECT_EQ(songs::sharing_link("<a href=\"https://other\">x</a>").error(),
            "MediaFire did not offer the file (it may have been removed).");
  EXPECT_EQ(songs::sharing_link("<a href=\"https://download1.host/f.mp3").error(), "MediaFire page not understood");
  // The first matching link wins, past one that does not match. Entities are decoded once, so
  // &amp;amp; ends as &amp; and not as a bare ampersand.
  auto link = songs::sharing_link(
      "<a href=\"https://no\"></a><a class=b href=\"https://download9.host/a/f.mp3?x=1&amp;y=2&amp;amp;\">"
      "<a href=\"https://download2.host/second\">");
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, "https://download9.host/a/f.mp3?x=1&y=2&amp;");
}

TEST_F(Tracks, RefusedRequestsStartNothing) {
  // The scheme is compared as written, so HTTPS in capitals is refused too.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"ftp://h/a.mp3", "song-audio", "not a web address"},
      {"HTTPS://h/a.mp3", "song-audio", "not a web address"},
      {"https://h/a.mp3", "songs", "unknown folder"},
      {"https://h/a.mp3", "", "unknown folder"},
  };
  for (const auto& [url, folder, error] : cases) EXPECT_EQ(fetch("k", url, folder).error(), error) << url;
  songs::wait_for_tracks();
  // The refusal is the command's own reply; no media-done event follows for a track that was never
  // queued.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(Tracks, StoresTheTrackAndItsEntry) {
  // The ending .FLAC has to win over the audio/mpeg type, in lower case. 10000 bytes is the
  // smallest size accepted, as the 9999 bytes in the next test fail.
  const std::string url = server.url("/bytes/10000.FLAC?type=audio/mpeg");
  ASSERT_TRUE(fetch("key-1", url, "general-video", "  Amazing grace  "));
  songs::wait_for_tracks();
  auto done = app.events_named("media-done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].payload.dump(), R"({"error":null,"id":"key-1","ok":true})");
  auto items = entries();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, "video");  // a track kept in a video folder is a video entry
  EXPECT_EQ(items[0].title, "Amazing grace");
  EXPECT_EQ(items[0].source_url, url);
  EXPECT_EQ(items[0].file, items[0].id + ".flac");
  EXPECT_EQ(slurp(media() / "general-video" / items[0].file), std::string(10000, 'a'));
  // The finished track is the folder's sole file, so no temporary file stayed beside it.
  EXPECT_EQ(files("general-video"), std::vector<std::string>{items[0].file});
}

TEST_F(Tracks, FailuresEndWithOneDoneAndLeaveNoFile) {
  // Anything under 10000 bytes counts as empty, so the web page cases send 20000 to be refused for
  // their type and not their size. The redirect to another host must fail too, but its wording is
  // left open.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/bytes/9999.mp3", "the download was empty"},
      {"/page/20000", "the link gave a web page, not a sound file"},
      {"/untyped/20000", "the link gave a web page, not a sound file"},  // text/plain when not said
      {"/nothing-here.mp3", "HTTP status 404"},
      {"/to-localhost", ""},
  };
  for (const auto& [path, error] : cases) {
    Json done = fetch_done(server.url(path));
    EXPECT_EQ(done["ok"], false) << path;
    if (!error.empty()) {
      EXPECT_EQ(done["error"], error) << path;
    }
    EXPECT_TRUE(files("song-audio").empty()) << path;
  }
  EXPECT_TRUE(entries().empty());
  // The log has to give both the address and the reason, so that a failed track can be traced from
  // it.
  EXPECT_NE(slurp(file()).find("track download failed (" + server.url("/bytes/9999.mp3") + "): the download was empty"),
            std::string::npos);
}

// A disk that fills during the download: the track fails and nothing unfinished is left of it.
TEST_F(Tracks, AFullDiskLeavesNoUnfinishedTrack) {
  // Made before the limit applies, so the download itself is what fails.
  fs::create_directories(media() / "song-audio");
  Json done;
  {
    // The limit holds inside this block. fetch_done waits for the worker, so the whole download of
    // 400000 bytes runs against a cap of 150000, and the checks afterwards run without it.
    testing_support::FileSizeLimit full(150000);
    done = fetch_done(server.url("/bytes/400000.mp3"));
  }
  EXPECT_EQ(done["ok"], false);
  // On Linux error 27 is EFBIG, which a write past the file size limit gives.
  EXPECT_NE(done["error"].get<std::string>().find("os error 27"), std::string::npos) << done.dump();
  EXPECT_TRUE(files("song-audio").empty()) << files("song-audio").size() << done.dump();
  EXPECT_TRUE(entries().empty());
}

TEST_F(Tracks, ARedirectOnTheSameHostIsFollowed) {
  // The redirect leads to a .ogg address, but the one asked for has no extension and the type is
  // application/octet-stream, so the track is stored as mp3.
  Json done = fetch_done(server.url("/to-same-host"));
  EXPECT_EQ(done["ok"], true) << done.dump();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_TRUE(entries()[0].file.ends_with(".mp3"));  // the address asked for decides, not where it went
}

TEST_F(Tracks, ProgressFollowsWholeReads) {
  ASSERT_TRUE(fetch("p", server.url("/bytes/200000.mp3")));
  ASSERT_TRUE(fetch("c", server.url("/chunked.mp3")));
  songs::wait_for_tracks();
  // The steps match reads of 65536 bytes, rounded down: 65536 of 200000 is 32, 131072 is 65,
  // 196608 is 98, and the short last read makes 100.
  EXPECT_EQ(percents("p"), (std::vector<int>{32, 65, 98, 100}));
  // Without a known length no progress is reported, yet the track still ends well.
  EXPECT_TRUE(percents("c").empty());
  ASSERT_EQ(app.events_named("media-done").size(), 2u);
  for (const auto& e : app.events_named("media-done")) EXPECT_EQ(e.payload["ok"], true) << e.payload.dump();
}

// By the time the second job runs, the first has stored the same address, so it reports success
// without another request. Each key still gets its own media-done event, since a caller waits on
// its key.
TEST_F(Tracks, QueuedDuplicatesDownloadOnce) {
  const std::string url = server.url("/bytes/12000.mp3");
  ASSERT_TRUE(fetch("a", url));
  ASSERT_TRUE(fetch("b", url));
  songs::wait_for_tracks();
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(entries().size(), 1u);
  auto done = app.events_named("media-done");
  ASSERT_EQ(done.size(), 2u);
  for (const auto& e : done) EXPECT_EQ(e.payload["ok"], true);

  // A track whose file is gone is fetched again.
  fs::remove(media() / "song-audio" / entries()[0].file);
  // The index entry is still there, so it must not be enough by itself: the file has to exist as
  // well for the download to be skipped.
  EXPECT_EQ(fetch_done(url)["ok"], true);
  EXPECT_EQ(hits, 2);
}

TEST_F(Tracks, AWholeCatalogRunsOnOneWorker) {
  std::size_t most = 0;
  for (int i = 0; i < 500; i++) {
    // Each size makes a different address, so no track is skipped as a duplicate, and starting at
    // 10000 keeps them all large enough to be stored.
    ASSERT_TRUE(fetch("t" + std::to_string(i), server.url("/bytes/" + std::to_string(10000 + i) + ".mp3")));
    // Sampled after each request: a final value of 1 means that a worker was seen and that no
    // sample found two.
    most = std::max(most, threads_named("tracks"));
  }
  songs::wait_for_tracks();
  EXPECT_EQ(most, 1u) << "track threads while queueing";
  EXPECT_EQ(entries().size(), 500u);
  EXPECT_EQ(app.events_named("media-done").size(), 500u);
  EXPECT_EQ(hits, 500);
}

TEST_F(Tracks, AFileSharingPageIsFetchedOverHttpsAndMayNotPointInward) {
  testing_support::LoopbackHttp tls(testing_support::make_test_certificate(tmp.path()));
  std::atomic<int> pages{0};
  tls.server().Get("/file/abc/song.mp3", [&](const httplib::Request&, httplib::Response& res) {
    pages++;
    res.set_content("<a href=\"https://download.localhost:1/x.mp3?a=1&amp;b=2\">Download</a>", "text/html");
  });
  tls.start();
  // The context's own base settings name the sharing host; the file names the certificate.
  songs::Config c;
  // The port is part of the setting, as it is part of the address that is compared with it.
  c.sharing_host = "127.0.0.1:" + std::to_string(tls.port());
  ctx.areas.put(std::make_shared<songs::Config>(c));
  testing_support::put(app.data / "services.json", Json{{"media_ca_file", (tmp.path() / "cert.pem").string()}}.dump());
  // The server on this port speaks TLS, so a plain http request would not get as far as the
  // handler.
  const std::string page = "http://127.0.0.1:" + std::to_string(tls.port()) + "/file/abc/song.mp3";
  Json done = fetch_done(page);
  EXPECT_EQ(pages, 1);  // reached over https, though given as http
  EXPECT_EQ(done["error"], "the file-sharing page pointed to an address that is not allowed");
}

// A track on an https host is checked against the data folder's `media_ca_file`, as the catalog is.
TEST_F(Tracks, AnHttpsTrackIsCheckedAgainstTheServicesFileCertificate) {
  testing_support::LoopbackHttp tls(testing_support::make_test_certificate(tmp.path()));
  tls.server().Get("/song.mp3", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(20000, 's'), "audio/mpeg");
  });
  tls.start();
  const std::string url = tls.url("/song.mp3");
  // With no certificate file named the connection is refused, and the failed track leaves no
  // entry.
  Json untrusted = fetch_done(url);
  EXPECT_EQ(untrusted["ok"], false);
  EXPECT_TRUE(entries().empty());

  testing_support::put(app.data / "services.json", Json{{"media_ca_file", (tmp.path() / "cert.pem").string()}}.dump());
  // The same address is queued again: an earlier failure must not block it, and the settings file
  // written in between has to be picked up.
  Json trusted = fetch_done(url);
  EXPECT_EQ(trusted["ok"], true) << trusted.dump();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].source_url, url);
}

TEST(TrackRequests, ATrackHasNoOverallTimeLimit) {
  // Keeps the request it was handed and answers with an error, so the settings can be checked
  // without a network.
  struct Recorder : app::Http {
    app::HttpRequest seen;
    Result<app::HttpResponse> send(const app::HttpRequest& r) override {
      seen = r;
      return err("offline");
    }
  } http;
  songs::GetOptions track;
  track.long_transfer = true;
  (void)songs::get(http, "https://t/a.mp3", track);
  // A long track may take any amount of time, so its total limit is 0. The minimum speed takes
  // over, which ends a transfer that stalls.
  EXPECT_EQ(http.seen.total_timeout.count(), 0);
  EXPECT_GT(http.seen.low_speed_bytes, 0);
  (void)songs::get(http, "https://t/catalog");
  // Without long_transfer the whole request has 60 seconds.
  EXPECT_EQ(http.seen.total_timeout, std::chrono::seconds(60));
  EXPECT_EQ(http.seen.headers.at(0).second, songs::kUserAgent);
}
