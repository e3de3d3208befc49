#include "listening/engines/sherpa_whisper.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fileio.hpp"
#include "base/log.hpp"
#include "listening/engines/sherpa_capi.hpp"

namespace fs = std::filesystem;

namespace listening::engines::sherpa {

std::optional<WhisperFiles> whisper_files(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (it->is_regular_file(fec)) names.push_back(it->path().filename().string());
  }
  if (ec && names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  auto pick = [&](auto pred) -> std::optional<fs::path> {
    for (const auto& n : names)
      if (pred(n)) return folder / n;
    return std::nullopt;
  };
  auto ends = [](const std::string& s, std::string_view suf) {
    return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0;
  };
  auto enc = pick([&](const std::string& n) { return n.find("encoder") != std::string::npos && ends(n, ".onnx"); });
  auto dec = pick([&](const std::string& n) { return n.find("decoder") != std::string::npos && ends(n, ".onnx"); });
  auto tok = pick([&](const std::string& n) { return ends(n, "tokens.txt"); });
  if (!enc || !dec || !tok) return std::nullopt;
  return WhisperFiles{*enc, *dec, *tok};
}

Result<std::string> library_version() {
  const char* v = SherpaOnnxGetVersionStr();
  std::string version = v ? v : "";
  if (version != kExpectedVersion)
    return err("speech library version " + version + " found, " + kExpectedVersion + " expected");
  return version;
}

// ---- A reader for the top level of an ONNX file (protobuf wire format) ----
namespace {

class Wire {
 public:
  explicit Wire(std::ifstream& in) : in_(in) {}
  bool varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      int c = in_.get();
      if (c == EOF) return false;
      v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return true;
    }
    return false;
  }
  std::uint64_t pos() { return static_cast<std::uint64_t>(in_.tellg()); }
  bool skip(std::uint64_t n, std::uint64_t limit) {
    if (pos() + n > limit) return false;
    in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
    return static_cast<bool>(in_);
  }
  bool bytes(std::uint64_t n, std::uint64_t limit, std::string& out) {
    if (pos() + n > limit || n > (1u << 20)) return false;
    out.resize(n);
    in_.read(out.data(), static_cast<std::streamsize>(n));
    return static_cast<bool>(in_);
  }
  // Walks the fields up to `limit`, calling on_len(field, length) for length-delimited fields
  // (which must consume exactly `length` bytes or skip them) and skipping the rest.
  template <class F>
  bool fields(std::uint64_t limit, F on_len) {
    while (pos() < limit) {
      std::uint64_t tag;
      if (!varint(tag)) return false;
      const std::uint64_t field = tag >> 3, type = tag & 7;
      std::uint64_t v;
      switch (type) {
        case 0:
          if (!varint(v)) return false;
          break;
        case 1:
          if (!skip(8, limit)) return false;
          break;
        case 5:
          if (!skip(4, limit)) return false;
          break;
        case 2: {
          if (!varint(v) || pos() + v > limit) return false;
          const std::uint64_t end = pos() + v;
          if (!on_len(field, v, end)) return false;
          if (pos() != end) return false;
          break;
        }
        default:
          return false;
      }
      if (field == 0) return false;
    }
    return pos() == limit;
  }

 private:
  std::ifstream& in_;
};

bool read_entry(Wire& w, std::uint64_t end, std::string& key, std::string& value) {
  return w.fields(end, [&](std::uint64_t f, std::uint64_t n, std::uint64_t e) {
    if (f == 1) return w.bytes(n, e, key);
    if (f == 2) return w.bytes(n, e, value);
    return w.skip(n, e);
  });
}

bool read_value_info_name(Wire& w, std::uint64_t end, std::string& name) {
  return w.fields(end, [&](std::uint64_t f, std::uint64_t n, std::uint64_t e) {
    if (f == 1) return w.bytes(n, e, name);
    return w.skip(n, e);
  });
}

}  // namespace

Result<OnnxSummary> read_onnx_summary(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return err("cannot open " + file.string());
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  in.seekg(0);
  Wire w(in);
  OnnxSummary out;
  bool ok = w.fields(size, [&](std::uint64_t f, std::uint64_t n, std::uint64_t end) {
    if (f == 14) {
      std::string k, v;
      if (!read_entry(w, end, k, v)) return false;
      out.metadata.emplace_back(std::move(k), std::move(v));
      return true;
    }
    if (f == 7) {
      return w.fields(end, [&](std::uint64_t gf, std::uint64_t gn, std::uint64_t gend) {
        if (gf == 11 || gf == 12) {
          std::string name;
          if (!read_value_info_name(w, gend, name)) return false;
          (gf == 11 ? out.inputs : out.outputs).push_back(std::move(name));
          return true;
        }
        return w.skip(gn, gend);
      });
    }
    return w.skip(n, end);
  });
  if (!ok) return err(file.string() + " is not an ONNX model");
  return out;
}

namespace {

// Keys the library's Whisper model reads from the encoder's metadata; it ends the process when
// one is missing, so a model is checked before it is handed over.
constexpr const char* kEncoderKeys[] = {
    "n_mels",   "n_text_layer", "n_text_ctx", "n_text_state",    "n_vocab",       "sot",       "eot",
    "blank_id", "translate",    "transcribe", "is_multilingual", "no_timestamps", "no_speech", "sot_sequence"};

Result<void> check_model(const WhisperFiles& files) {
  auto enc = read_onnx_summary(files.encoder);
  auto dec = read_onnx_summary(files.decoder);
  // A file that is not even a protobuf message is left to the library, whose own error names it.
  if (!enc || !dec) return {};
  auto value = [&](const std::string& key) -> const std::string* {
    for (const auto& [k, v] : enc->metadata)
      if (k == key) return &v;
    return nullptr;
  };
  for (const char* key : kEncoderKeys)
    if (!value(key)) return err(files.encoder.string() + ": '" + key + "' is missing from the model's metadata");
  if (const std::string* m = value("is_multilingual"); m && *m != "0")
    for (const char* key : {"all_language_tokens", "all_language_codes"})
      if (!value(key)) return err(files.encoder.string() + ": '" + key + "' is missing from the model's metadata");
  if (enc->inputs.size() != 1 || enc->outputs.size() < 2)
    return err(files.encoder.string() + " is not a Whisper encoder (1 input and 2 outputs expected)");
  if (dec->inputs.size() != 6 || dec->outputs.size() < 3)
    return err(files.decoder.string() + " is not a Whisper decoder (6 inputs and 3 outputs expected)");
  return {};
}

// The library catches a failure inside a decode, prints it on standard error and answers an
// empty text, which would look like silence; its C API has no log or error hook to hear it
// otherwise. So the decode call runs on a thread of its own that first unshares its file
// descriptor table from the process: only that thread's fd 2 is pointed at a memory file, and
// every other thread's standard error (our PANIC lines included) stays where it was, undelayed.
// What the library printed is passed on to the real standard error afterwards. The unshared
// table holds its copies of the process's descriptors only while the decode runs.
struct Printed {
  bool captured = false;  // false: the capture could not be set up and `fn` ran uncaptured
  std::string text;
};

// What was written to `fd`; empty when it cannot be read back (or held).
std::string read_all(int fd) noexcept {
  std::string out;
  try {
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end > 0) {
      out.resize(static_cast<std::size_t>(end));
      if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) out.clear();
    }
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

// Runs `fn` (which must not throw) with its thread's standard error captured.
template <class F>
Printed run_capturing_stderr(F fn) {
  Printed printed;
  int refused = 0;
  auto body = [&] {
    pthread_setname_np(pthread_self(), "stt-decode");
    int mem = -1, saved = -1;
    // Without an unshared table fd 2 is the process's: it is then left alone.
    if (unshare(CLONE_FILES) == 0) {
      mem = memfd_create("orvane-stt-stderr", MFD_CLOEXEC);
      if (mem >= 0) saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
      printed.captured = saved >= 0 && dup2(mem, 2) >= 0;
    } else {
      refused = errno;
    }
    fn();
    if (printed.captured) {
      std::fflush(stderr);
      dup2(saved, 2);
      printed.text = read_all(mem);
      (void)base::fileio::write_all(2, printed.text.data(), printed.text.size());
    }
    if (saved >= 0) close(saved);
    if (mem >= 0) close(mem);
  };
  try {
    std::thread t(body);
    t.join();
  } catch (const std::system_error&) {
    // No thread to spare: decode here, uncaptured, rather than not at all.
    if (!printed.captured) fn();
  }
  if (refused) {
    // A sandbox may forbid unsharing; say once why failed decodes will then read as silence.
    static std::once_flag once;
    std::call_once(once, [&] {
      base::logging::write("WARN", "speech model errors cannot be heard (" + base::fileio::os_error_text(refused) +
                                       "); a failing decode reads as silence");
    });
  }
  return printed;
}

// The failure the library reported in what it printed during a decode, if it reported one.
std::optional<std::string> reported_failure(const std::string& printed) {
  const std::size_t at = printed.find("Caught exception:");
  if (at == std::string::npos) return std::nullopt;
  std::size_t b = at + std::strlen("Caught exception:");
  while (b < printed.size() && (printed[b] == '\n' || printed[b] == ' ')) ++b;
  std::size_t e = printed.find("\n\n", b);
  std::string what = printed.substr(b, e == std::string::npos ? std::string::npos : e - b);
  return what.empty() ? std::string("the model failed") : what;
}

// One loaded recognizer. The library's Whisper recognizer keeps its decode settings (which we
// change per decode: the tail padding) in the recognizer itself, not in the stream, so a stream
// per thread would not make two decodes on it safe: decodes take `decode_mutex` one at a time.
// Decodes of different recognizers run at once. No lock of the listening state is held while
// `decode_mutex` is.
struct Recognizer {
  std::string encoder, decoder, tokens;
  SherpaOnnxOfflineRecognizerConfig config{};
  const SherpaOnnxOfflineRecognizer* handle = nullptr;
  std::mutex decode_mutex;
  ~Recognizer() {
    if (handle) SherpaOnnxDestroyOfflineRecognizer(handle);
  }
};

class SherpaDecoder : public listening::engines::Decoder {
 public:
  explicit SherpaDecoder(std::shared_ptr<Recognizer> r) : r_(std::move(r)) {}

  Result<std::string> decode(const std::vector<float>& samples,
                             const listening::engines::DecodeOptions& opts) override {
    // The library's feature extractor fails on spans shorter than one frame; a few milliseconds
    // of trailing silence make them decodable.
    constexpr std::size_t kMinSamples = 1600;
    std::vector<float> padded;
    const std::vector<float>* in = &samples;
    if (samples.size() < kMinSamples) {
      padded = samples;
      padded.resize(kMinSamples, 0.0f);
      in = &padded;
    }
    std::lock_guard lock(r_->decode_mutex);
    // Partials (shrunk) get a short silent tail; finals the library's default.
    r_->config.model_config.whisper.tail_paddings =
        (opts.partial && opts.shrink) ? listening::engines::partial_tail_frames(in->size()) : 0;
    std::string text;
    std::optional<std::string> failure;
    const SherpaOnnxOfflineStream* stream = nullptr;
    try {
      SherpaOnnxOfflineRecognizerSetConfig(r_->handle, &r_->config);
      stream = SherpaOnnxCreateOfflineStream(r_->handle);
      if (!stream) return err("could not create a decoding stream");
      SherpaOnnxAcceptWaveformOffline(stream, 16000, in->data(), static_cast<std::int32_t>(in->size()));
      const auto* handle = r_->handle;
      std::exception_ptr thrown;
      const Printed printed = run_capturing_stderr([&]() noexcept {
        try {
          SherpaOnnxDecodeOfflineStream(handle, stream);
        } catch (...) {
          thrown = std::current_exception();
        }
      });
      if (thrown) std::rethrow_exception(thrown);
      failure = reported_failure(printed.text);
      if (!failure) {
        const SherpaOnnxOfflineRecognizerResult* res = SherpaOnnxGetOfflineStreamResult(stream);
        if (!res) {
          failure = "no result";
        } else {
          text = res->text ? res->text : "";
          SherpaOnnxDestroyOfflineRecognizerResult(res);
        }
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (stream) SherpaOnnxDestroyOfflineStream(stream);
    if (failure) return err(*failure);
    return text;
  }

 private:
  std::shared_ptr<Recognizer> r_;
};

}  // namespace

Result<std::shared_ptr<listening::engines::LoadedModel>> load_whisper(const std::string& id, const fs::path& folder,
                                                                      bool debug) {
  const std::string failed = "Failed to create a new whisper context.";
  if (auto v = library_version(); !v) return err(failed + " (" + v.error() + ")");
  auto files = whisper_files(folder);
  if (!files) return err(failed + " (" + folder.string() + " lacks an encoder, a decoder or a token table)");
  if (auto c = check_model(*files); !c) return err(failed + " (" + c.error() + ")");

  auto r = std::make_shared<Recognizer>();
  r->encoder = files->encoder.string();
  r->decoder = files->decoder.string();
  r->tokens = files->tokens.string();
  auto& c = r->config;
  c.feat_config.sample_rate = 16000;
  c.feat_config.feature_dim = 80;
  c.model_config.whisper.encoder = r->encoder.c_str();
  c.model_config.whisper.decoder = r->decoder.c_str();
  c.model_config.whisper.language = "en";
  c.model_config.whisper.task = "transcribe";
  c.model_config.tokens = r->tokens.c_str();
  c.model_config.num_threads = static_cast<std::int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  c.model_config.debug = debug ? 1 : 0;
  c.model_config.provider = "cpu";
  c.decoding_method = "greedy_search";
  try {
    r->handle = SherpaOnnxCreateOfflineRecognizer(&c);
  } catch (const std::exception& e) {
    return err(failed + " (" + e.what() + ")");
  }
  if (!r->handle) return err(failed);
  c.model_config.debug = 0;  // SetConfig before every decode would print it again

  auto model = std::make_shared<listening::engines::LoadedModel>();
  model->id = id;
  model->new_state = [r]() -> Result<std::unique_ptr<listening::engines::Decoder>> {
    return std::unique_ptr<listening::engines::Decoder>(std::make_unique<SherpaDecoder>(r));
  };
  return model;
}

}  // namespace listening::engines::sherpa
