#include "listening/engines/nemotron.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "listening/engines/sherpa_capi.hpp"
#include "listening/engines/sherpa_whisper.hpp"
#include "recording/session.hpp"

namespace fs = std::filesystem;

namespace listening::engines::nemotron {

std::optional<std::string_view> folder_name(std::string_view model_id) {
  if (model_id == "nemotron-160") return "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-160ms-int8-2026-06-11";
  if (model_id == "nemotron-560") return "sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-560ms-int8-2026-06-11";
  return std::nullopt;
}

std::optional<fs::path> pick(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = base::text::to_valid_utf8(it->path().filename().native());
    if (name.starts_with(prefix) && name.ends_with(".onnx")) names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return folder / *std::min_element(names.begin(), names.end());
}

bool model_ready(const fs::path& folder) {
  std::error_code ec;
  return pick(folder, "encoder") && pick(folder, "decoder") && pick(folder, "joiner") &&
         fs::exists(fs::symlink_status(folder / "tokens.txt", ec));
}

std::string_view hotwords() {
  static const std::string text = [] {
    const char* lines[] = {"Genesis",
                           "Exodus",
                           "Leviticus",
                           "Numbers",
                           "Deuteronomy",
                           "Joshua",
                           "Judges",
                           "Ruth",
                           "First Samuel",
                           "1 Samuel",
                           "Samuel",
                           "Second Samuel",
                           "2 Samuel",
                           "First Kings",
                           "1 Kings",
                           "Kings",
                           "Second Kings",
                           "2 Kings",
                           "First Chronicles",
                           "1 Chronicles",
                           "Chronicles",
                           "Second Chronicles",
                           "2 Chronicles",
                           "Ezra",
                           "Nehemiah",
                           "Esther",
                           "Job",
                           "Psalms",
                           "Proverbs",
                           "Ecclesiastes",
                           "Song of Solomon",
                           "Isaiah",
                           "Jeremiah",
                           "Lamentations",
                           "Ezekiel",
                           "Daniel",
                           "Hosea",
                           "Joel",
                           "Amos",
                           "Obadiah",
                           "Jonah",
                           "Micah",
                           "Nahum",
                           "Habakkuk",
                           "Zephaniah",
                           "Haggai",
                           "Zechariah",
                           "Malachi",
                           "Matthew",
                           "Mark",
                           "Luke",
                           "John",
                           "Acts",
                           "Romans",
                           "First Corinthians",
                           "1 Corinthians",
                           "Corinthians",
                           "Second Corinthians",
                           "2 Corinthians",
                           "Galatians",
                           "Ephesians",
                           "Philippians",
                           "Colossians",
                           "First Thessalonians",
                           "1 Thessalonians",
                           "Thessalonians",
                           "Second Thessalonians",
                           "2 Thessalonians",
                           "First Timothy",
                           "1 Timothy",
                           "Timothy",
                           "Second Timothy",
                           "2 Timothy",
                           "Titus",
                           "Philemon",
                           "Hebrews",
                           "James",
                           "First Peter",
                           "1 Peter",
                           "Peter",
                           "Second Peter",
                           "2 Peter",
                           "First John",
                           "1 John",
                           "Second John",
                           "2 John",
                           "Third John",
                           "3 John",
                           "Jude",
                           "Revelation",
                           "Psalm",
                           "Song of Songs",
                           "Revelations"};
    std::string t;
    for (const char* l : lines) (t += l) += '\n';
    return t;
  }();
  return text;
}

// ---- the recognizer through the speech library ------------------------------------------------

namespace {

namespace sherpa = listening::engines::sherpa;

bool special(std::string_view t) { return !t.empty() && t.front() == '<' && t.back() == '>'; }

const std::string* meta(const sherpa::OnnxSummary& s, std::string_view key) {
  for (const auto& [k, v] : s.metadata)
    if (k == key) return &v;
  return nullptr;
}

// The library ends the process (rather than failing) on a number of malformed models: missing
// metadata, a token table that does not fit the model, a word-piece vocabulary line it cannot
// read, a decoding method a model kind does not support. What it would end on is checked here
// first, so a broken download is a load error, not a crash. `greedy` is set for the model kind
// that the pinned library can only decode greedily.
Result<void> check_folder(const fs::path& encoder, const fs::path& decoder, const fs::path& tokens,
                          const fs::path& bpe_vocab, bool& greedy) {
  greedy = false;
  std::error_code ec;
  if (fs::exists(bpe_vocab, ec)) {
    std::ifstream in(bpe_vocab);
    if (!in) return err("cannot read " + bpe_vocab.string());
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::istringstream is(line);
      std::string piece;
      float score;
      if (!(is >> piece >> score))
        return err(bpe_vocab.string() + ": line " + std::to_string(n) + " is not a piece and a score");
    }
    if (n == 0) return err(bpe_vocab.string() + " is empty");
  }
  auto enc = sherpa::read_onnx_summary(encoder);
  auto dec = sherpa::read_onnx_summary(decoder);
  // A file that is not even a protobuf message is left to the library, whose own error names it.
  if (!enc || !dec) return {};
  if (dec->outputs.size() > 1) {
    // A NeMo transducer: the pinned library decodes it greedily only.
    greedy = true;
    for (const char* key :
         {"vocab_size", "window_size", "chunk_shift", "subsampling_factor", "pred_rnn_layers", "pred_hidden",
          "cache_last_channel_dim1", "cache_last_channel_dim2", "cache_last_channel_dim3", "cache_last_time_dim1",
          "cache_last_time_dim2", "cache_last_time_dim3"})
      if (!meta(*enc, key)) return err(encoder.string() + ": '" + key + "' is missing from the model's metadata");
    long vocab = 0;
    try {
      vocab = std::stol(*meta(*enc, "vocab_size")) + 1;
    } catch (const std::exception&) {
      return err(encoder.string() + ": 'vocab_size' is not a number");
    }
    std::ifstream in(tokens);
    if (!in) return err("cannot read " + tokens.string());
    std::string line;
    long count = 0, blank = -1;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      ++count;
      std::istringstream is(line);
      std::string sym;
      long id = -1;
      is >> sym >> id;
      if (sym == "<blk>") blank = id;
    }
    if (blank < 0) return err(tokens.string() + " has no <blk> token");
    if (blank != vocab - 1 || count != vocab) return err(tokens.string() + " does not match the model's vocabulary");
    return {};
  }
  const std::string* type = meta(*enc, "model_type");
  static const char* kKinds[] = {"conformer", "ebranchformer", "lstm", "zipformer", "zipformer2"};
  if (!type || std::none_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return *type == k; }))
    return err(encoder.string() + " is not a streaming transducer the speech library knows");
  for (const char* key : {"vocab_size", "context_size"})
    if (!meta(*dec, key)) return err(decoder.string() + ": '" + key + "' is missing from the model's metadata");
  if (*type == "lstm")
    for (const char* key : {"num_encoder_layers", "T", "decode_chunk_len", "rnn_hidden_size", "d_model"})
      if (!meta(*enc, key)) return err(encoder.string() + ": '" + key + "' is missing from the model's metadata");
  return {};
}

// Library calls can throw (the library is C++ behind its C interface); a throw is a failed call.
template <class F>
bool guarded(F f) noexcept {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    base::logging::write("ERROR", std::string("speech library: ") + e.what());
  } catch (...) {
    base::logging::write("ERROR", "speech library: unknown exception");
  }
  return false;
}

class SherpaRecognizer;

class SherpaStream : public Stream {
 public:
  SherpaStream(std::shared_ptr<const SherpaRecognizer> owner, const sherpa::SherpaOnnxOnlineRecognizer* r,
               const sherpa::SherpaOnnxOnlineStream* s)
      : owner_(std::move(owner)), r_(r), s_(s) {}
  ~SherpaStream() override {
    if (s_) guarded([&] { sherpa::SherpaOnnxDestroyOnlineStream(s_); });
  }
  void accept(const std::vector<float>& samples) override {
    // The library takes at most 2^31 - 1 samples per call; a tick never comes near that.
    guarded([&] {
      sherpa::SherpaOnnxOnlineStreamAcceptWaveform(s_, 16000, samples.data(),
                                                   static_cast<std::int32_t>(samples.size()));
    });
  }
  bool ready() override {
    bool r = false;
    guarded([&] { r = sherpa::SherpaOnnxIsOnlineStreamReady(r_, s_) != 0; });
    return r;
  }
  void decode() override {
    guarded([&] { sherpa::SherpaOnnxDecodeOnlineStream(r_, s_); });
  }
  std::optional<std::string> result_json() override {
    std::optional<std::string> out;
    guarded([&] {
      const char* j = sherpa::SherpaOnnxGetOnlineStreamResultAsJson(r_, s_);
      if (!j) return;
      out = std::string(j);
      sherpa::SherpaOnnxDestroyOnlineStreamResultJson(j);
    });
    return out;
  }

 private:
  std::shared_ptr<const SherpaRecognizer> owner_;  // the recognizer outlives its streams
  const sherpa::SherpaOnnxOnlineRecognizer* r_;
  const sherpa::SherpaOnnxOnlineStream* s_;
};

class SherpaRecognizer : public Recognizer, public std::enable_shared_from_this<SherpaRecognizer> {
 public:
  const sherpa::SherpaOnnxOnlineRecognizer* handle = nullptr;
  ~SherpaRecognizer() override {
    if (handle) guarded([&] { sherpa::SherpaOnnxDestroyOnlineRecognizer(handle); });
  }
  std::unique_ptr<Stream> new_stream() override {
    const sherpa::SherpaOnnxOnlineStream* s = nullptr;
    if (!guarded([&] { s = sherpa::SherpaOnnxCreateOnlineStream(handle); }) || !s) return nullptr;
    return std::make_unique<SherpaStream>(shared_from_this(), handle, s);
  }
};

}  // namespace

Result<std::shared_ptr<Recognizer>> create_recognizer(const fs::path& folder, RecognizerOptions options,
                                                      std::string* why) {
  auto fail = [&](std::string reason) -> Result<std::shared_ptr<Recognizer>> {
    if (why) *why = std::move(reason);
    return err(std::string(kLoadFailed));
  };
  if (auto v = sherpa::library_version(); !v) return fail(v.error());
  auto text = [](const std::optional<fs::path>& p) {
    return p ? base::text::to_valid_utf8(p->native()) : std::string();
  };
  const std::optional<fs::path> enc = pick(folder, "encoder"), dec = pick(folder, "decoder"),
                                join = pick(folder, "joiner");
  const std::string encoder = text(enc), decoder = text(dec), joiner = text(join);
  const std::string tokens = text(folder / "tokens.txt"), bpe_vocab = text(folder / "bpe.vocab");
  bool greedy = false;
  if (enc && dec) {
    if (auto c = check_folder(*enc, *dec, folder / "tokens.txt", folder / "bpe.vocab", greedy); !c)
      return fail(c.error());
  }

  // The library reads nothing past the fields declared here (the layout test proves it), but the
  // zeros after them keep a field a later version appends at its default.
  struct {
    sherpa::SherpaOnnxOnlineRecognizerConfig c;
    unsigned char spare[256];
  } padded{};
  auto& c = padded.c;
  c.feat_config.sample_rate = 16000;
  c.feat_config.feature_dim = 80;
  c.model_config.transducer.encoder = encoder.c_str();
  c.model_config.transducer.decoder = decoder.c_str();
  c.model_config.transducer.joiner = joiner.c_str();
  c.model_config.tokens = tokens.c_str();
  c.model_config.num_threads = 2;
  c.model_config.provider = "cpu";
  c.model_config.debug = options.debug ? 1 : 0;
  c.model_config.modeling_unit = "bpe";
  c.model_config.bpe_vocab = bpe_vocab.c_str();
  c.decoding_method = greedy ? "greedy_search" : "modified_beam_search";
  c.max_active_paths = 4;
  c.enable_endpoint = 0;
  const std::string_view hw = hotwords();
  c.hotwords_buf = hw.data();
  c.hotwords_buf_size = static_cast<std::int32_t>(hw.size());
  c.hotwords_score = 1.5f;
  if (greedy)
    base::logging::write("WARN", "this speech library decodes " + folder.filename().string() +
                                     " greedily only: the book names are not boosted");

  auto r = std::make_shared<SherpaRecognizer>();
  std::string thrown;
  try {
    r->handle = sherpa::SherpaOnnxCreateOnlineRecognizer(&c);
  } catch (const std::exception& e) {
    thrown = e.what();
  }
  if (!r->handle) return fail(thrown.empty() ? "the speech library refused the model folder" : thrown);
  return std::shared_ptr<Recognizer>(std::move(r));
}

// ---- decoding ---------------------------------------------------------------------------------

std::string clean(const std::vector<std::string>& tokens) {
  std::string joined;
  for (const auto& t : tokens)
    if (!t.empty() && !special(t)) joined += t;
  static constexpr std::string_view kMark = "\xE2\x96\x81";  // U+2581
  for (std::size_t at = joined.find(kMark); at != std::string::npos; at = joined.find(kMark, at + 1))
    joined.replace(at, kMark.size(), " ");
  std::string out;
  std::istringstream words(joined);
  for (std::string w; words >> w;) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

Engine::Engine(std::shared_ptr<Recognizer> recognizer, std::uint64_t clock, float long_stream)
    : recognizer_(std::move(recognizer)),
      stream_(recognizer_->new_stream()),
      base_(clock),
      fed_(clock),
      long_stream_(long_stream) {}

void Engine::reset(std::uint64_t new_base) {
  base_ = std::max(base_, new_base);
  auto next = recognizer_->new_stream();
  stream_ = std::move(next);  // the old stream goes here
  fed_ = base_;
  committed_ = 0;
}

StepResult Engine::step(std::uint64_t clock, std::uint64_t first_buffered, const ListenState& state) {
  StepResult r;
  if (clock <= fed_) return r;
  if (fed_ < first_buffered) fed_ = first_buffered;

  std::vector<float> samples;
  {
    std::lock_guard l(state.samples->m);
    const auto& buf = state.samples->value;
    const std::uint64_t now = state.sample_clock->load(std::memory_order_acquire);
    const std::uint64_t start = now > buf.size() ? now - buf.size() : 0;
    const std::uint64_t from = std::max(fed_, start), to = std::min(clock, now);
    if (from < to && to - start <= buf.size())
      samples.assign(buf.begin() + static_cast<std::ptrdiff_t>(from - start),
                     buf.begin() + static_cast<std::ptrdiff_t>(to - start));
  }
  if (!stream_) stream_ = recognizer_->new_stream();
  if (!stream_) return r;  // the library gave no stream: nothing can be heard this tick
  stream_->accept(samples);
  fed_ = clock;

  if (!stream_->ready()) return r;
  do stream_->decode();
  while (stream_->ready());
  r.decoded = true;

  auto json = stream_->result_json();
  if (!json) return r;
  std::vector<Token> kept;
  try {
    const auto j = nlohmann::json::parse(*json);
    const auto& toks = j.at("tokens");
    const auto ts = j.contains("timestamps") ? j.at("timestamps") : nlohmann::json::array();
    const std::size_t pairs = std::min(toks.size(), ts.size());
    for (std::size_t i = 0; i < pairs; ++i) {
      std::string t = toks[i].get<std::string>();
      if (special(t)) continue;
      kept.push_back({std::move(t), ts[i].get<float>()});
    }
  } catch (const std::exception&) {
    return r;
  }
  const std::size_t n = kept.size();
  if (committed_ > n) committed_ = n;

  auto clean_range = [&](std::size_t from, std::size_t to) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < to; ++i) texts.push_back(kept[i].text);
    return clean(texts);
  };
  if (std::string p = clean_range(committed_, n); !p.empty() && p != last_partial_) {
    r.outs.push_back({false, p, seg_, 0});
    last_partial_ = std::move(p);
  }

  const float fed_s = static_cast<float>(fed_ - base_) / 16000.0f;
  if (n <= committed_) {
    if (fed_s > 30.0f) reset(fed_ > 16000 ? fed_ - 16000 : 0);
    return r;
  }
  const float last = kept[n - 1].time;
  const bool silence = fed_s - last >= 1.0f;
  std::size_t cut = n;
  if (!silence) {
    if (last - kept[committed_].time < 15.0f) return r;
    const std::size_t lo = committed_ + std::max<std::size_t>((n - committed_) / 2, 1);
    float widest = -1.0f;
    for (std::size_t i = lo; i < n; ++i) {
      const float gap = kept[i].time - kept[i - 1].time;
      if (gap >= widest) widest = gap, cut = i;
    }
  }
  if (std::string text = clean_range(committed_, cut); !text.empty()) {
    const auto offset = static_cast<std::uint64_t>(static_cast<double>(kept[cut - 1].time) * 16000.0);
    r.outs.push_back({true, std::move(text), seg_, base_ + offset});
  }
  ++seg_;
  last_partial_.clear();
  if (silence) {
    reset(fed_ > 16000 ? fed_ - 16000 : 0);
  } else if (fed_s > long_stream_ && cut < n) {
    // Nobody has paused for a second in a long while: start a new stream from the middle of the
    // pause just cut at, so the stream stays short and the pending words are heard again there.
    const double mid = (static_cast<double>(kept[cut - 1].time) + kept[cut].time) / 2.0;
    reset(base_ + static_cast<std::uint64_t>(mid * 16000.0));
  } else {
    committed_ = cut;
  }
  return r;
}

// ---- the streaming thread ---------------------------------------------------------------------

namespace {

std::atomic<int> g_threads{0};

struct Thread {
  app::Handle& app;
  std::shared_ptr<app::Clock> clock;
  ListenState state;
  std::uint64_t generation;
  std::shared_ptr<Recognizer> recognizer;
  std::stop_token stop;

  bool current() const {
    return state.running->load() && state.generation->load() == generation && !stop.stop_requested();
  }

  void run() {
    std::optional<Engine> engine;
    {
      std::lock_guard l(recognizer->step_lock);
      engine.emplace(recognizer, state.sample_clock->load());
    }
    auto last_alive = clock->steady(), last_level = last_alive;
    while (current()) {
      clock->sleep_for(std::chrono::milliseconds(100));
      try {
        tick(*engine, last_alive, last_level);
      } catch (const std::exception& e) {
        base::logging::panic("streaming", e.what());
      }
    }
    std::lock_guard l(recognizer->step_lock);
    engine.reset();  // its stream goes while no other thread steps the recognizer
  }

  void tick(Engine& engine, app::Clock::Steady::time_point& last_alive, app::Clock::Steady::time_point& last_level) {
    const auto now = clock->steady();
    if (now - last_alive >= std::chrono::milliseconds(1000)) {
      last_alive = now;
      app.emit("stt-alive", nullptr);
    }
    if (now - last_level > std::chrono::milliseconds(300)) {
      last_level = now;
      float level;
      {
        std::lock_guard l(state.level->m);
        level = state.level->value;
      }
      app.emit("level", level);
    }
    const std::uint64_t tick_clock = state.sample_clock->load();
    std::size_t len;
    {
      std::lock_guard l(state.samples->m);
      len = state.samples->value.size();
    }
    const std::uint64_t first = tick_clock > len ? tick_clock - len : 0;

    StepResult result;
    std::uint64_t ms = 0;
    {
      std::lock_guard l(recognizer->step_lock);
      // A newer run may have begun while this thread waited: its thread alone steps now.
      if (!current()) return;
      const auto t0 = std::chrono::steady_clock::now();
      result = engine.step(tick_clock, first, state);
      ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    if (result.decoded) {
      const std::uint64_t live = state.sample_clock->load();
      Json h = Json::object();
      h["lag_s"] = static_cast<float>(live > engine.fed() ? live - engine.fed() : 0) / 16000.0f;
      h["ms"] = ms;
      h["error"] = nullptr;
      app.emit("stt-health", h);
    }
    for (const Out& o : result.outs) {
      Json ev = Json::object();
      ev["text"] = o.text;
      ev["ms"] = ms;
      ev["seg"] = o.seg;
      if (o.final) {
        recording::session::transcript(o.position, o.text);
        app.emit("transcript", ev);
      } else {
        app.emit("transcript-partial", ev);
      }
    }
  }
};

}  // namespace

bool spawn(app::Handle& app, std::shared_ptr<app::Clock> clock, ListenState state, std::uint64_t generation,
           std::shared_ptr<Recognizer> recognizer) {
  ++g_threads;
  const bool started =
      base::worker::spawn("streaming", [&app, clock = std::move(clock), state = std::move(state), generation,
                                        recognizer = std::move(recognizer)](std::stop_token stop) {
        struct Count {
          ~Count() { --g_threads; }
        } count;
        Thread{app, clock, state, generation, recognizer, stop}.run();
      });
  if (!started) --g_threads;
  return started;
}

int streaming_threads() { return g_threads.load(); }

Result<std::shared_ptr<Recognizer>> cached_recognizer(const std::string& model_id, const fs::path& folder) {
  static std::mutex cache_lock;
  static std::optional<std::pair<std::string, std::shared_ptr<Recognizer>>> cache;
  std::lock_guard l(cache_lock);
  if (cache && cache->first == model_id) return cache->second;
  base::logging::write("INFO", "Loading Nemotron from " + base::text::to_valid_utf8(folder.native()));
  std::string why;
  auto r = create_recognizer(folder, {}, &why);
  if (!r) {
    base::logging::write("ERROR", "Nemotron load failed: " + r.error() + (why.empty() ? "" : " (" + why + ")"));
    return r;
  }
  base::logging::write("INFO", "Nemotron loaded");
  cache.emplace(model_id, *r);
  return *r;
}

}  // namespace listening::engines::nemotron
