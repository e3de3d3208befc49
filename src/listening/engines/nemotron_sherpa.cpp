// The streaming recognizer through the speech library: the checks that keep a broken model from
// taking the program down, the library's recognizer and streams behind Recognizer and Stream, and
// the one loaded recognizer kept between runs.
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/log.hpp"
#include "base/text.hpp"
#include "listening/engines/nemotron.hpp"
#include "listening/engines/sherpa_capi.hpp"
#include "listening/engines/sherpa_whisper.hpp"

namespace fs = std::filesystem;

namespace listening::engines::nemotron {

// ---- the recognizer through the speech library ------------------------------------------------

namespace {

namespace sherpa = listening::engines::sherpa;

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
