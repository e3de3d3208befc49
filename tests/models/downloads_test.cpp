// Speech model downloads against a real HTTP server on 127.0.0.1 and the real HTTP client, with
// archives built by the test: what arrives, what is refused, and what is left on disk afterwards.
#include "models/downloads.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "net/http.hpp"
#include "support/loopback_http.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeApp;
using testing_support::LoopbackHttp;

namespace {

// The same name serves three times: as the archive's name before ".tar.bz2", as the folder inside
// it, and as the model's folder on disk. The code has to derive it from "nemotron-160" by itself.
const std::string kFolder = "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-160ms-int8-2026-06-11";

// Entries go into the archive in list order, which matters for links: a symlink has to come before
// the path that leads through it.
struct Entry {
  std::string path;
  std::string content;  // a file's bytes, or a link's target
  enum Kind { File, Dir, Symlink, Hardlink } kind = File;
};

// A tar archive compressed with bzip2, as the release host serves them.
std::string tar_bz2(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_bzip2(a);
  archive_write_set_format_pax_restricted(a);
  // The callback appends to out, so the archive is built in memory. Blocks are compressed as they
  // fill, and out is complete only after the close below.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* data, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    archive_entry_set_perm(en, 0644);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Dir:
        archive_entry_set_filetype(en, AE_IFDIR);
        archive_entry_set_perm(en, 0755);
        break;
      case Entry::Symlink:
        archive_entry_set_filetype(en, AE_IFLNK);
        archive_entry_set_symlink(en, e.content.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(en, AE_IFREG);
        // A hard link is a regular file that names its target. It gets no size and no data, as a
        // body belongs to the File kind alone.
        archive_entry_set_hardlink(en, e.content.c_str());
        break;
    }
    archive_write_header(a, en);
    if (e.kind == Entry::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  // Closing flushes the last compressed block and the end of the archive into out, so the return
  // must come after it.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// `padding` bytes that do not compress, so the archive is as large as the model.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  // A fixed start makes the bytes the same in each run. It must not be 0, because the shifts and
  // exclusive ors below would then give 0 forever.
  std::uint64_t x = 88172645463325252ull;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

// The order counts: tokens.txt is at index 4, where a test below takes it out to get an incomplete
// model. The padding goes into the encoder only.
std::vector<Entry> streaming_model(const std::string& top = kFolder, std::size_t padding = 0) {
  return {{top, "", Entry::Dir},
          {top + "/encoder.int8.onnx", "enc" + noise(padding)},
          {top + "/decoder.int8.onnx", "dec"},
          {top + "/joiner.int8.onnx", "join"},
          {top + "/tokens.txt", "<blk> 0\n"},
          {top + "/bpe.vocab", "<blk> 0\n"}};
}

// Every path under `root`, relative, sorted.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // With an error code a missing root gives an empty set and no exception, so a test may ask about
  // a folder that was never made.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

// Runs a server whose handler answers from `files`, and lets a test spoil the transfer through a
// few fields: announced, chunked, stall_after and slow. Set them before a download starts, since
// the handler reads them while it serves. announced, stall_after and slow act only on answers with
// a Content-Length; chunked takes its own path and ignores them.
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    base::logging::init_at(app.data);
    server.server().Get("/releases/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      const std::string name = req.matches[1];
      // The handler runs on a thread of the server while serve() is called from the test's, so
      // both lock m.
      std::lock_guard l(m);
      auto it = files.find(name);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      // The providers below run after this handler has returned and let go of m. Each holds a
      // share of this copy, so a later serve() can't change a body on its way.
      auto body = std::make_shared<std::string>(it->second);
      const std::size_t announce = announced ? announced : body->size();
      if (chunked) {
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return sink.write(body->data() + offset, std::min<std::size_t>(65536, body->size() - offset));
        });
        return;
      }
      res.set_content_provider(announce, "application/octet-stream",
                               [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (stall_after && offset >= stall_after) {
                                   // Silent for up to 60 times 50 ms, which is 3 s, or until
                                   // TearDown sets done. That outlasts the 1 s after which the
                                   // stall test's client gives up.
                                   for (int i = 0; i < 60 && !done; ++i) std::this_thread::sleep_for(50ms);
                                   return false;
                                 }
                                 // Reached only when more was announced than the body holds.
                                 // Returning false closes the connection, so the client gets less
                                 // than the Content-Length promised.
                                 if (offset >= body->size()) return false;  // closed early
                                 if (slow.count()) std::this_thread::sleep_for(slow);
                                 std::size_t n = std::min({length, body->size() - offset, std::size_t{65536}});
                                 // Makes a piece end exactly at the limit: with stall_after 1000
                                 // the first write is 1000 bytes, and the next call comes with
                                 // offset 1000 and stalls.
                                 if (stall_after) n = std::min(n, stall_after - offset);
                                 return sink.write(body->data() + offset, n);
                               });
    });
    server.start();
    // The port is known only once the server has started, so the setting is written after start().
    std::ofstream(app.data / "services.json") << R"({"speech_models_url": ")" << server.url("/releases/") << R"("})";
    models = app.data / "models";
  }
  void TearDown() override {
    // Releases a handler that is still stalling, which would otherwise hold up the end of the
    // test.
    done = true;
    base::logging::reset();
  }
  void serve(const std::string& name, std::string body) {
    std::lock_guard l(m);
    files[name] = std::move(body);
  }
  models::Hooks hooks() {
    models::Hooks h;
    h.progress = [this](const Json& p) { app.emit("model-progress", p); };
    return h;
  }
  std::string log() {
    std::ifstream in(app.data / "logs" / "orvane.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : app.events_named("model-progress")) out.push_back(e.payload["status"]);
    return out;
  }

  FakeApp app;
  LoopbackHttp server;
  std::shared_ptr<app::Http> http = net::curl_http();
  fs::path models;
  std::mutex m;
  std::map<std::string, std::string> files;
  std::atomic<int> requests{0};
  std::size_t announced = 0;  // a Content-Length other than the body's own
  bool chunked = false;       // no Content-Length at all
  // Bytes sent before the server falls silent; 0 turns this off.
  std::size_t stall_after = 0;
  // Pause before each piece of at most 64 KiB.
  std::chrono::milliseconds slow{0};
  std::atomic<bool> done{false};
};

}  // namespace

TEST(ModelSources, TheReleaseAddressIsASettingWithTheRealDefault) {
  FakeApp app;
  EXPECT_EQ(models::release_url(app), "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models");
  fs::create_directories(app.data);
  std::ofstream(app.data / "services.json") << R"({"speech_models_url": "http://127.0.0.1:9/x/"})";
  // The closing slash is dropped, so that a file name can be added after one slash.
  EXPECT_EQ(models::release_url(app), "http://127.0.0.1:9/x");
  std::ofstream(app.data / "services.json") << "{broken";
  EXPECT_EQ(models::release_url(app), models::kDefaultReleaseUrl);
}

TEST_F(Downloads, AStreamingModelIsFetchedUnpackedAndReady) {
  serve(kFolder + ".tar.bz2", tar_bz2(streaming_model()));
  for (bool without_length : {false, true}) {
    // The second round goes without a Content-Length, so the size is unknown until the end. The
    // folder is removed first, or the model would be ready and nothing would be fetched.
    chunked = without_length;
    fs::remove_all(models);
    app.events();  // (events accumulate; only the last run's are looked at below)
    auto r = models::download_streaming(*http, app, "nemotron-160", hooks());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, models / kFolder);
    EXPECT_EQ(tree(models), (std::set<std::string>{kFolder, kFolder + "/bpe.vocab", kFolder + "/decoder.int8.onnx",
                                                   kFolder + "/encoder.int8.onnx", kFolder + "/joiner.int8.onnx",
                                                   kFolder + "/tokens.txt"}))
        << "the archive and the temporary folder are gone";
    EXPECT_EQ(statuses().back(), "unpacking");
  }
  // Ready now: nothing is fetched again and nothing is reported.
  const int before = requests.load();
  const std::size_t events = app.events().size();
  ASSERT_TRUE(models::download_streaming(*http, app, "nemotron-160", hooks()).ok());
  EXPECT_EQ(requests.load(), before);
  EXPECT_EQ(app.events().size(), events);
  EXPECT_FALSE(models::download_streaming(*http, app, "nemotron-999", hooks()).ok());
}

TEST_F(Downloads, TransfersThatFailLeaveNoModelAndTheNextAttemptSucceeds) {
  const std::string archive = tar_bz2(streaming_model());
  serve(kFolder + ".tar.bz2", archive);
  announced = archive.size() + 1000;  // the connection closes before all that was announced
  auto r = models::download_streaming(*http, app, "nemotron-160", hooks());
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(models / kFolder));
  EXPECT_TRUE(fs::exists(models / (kFolder + ".tar.bz2"))) << "the partial archive stays until the next attempt";

  announced = 0;
  r = models::download_streaming(*http, app, "nemotron-160", hooks());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(models / (kFolder + ".tar.bz2")));

  // Not there at all: the address and the status.
  auto missing = models::download_streaming(*http, app, "nemotron-560", hooks());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), server.url("/releases/") +
                                 "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-560ms-int8-2026-06-11.tar.bz2: "
                                 "HTTP status 404");
}

TEST_F(Downloads, AStalledTransferEndsWithTheErrorEvent) {
  // The padding keeps the compressed archive far above the 1000 bytes after which the server
  // stalls.
  serve(kFolder + ".tar.bz2", tar_bz2(streaming_model(kFolder, 200000)));
  stall_after = 1000;
  std::ofstream(app.data / "services.json") << R"({"speech_models_url": ")" << server.url("/releases/") << R"("})";
  auto h = hooks();
  // Less than 1000 bytes a second for 1 s ends the transfer, well inside the server's 3 s of
  // silence. If the server closed first, the test would not show that the limit works.
  h.low_speed_bytes = 1000;
  h.low_speed_time = 1s;
  auto r = models::download_streaming(*http, app, "nemotron-160", h);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("stalled")) << r.error();
  EXPECT_FALSE(fs::exists(models / kFolder));
}

// Archives that try to write outside the models folder, or that lack a file: nothing lands
// outside, no half model stays, and the archive is deleted.
TEST_F(Downloads, HostileOrIncompleteArchivesLeaveNothingBehind) {
  auto model = streaming_model();
  auto with = [&](std::vector<Entry> extra) {
    auto e = model;
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  };
  auto without_tokens = model;
  without_tokens.erase(without_tokens.begin() + 4);
  // "nested dotdot" starts inside the model's folder and climbs two levels, so a check for a
  // leading ".." alone would miss it. In "symlink out" no part of the second path is ".."; only
  // the link before it leads outside, so the link itself has to be refused. An empty list stands
  // for bytes that are no archive.
  const struct {
    const char* name;
    std::vector<Entry> entries;
    const char* error;
  } cases[] = {
      {"dotdot", with({{"../evil.txt", "x"}}), "would land outside"},
      {"nested dotdot", with({{kFolder + "/../../evil.txt", "x"}}), "would land outside"},
      {"absolute", with({{(app.data / "evil.txt").string(), "x"}}), "would land outside"},
      {"symlink out", with({{kFolder + "/out", "../../..", Entry::Symlink}, {kFolder + "/out/evil.txt", "x"}}),
       "links outside"},
      {"absolute symlink", with({{kFolder + "/out", app.data.string(), Entry::Symlink}}), "links outside"},
      {"hardlink out", with({{kFolder + "/passwd", "../../etc/passwd", Entry::Hardlink}}), "links outside"},
      {"missing file", without_tokens, "files missing after unpacking."},
      {"not an archive", {}, "Could not unpack the Nemotron model: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(kFolder + ".tar.bz2", c.entries.empty() ? std::string("not a tar file") : tar_bz2(c.entries));
    auto r = models::download_streaming(*http, app, "nemotron-160", hooks());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Could not unpack the Nemotron model: ")) << r.error();
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_TRUE(tree(models).empty()) << "left in models: " << *tree(models).begin();
    EXPECT_FALSE(fs::exists(app.data / "evil.txt"));
    EXPECT_FALSE(fs::exists(app.data.parent_path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(models.parent_path().parent_path() / "evil.txt"));
  }
}

TEST_F(Downloads, AWhisperModelArrivesAsItsFolder) {
  // The archive's folder has the long name, but the model must end up in one named after the model
  // alone, "tiny.en".
  const std::string top = "sherpa-onnx-whisper-tiny.en";
  serve(top + ".tar.bz2", tar_bz2({{top, "", Entry::Dir},
                                   {top + "/tiny.en-encoder.int8.onnx", "e"},
                                   {top + "/tiny.en-decoder.int8.onnx", "d"},
                                   {top + "/tiny.en-tokens.txt", "t"}}));
  auto r = models::download_whisper(*http, app, "tiny.en", hooks());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(tree(models), (std::set<std::string>{"tiny.en", "tiny.en/tiny.en-decoder.int8.onnx",
                                                 "tiny.en/tiny.en-encoder.int8.onnx", "tiny.en/tiny.en-tokens.txt"}));
  ASSERT_FALSE(app.events_named("model-progress").empty());
  EXPECT_EQ(app.events_named("model-progress")[0].payload.dump(), R"({"model":"tiny.en","status":"downloading"})");

  auto missing = models::download_whisper(*http, app, "small.en", hooks());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), server.url("/releases/") + "sherpa-onnx-whisper-small.en.tar.bz2: HTTP status 404");
  EXPECT_NE(log().find("ERROR whisper model small.en download failed: "), std::string::npos) << log();
  // The name becomes part of a path, so one that climbs out is refused with an error of its own.
  EXPECT_EQ(models::download_whisper(*http, app, "../x", hooks()).error(), "bad model path");
}

// The command: events only, one download per model however often it is asked for, and a
// progress rate the console can follow.
TEST_F(Downloads, EnsureModelRunsOneDownloadPerModelAndReportsByEvents) {
  // 4 MiB that don't compress go out in about 64 pieces of 64 KiB. With 10 ms before each, the
  // transfer lasts at least about 0.6 s, so the second call finds the first still running.
  serve(kFolder + ".tar.bz2", tar_bz2(streaming_model(kFolder, 4 << 20)));
  slow = 10ms;
  auto downloads = std::make_shared<models::Downloads>();
  Context ctx{app, app::AreaState::with(downloads)};
  ctx.services.http = http;
  // Each context counts only its own: a registry of another one (another test's) sees none.
  const models::Downloads elsewhere;
  const auto began = std::chrono::steady_clock::now();
  models::ensure_model(ctx, "nemotron-160");
  models::ensure_model(ctx, "nemotron-160");
  EXPECT_EQ(downloads->running(), 1);
  EXPECT_EQ(elsewhere.running(), 0);
  ASSERT_TRUE(app.wait_for("model-ready", 60000));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The ready event can arrive just before the registry lets go of its entry, so the count gets up
  // to 2 s to fall to 0.
  for (int i = 0; i < 100 && downloads->running() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(downloads->running(), 0);
  EXPECT_EQ(requests.load(), 1);
  ASSERT_EQ(app.events_named("model-ready").size(), 1u);
  EXPECT_EQ(app.events_named("model-ready")[0].payload, "nemotron-160");
  const auto progress = app.events_named("model-progress");
  std::size_t counted = 0;
  for (const auto& p : progress)
    if (p.payload["status"] == "progress") ++counted;
  // At most two reports a second, plus one for the start: a transfer of 0.7 s may send 0.7 * 2 + 1
  // = 2.4, so 2.
  EXPECT_LE(static_cast<double>(counted), seconds * 2 + 1) << counted << " progress events in " << seconds << " s";
  EXPECT_GE(counted, 1u);
  // Each payload names its download, so a listener waiting for another model can tell them apart.
  for (const auto& p : progress) EXPECT_EQ(p.payload.value("model", ""), "nemotron-160") << p.payload.dump();

  // Already there: only "model-ready". The cloud engine: whether a key is stored.
  models::ensure_model(ctx, "nemotron-160");
  for (int i = 0; i < 100 && app.events_named("model-ready").size() < 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(app.events_named("model-ready").size(), 2u);
  EXPECT_EQ(app.events_named("model-progress").size(), progress.size());
  models::ensure_model(ctx, "deepgram");
  // No key is stored in this app, so the answer asks for one; it has been sent by the time the
  // call returns.
  EXPECT_EQ(app.events().back().payload, "deepgram (add the API key)");

  models::ensure_model(ctx, "nemotron-560");
  ASSERT_TRUE(app.wait_for("model-progress", 10000));
  auto failure = [&]() -> std::optional<Json> {
    for (const auto& e : app.events_named("model-progress"))
      if (e.payload["status"] == "error") return e.payload;
    return std::nullopt;
  };
  for (int i = 0; i < 200 && !failure(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(failure());
  EXPECT_TRUE((*failure())["error"].get<std::string>().starts_with("download failed: ")) << failure()->dump();
  EXPECT_EQ((*failure())["model"], "nemotron-560");
  EXPECT_NE(log().find("ERROR Nemotron download failed: "), std::string::npos);
}

// Whisper archives report progress per 4 MiB with a known size, and not at all without one.
TEST_F(Downloads, AWhisperArchiveOfExactlyFourMiBSendsOneProgress) {
  const std::string top = "sherpa-onnx-whisper-base.en";
  std::string archive = tar_bz2({{top, "", Entry::Dir},
                                 {top + "/base.en-encoder.onnx", "e"},
                                 {top + "/base.en-decoder.onnx", "d"},
                                 {top + "/base.en-tokens.txt", "t"}});
  // Makes the file exactly 4,194,304 bytes, so the one report falls on the last byte. A rule that
  // asks for more than 4 MiB would send none.
  archive.resize(4u << 20, '\0');  // tar readers stop at the archive's end blocks
  serve(top + ".tar.bz2", archive);
  for (bool without_length : {false, true}) {
    chunked = without_length;
    std::error_code ec;
    fs::remove_all(models / "base.en", ec);
    // Events pile up over both rounds, so only those after this mark belong to the current one.
    const std::size_t before = app.events_named("model-progress").size();
    auto r = models::download_whisper(*http, app, "base.en", hooks());
    ASSERT_TRUE(r.ok()) << r.error();
    const auto events = app.events_named("model-progress");
    std::vector<Json> progress;
    for (std::size_t i = before; i < events.size(); ++i)
      if (events[i].payload["status"] == "progress") progress.push_back(events[i].payload);
    if (without_length) {
      EXPECT_TRUE(progress.empty());
    } else {
      ASSERT_EQ(progress.size(), 1u);
      EXPECT_EQ(progress[0].dump(), R"({"loaded":4194304,"status":"progress","total":4194304})");
    }
  }
}
