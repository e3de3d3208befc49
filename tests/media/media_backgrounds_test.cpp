/*
 * Tests the user's own backgrounds, imported from local files, and stock backgrounds fetched over
 * https. The own ones go through the command table: files are copied into the "backgrounds" folder
 * under the data directory and listed in user.json there, so the tests compare answers, list and
 * folder. The stock ones call fetch_background directly against a loopback server, which
 * services.json must name before the first fetch. In both halves a refused or failed transfer must
 * leave neither a finished nor a partial file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "fake_tool.hpp"
#include "media/backgrounds.hpp"
#include "media/store.hpp"
#include "media/tool.hpp"
#include "net/http.hpp"
#include "support/file_size_limit.hpp"
#include "support/log_fixture.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::call;
using testing_support::put;
using testing_support::slurp;
namespace bg = media::backgrounds;

namespace {

// Runs the commands on a fresh data directory. The context refers to app, so app has to be
// declared before it.
struct Own : testing_support::LogFixture {
  testing_support::FakeApp app;
  Context ctx{app};
  app::commands::Table table = testing_support::table_of(bg::register_commands);
  fs::path folder() const { return app.data / "backgrounds"; }
  Result<Json> import(const std::vector<std::string>& paths) {
    return call(ctx, table, "import_user_backgrounds", {{"paths", paths}});
  }
  // Sources lie outside the backgrounds folder, so a file found there is a copy made by the
  // import. The default content is no real picture, as the tests choose the kind by extension
  // alone.
  fs::path src(const std::string& name, const std::string& data = "px") {
    fs::path p = tmp.path() / "src" / name;
    put(p, data);
    return p;
  }
};

}  // namespace

// The id is the first number in hex followed by the list length in at least four hex digits. 65535
// gives "ffff", and 65536 grows to the five digits "10000" instead of wrapping round to a suffix
// already used.
TEST(OwnBackgroundIds, SuffixIsTheListLength) {
  EXPECT_EQ(bg::own_id(0x18c2, 0), "18c20000");
  EXPECT_EQ(bg::own_id(0x18c2, 1), "18c20001");
  EXPECT_EQ(bg::own_id(0x18c2, 3), "18c20003");
  EXPECT_EQ(bg::own_id(0x18c2, 65535), "18c2ffff");
  EXPECT_EQ(bg::own_id(0x18c2, 65536), "18c210000");
  EXPECT_EQ(bg::own_id(0, 0), "00000");
}

TEST_F(Own, ImportListAndDelete) {
  auto r = import({src("Photo.JPG", "jpeg").string(), src("clip.webm").string()});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  const Json& a = (*r)[0];
  const std::string id = a["id"];
  EXPECT_TRUE(id.ends_with("0000")) << id;
  EXPECT_TRUE((*r)[1]["id"].get<std::string>().ends_with("0001"));
  EXPECT_EQ(a["kind"], "image");
  EXPECT_EQ(a["title"], "Photo");
  // The stored name takes the extension in lower case, so "Photo.JPG" ends in ".jpg", while the
  // title keeps the case of the name.
  EXPECT_EQ(a["file"], "user-" + id + ".jpg");
  EXPECT_EQ(a["path"], (folder() / ("user-" + id + ".jpg")).string());
  EXPECT_EQ(slurp(folder() / a["file"].get<std::string>()), "jpeg");
  EXPECT_EQ((*r)[1]["kind"], "video");
  // Both searches stop at the same place when the first path in the file is an empty string: the
  // full path is worked out for the answer and not stored.
  EXPECT_EQ(slurp(folder() / "user.json").find("\"path\": \"\""), slurp(folder() / "user.json").find("\"path\""));

  // Three kinds of entry: "a" has its file and the user- prefix, "b" has no file on disk, and "c"
  // has a file without the prefix.
  put(folder() / "user.json", bg::write_list({{"a", "image", "A", "user-a.jpg", ""},
                                              {"b", "image", "B", "user-b.jpg", ""},
                                              {"c", "image", "C", "c.jpg", ""}}));
  put(folder() / "user-a.jpg", "a");
  put(folder() / "c.jpg", "c");
  auto more = import({src("x.png").string(), src("y.gif").string()});
  ASSERT_TRUE(more.ok());
  ASSERT_EQ(more->size(), 4u) << "b's file is gone: left out, still listed";
  // The new ids count the entries in the list, not those shown: three were stored, "b" included,
  // so the suffixes are 0003 and 0004 although the new items stand third and fourth in an answer
  // of four.
  EXPECT_TRUE((*more)[2]["id"].get<std::string>().ends_with("0003"));
  EXPECT_TRUE((*more)[3]["id"].get<std::string>().ends_with("0004"));
  EXPECT_EQ(bg::load(folder()).items.size(), 5u);

  ASSERT_TRUE(call(ctx, table, "delete_user_background", {{"id", "c"}}).ok());
  EXPECT_TRUE(fs::exists(folder() / "c.jpg")) << "only files named user-... are removed";
  ASSERT_TRUE(call(ctx, table, "delete_user_background", {{"id", "a"}}).ok());
  EXPECT_FALSE(fs::exists(folder() / "user-a.jpg"));
  // An unknown id is no error and must leave the list file byte for byte as it was. Three entries
  // remain, but "b" has no file, so the answer holds two.
  const std::string before = slurp(folder() / "user.json");
  auto same = call(ctx, table, "delete_user_background", {{"id", "nobody"}});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(slurp(folder() / "user.json"), before);
  EXPECT_EQ(same->size(), 2u);
}

TEST_F(Own, SkipsWhatIsNoBackground) {
  // A folder and a named pipe carry a good extension here, so the name alone cannot admit them.
  // Opening a pipe without a writer would block the import.
  fs::create_directories(tmp.path() / "src" / "folder.mp4");
  ::mkfifo((tmp.path() / "src" / "pipe.mp4").c_str(), 0600);
  // The name ".jpg" is a stem with no extension to the filesystem library, so it is skipped like
  // "noext". Skipped paths make no error: the import succeeds with an empty list.
  auto r =
      import({src("noext").string(), src("notes.txt").string(), (tmp.path() / "src" / "folder.mp4").string(),
              (tmp.path() / "src" / "pipe.mp4").string(), (tmp.path() / "missing.jpg").string(), src(".jpg").string()});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::array());
}

TEST_F(Own, OneGibIsTheLimit) {
  // Sparse files: the size is what counts, not the blocks on disk.
  const fs::path exact = tmp.path() / "exact.mp4", over = tmp.path() / "over.mp4";
  // The files have to exist first, because resize_file only changes the size of an existing one.
  std::ofstream(exact).close();
  std::ofstream(over).close();
  fs::resize_file(exact, bg::kMaxOwn);
  fs::resize_file(over, bg::kMaxOwn + 1);
  // The file that is one byte too large comes first, which shows that skipping it does not stop
  // the import of the next. A file of exactly the limit is accepted.
  auto r = import({over.string(), exact.string()});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(fs::file_size((*r)[0]["path"].get<std::string>()), bg::kMaxOwn);
  EXPECT_EQ((*r)[0]["title"], "exact");
  for (const auto& e : fs::directory_iterator(folder())) EXPECT_FALSE(e.path().string().ends_with(".part"));
}

// A disk that fills during the copy: the import fails and leaves nothing unfinished behind.
TEST_F(Own, AFullDiskLeavesNoUnfinishedCopy) {
  const fs::path big = src("Window.jpg", std::string(300000, 'j'));
  fs::create_directories(folder());
  // The limit of 100000 bytes holds only inside the lambda, so the copy of 300000 bytes breaks off
  // midway while the checks afterwards can write freely.
  auto r = [&] {
    testing_support::FileSizeLimit full(100000);
    return import({big.string()});
  }();
  ASSERT_FALSE(r.ok());
  // Error 27 is "File too large" on Linux, which is what a write past the process's file size
  // limit returns.
  EXPECT_NE(r.error().find("os error 27"), std::string::npos) << r.error();
  for (const auto& e : fs::directory_iterator(folder())) ADD_FAILURE() << "left: " << e.path();
}

TEST_F(Own, AnUnreadableListIsKeptAside) {
  // The second entry has no title, and that one gap makes the whole list unreadable; the good
  // first entry is not picked out.
  const std::string bad =
      R"([{"id":"a","kind":"image","title":"A","file":"user-a.jpg"},{"id":"b","kind":"image","file":"user-b.jpg"}])";
  put(folder() / "user.json", bad);
  auto r = call(ctx, table, "list_user_backgrounds", Json::object());
  // The first call reports the problem and moves the list aside, so the second finds no list and
  // answers with an empty one. A later import starts a new list and must not overwrite the copy
  // kept aside.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("user.json.bad"), std::string::npos) << r.error();
  EXPECT_EQ(slurp(folder() / "user.json.bad"), bad);
  EXPECT_EQ(*call(ctx, table, "list_user_backgrounds", Json::object()), Json::array());
  ASSERT_TRUE(import({src("p.jpg").string()}).ok());
  EXPECT_EQ(slurp(folder() / "user.json.bad"), bad);
}

TEST(StockSource, AddressAndIdTests) {
  struct Case {
    const char* url;
    bool ok;
  } urls[] = {{"https://images.pexels.com/photos/1/a.jpg", true},
              {"https://videos.pexels.com/v/1.mp4", true},
              {"https://images.pexels.com/", true},
              {"https://images.pexels.com", false},
              {"http://images.pexels.com/a.jpg", false},
              {"https://images.pexels.com.evil.test/a.jpg", false},
              {"https://IMAGES.pexels.com/a.jpg", false},
              {"https://evil.test/https://images.pexels.com/", false},
              {"", false}};
  // The scheme and host must match exactly, in lower case, and be followed by a slash. The slash
  // is what tells the real host from a longer name that merely begins with it.
  for (const auto& c : urls) EXPECT_EQ(bg::source_ok(c.url), c.ok) << c.url;
  // The id becomes a file name, so only ASCII letters, digits, "-" and "_" pass; dots and slashes
  // could lead out of the folder.
  for (const char* ok : {"abc", "A-b_9", "1"}) EXPECT_TRUE(bg::stock_id_ok(ok)) << ok;
  for (const char* bad : {"", "a.b", "..", "a/b", "é", "a b"}) EXPECT_FALSE(bg::stock_id_ok(bad)) << bad;

  testing_support::FakeApp app;
  Context ctx{app};
  // Both the id and the address are bad here, and the address is the one reported, so it is
  // checked first.
  EXPECT_EQ(bg::fetch_background(ctx, "a.b", "http://images.pexels.com/x", false).error(),
            "not an allowed background source");
  EXPECT_EQ(bg::fetch_background(ctx, "a.b", "https://images.pexels.com/x", false).error(), "bad background id");
  EXPECT_EQ(bg::fetch_background(ctx, "", "https://images.pexels.com/x", false).error(), "bad background id");
}

namespace {

// Stock hosts on loopback over https: the picture host is 127.0.0.1:PORT, the video host
// localhost:PORT (the test certificate names both), so a redirect between them stays allowed.
struct Stock : testing_support::LogFixture {
  testing_support::TempDir certs;
  // Built from the folder above it and used by the server below it, so these three members must
  // keep their order.
  testing_support::TestCertificate cert = testing_support::make_test_certificate(certs.path());
  testing_support::LoopbackHttp server{cert};
  testing_support::FakeApp app;
  // The context needs its own Fetches, the record of running fetches through which two calls for
  // one file find each other.
  Context ctx{app, app::AreaState::with(std::make_shared<bg::Fetches>())};
  std::atomic<int> hits{0};
  std::string picture_host, other_host;

  void SetUp() override {
    LogFixture::SetUp();
    auto& s = server.server();
    s.Get("/pic.jpg", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      // The pause keeps the first fetch running long enough for a second one of the same id to
      // overlap it.
      std::this_thread::sleep_for(200ms);
      res.set_content("JPEG", "image/jpeg");
    });
    s.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("<html></html>", "text/html; charset=utf-8");
    });
    s.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
      // One byte over the limit unless "exact" is given. This route and the redirect do not raise
      // the hit counter, which the refusal test relies on.
      const std::size_t n = bg::kMaxStock + (req.has_param("exact") ? 0 : 1);
      if (req.has_param("length")) {
        res.set_content(std::string(n, 'v'), "video/mp4");
        return;
      }
      // Chunked: no length announced, the limit is met while streaming.
      res.set_chunked_content_provider("video/mp4", [n](std::size_t offset, httplib::DataSink& sink) {
        // Pieces of at most 1 MiB: a body of 60 MiB and one byte goes out as sixty full pieces and
        // a last one of a single byte, after which done() ends the stream.
        const std::string chunk(std::min<std::size_t>(1 << 20, n - offset), 'v');
        sink.write(chunk.data(), chunk.size());
        if (offset + chunk.size() >= n) sink.done();
        return true;
      });
    });
    s.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("u"));
    });
    server.start();
    picture_host = "127.0.0.1:" + std::to_string(server.port());
    other_host = "localhost:" + std::to_string(server.port());
    // Must be written before the first fetch. The video host is set to a name that is not this
    // server, so localhost with this port is no allowed host, and the CA file lets the client
    // accept the test certificate.
    put(app.data / "services.json", Json{{"stock_picture_host", picture_host},
                                         {"stock_video_host", "videos.invalid"},
                                         {"media_ca_file", cert.cert.string()}}
                                        .dump());
    ctx.services.http = net::curl_http();
  }
  fs::path folder() const { return app.data / "backgrounds"; }
  std::string url(const std::string& path) const { return "https://" + picture_host + path; }
  void expect_nothing_left(const std::string& id) {
    for (const char* ext : {".jpg", ".mp4", ".part"}) EXPECT_FALSE(fs::exists(folder() / (id + ext))) << id << ext;
  }
};

}  // namespace

TEST_F(Stock, FetchesOnceThenAnswersTheStoredFile) {
  auto r = bg::fetch_background(ctx, "p1", url("/pic.jpg"), false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (folder() / "p1.jpg").string());
  EXPECT_EQ(slurp(folder() / "p1.jpg"), "JPEG");
  EXPECT_FALSE(fs::exists(folder() / "p1.part"));
  // This address has no route and would answer 404, so success shows that the stored file was
  // returned without a request.
  auto again = bg::fetch_background(ctx, "p1", url("/nothing-there"), false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(hits.load(), 1) << "a stored background makes no request";
  auto as_video = bg::fetch_background(ctx, "p2", url("/pic.jpg"), true);
  ASSERT_TRUE(as_video.ok()) << as_video.error();
  EXPECT_EQ(*as_video, (folder() / "p2.mp4").string()) << "the flag alone names the extension";
}

TEST_F(Stock, TwoFetchesOfOneIdShareNothing) {
  // Another context's fetches (another test's) hold nothing here, even of the same file.
  bg::Fetches elsewhere;
  // Claims the same path in a separate record. If claims were shared between contexts, the two
  // fetches below would wait for this one.
  elsewhere.hold(folder() / "same.jpg");
  auto a = std::async(std::launch::async, [&] { return bg::fetch_background(ctx, "same", url("/pic.jpg"), false); });
  auto b = std::async(std::launch::async, [&] { return bg::fetch_background(ctx, "same", url("/pic.jpg"), false); });
  // The waits are bounded so that a blocked fetch shows up as a failure. The claim is then
  // released before get(), which would otherwise hang on it.
  const bool ended = a.wait_for(30s) == std::future_status::ready && b.wait_for(30s) == std::future_status::ready;
  elsewhere.let_go(folder() / "same.jpg");
  EXPECT_TRUE(ended) << "a fetch waited for another context's";
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  EXPECT_EQ(*ra, *rb);
  // One request serves both calls: the one that comes second waits for the first and then finds
  // the stored file.
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(slurp(folder() / "same.jpg"), "JPEG");
}

TEST_F(Stock, RefusalsLeaveNoFile) {
  struct Case {
    const char* id;
    std::string url;
    std::string error_part;
  } cases[] = {
      {"html", url("/page"), "did not answer with a picture or a video (text/html"},
      {"big", url("/big"), "larger than 60 MiB"},
      {"announced", url("/big?length=1"), "larger than 60 MiB"},
      {"missing", url("/nothing"), "HTTP status 404"},
      {"down", url("/to?u=http://" + picture_host + "/pic.jpg"), "was refused"},
      {"away", url("/to?u=https://" + other_host + "/pic.jpg"), "was refused"},
  };
  // The last two cases redirect, one down to plain http and one to a host that is not listed, and
  // both must be stopped before the target is asked. The single hit counted afterwards comes from
  // the "/page" case.
  for (const auto& c : cases) {
    auto r = bg::fetch_background(ctx, c.id, c.url, true);
    ASSERT_FALSE(r.ok()) << c.id;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.id << ": " << r.error();
    expect_nothing_left(c.id);
  }
  EXPECT_EQ(hits.load(), 1) << "the refused redirects fetched nothing";
}

TEST_F(Stock, ExactlyTheLimitIsStoredAndAnAllowedRedirectIsFollowed) {
  auto r = bg::fetch_background(ctx, "exact", url("/big?exact=1"), true);
  ASSERT_TRUE(r.ok()) << r.error();
  // The limit itself is still allowed; only a byte more is refused.
  EXPECT_EQ(fs::file_size(folder() / "exact.mp4"), bg::kMaxStock);
  // The target stays on https and on the configured picture host, so this redirect is followed,
  // unlike those in the refusal test.
  auto hop = bg::fetch_background(ctx, "hop", url("/to?u=https://" + picture_host + "/pic.jpg"), false);
  ASSERT_TRUE(hop.ok()) << hop.error();
  EXPECT_EQ(slurp(folder() / "hop.jpg"), "JPEG");
}
