// The streaming engine against the speech library for real: our declarations of the online
// recognizer's configuration against the library's own print of what it parsed, model folders it
// refuses (without taking the process down), and decoding a tiny streaming transducer generated
// for the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "listening/engines/nemotron.hpp"
#include "listening/engines/sherpa_capi.hpp"
#include "model_generator.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace listening::engines::nemotron;
using engines_test::tone;
using testing_support::slurp;
using testing_support::TempDir;

namespace {

const fs::path kStreamingScript = fs::path(ORVANE_ENGINES_TEST_DATA) / "make_tiny_streaming.py";

void make_streaming_model(const fs::path& dir, std::vector<std::string> flags = {}) {
  engines_test::run_generator(kStreamingScript, dir, std::move(flags));
}

}  // namespace

// Every field gets a distinctive value (the last of each nested struct included, so a shifted or
// shortened struct shows), and the bytes after the struct are 0x01, which the library would read
// as an impossible pointer or as 16843009 if it expected a field we do not declare. It prints
// what it parsed with `debug` on and then refuses the missing files. In a child process, so
// nothing the library does with these values can touch the test process.
TEST(NemotronLibrary, OnlineConfigurationLayoutMatchesTheLibrary) {
  using namespace listening::engines::sherpa;
  TempDir tmp;
  const fs::path out = tmp.path() / "print.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    struct {
      SherpaOnnxOnlineRecognizerConfig c;
      unsigned char after[512];
    } w;
    std::memset(&w, 0x01, sizeof w);
    auto& c = w.c;
    c.feat_config = {16007, 83};
    auto& m = c.model_config;
    m.transducer = {"/t-enc", "/t-dec", "/t-join"};
    m.paraformer = {"/p-enc", "/p-dec"};
    m.zipformer2_ctc.model = "/z2ctc";
    m.tokens = "/tok-7.txt";
    m.num_threads = 5;
    m.provider = "cpu-x";
    m.debug = 1;
    m.model_type = "mt-x";
    m.modeling_unit = "bpe";
    m.bpe_vocab = "/bpe-vocab";
    m.tokens_buf = "a 0\n";
    m.tokens_buf_size = 4;
    m.nemo_ctc.model = "/nemo-ctc";
    m.t_one_ctc.model = "/t-one";
    c.decoding_method = "modified_beam_search";
    c.max_active_paths = 9;
    c.enable_endpoint = 1;
    c.rule1_min_trailing_silence = 1.25f;
    c.rule2_min_trailing_silence = 0.625f;
    c.rule3_min_utterance_length = 17.5f;
    c.hotwords_file = "/hotwords";
    c.hotwords_score = 2.25f;
    c.ctc_fst_decoder_config = {"/graph", 777};
    c.rule_fsts = "/rule-fsts";
    c.rule_fars = "/rule-fars";
    c.blank_penalty = 0.125f;
    c.hotwords_buf = "Genesis\n";
    c.hotwords_buf_size = 8;
    c.hr = {"/hr-dict", "/hr-lexicon", "/hr-rules"};
    const auto* r = SherpaOnnxCreateOnlineRecognizer(&c);
    _exit(r == nullptr ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string printed = slurp(out);
  ASSERT_TRUE(WIFEXITED(status)) << "the library crashed on our configuration:\n" << printed;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the library accepted a configuration of missing files";
  const char* expected[] = {
      "FeatureExtractorConfig(sampling_rate=16007, feature_dim=83,",
      "OnlineTransducerModelConfig(encoder=\"/t-enc\", decoder=\"/t-dec\", joiner=\"/t-join\")",
      "OnlineParaformerModelConfig(encoder=\"/p-enc\", decoder=\"/p-dec\")",
      "OnlineZipformer2CtcModelConfig(model=\"/z2ctc\")",
      "OnlineNeMoCtcModelConfig(model=\"/nemo-ctc\")",
      "OnlineToneCtcModelConfig(model=\"/t-one\")",
      "provider=\"cpu-x\"",
      "tokens=\"/tok-7.txt\", num_threads=5, warm_up=0, debug=True, model_type=\"mt-x\", modeling_unit=\"bpe\", "
      "bpe_vocab=\"/bpe-vocab\")",
      "rule1=EndpointRule(must_contain_nonsilence=False, min_trailing_silence=1.25,",
      "rule2=EndpointRule(must_contain_nonsilence=True, min_trailing_silence=0.625,",
      "min_utterance_length=17.5)",
      "OnlineCtcFstDecoderConfig(graph=\"/graph\", max_active=777), enable_endpoint=True, max_active_paths=9, "
      "hotwords_score=2.25, hotwords_file=\"/hotwords\", decoding_method=\"modified_beam_search\", "
      "blank_penalty=0.125,",
      "rule_fsts=\"/rule-fsts\", rule_fars=\"/rule-fars\", reset_encoder=False, "
      "hr=HomophoneReplacerConfig(lexicon=\"/hr-lexicon\", rule_fsts=\"/hr-rules\"))",
  };
  for (const char* e : expected)
    EXPECT_NE(printed.find(e), std::string::npos) << "missing: " << e << "\nin:\n" << printed;
  EXPECT_EQ(printed.find("16843009"), std::string::npos) << printed;
}

namespace {

struct Folders {
  TempDir tmp;
  fs::path good = tmp.path() / "good";
  Folders() { make_streaming_model(good); }
};
Folders& folders() {
  static Folders f;
  return f;
}

}  // namespace

// Folders the library would refuse, or would end the process on: each is a load error and the
// test process goes on.
TEST(NemotronLibrary, BrokenModelFoldersAreLoadErrors) {
  TempDir tmp;
  const fs::path no_vocab = tmp.path() / "no-vocab";
  fs::copy(folders().good, no_vocab);
  fs::remove(no_vocab / "bpe.vocab");
  const fs::path garbage = tmp.path() / "garbage";
  fs::create_directories(garbage);
  for (const char* n : {"encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt", "bpe.vocab"})
    std::ofstream(garbage / n) << "not-a-model 1\n";
  const fs::path nemo = tmp.path() / "nemo", untyped = tmp.path() / "untyped", bad_vocab = tmp.path() / "bad-vocab";
  make_streaming_model(nemo, {"--nemo-decoder"});
  make_streaming_model(untyped, {"--no-model-type"});
  make_streaming_model(bad_vocab, {"--bad-vocab"});

  const struct {
    fs::path folder;
    std::string why;
  } cases[] = {
      {no_vocab, "refused"},
      {garbage, "protobuf parsing failed"},
      {nemo, "'vocab_size' is missing from the model's metadata"},
      {untyped, "is not a streaming transducer the speech library knows"},
      {bad_vocab, "line 59 is not a piece and a score"},
      {tmp.path() / "missing", "refused"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.folder == tmp.path() / "missing" || model_ready(c.folder)) << c.folder;
    std::string why;
    auto r = create_recognizer(c.folder, {}, &why);
    ASSERT_FALSE(r.ok()) << c.folder;
    EXPECT_EQ(r.error(), "Could not load the Nemotron speech model.");
    EXPECT_NE(why.find(c.why), std::string::npos) << c.folder << ": " << why;
  }
}

// The generated model hears "hello world" where voice begins and nothing in silence; through the
// engine's step that is one partial and one final at the last word's position, after a second of
// quiet, and nothing from the new stream that hears the last second again.
TEST(NemotronLibrary, TheEngineDecodesTheGeneratedModel) {
  auto r = create_recognizer(folders().good);
  ASSERT_TRUE(r.ok()) << r.error();
  auto state = listening::ListenState::create();
  Engine engine(*r, 0);
  // A second of quiet, a tenth of voice (the model speaks at its onset), two seconds of quiet.
  const std::vector<std::pair<float, int>> pieces = {{0.0f, 10}, {0.1f, 1}, {0.0f, 20}};
  std::vector<Out> outs;
  int decoded = 0;
  for (auto [amp, ticks] : pieces)
    for (int t = 0; t < ticks; ++t) {
      auto block = tone(1600, amp);
      {
        std::lock_guard l(state.samples->m);
        state.samples->value.insert(state.samples->value.end(), block.begin(), block.end());
        state.sample_clock->fetch_add(block.size());
      }
      auto s = engine.step(state.sample_clock->load(), 0, state);
      decoded += s.decoded;
      outs.insert(outs.end(), s.outs.begin(), s.outs.end());
    }
  EXPECT_GT(decoded, 15);
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0], (Out{false, "hello world", 0, 0}));
  EXPECT_TRUE(outs[1].final);
  EXPECT_EQ(outs[1].text, "hello world");
  EXPECT_EQ(outs[1].seg, 0u);
  // The second word comes one output frame (40 ms) after the first, at the start of the voice.
  EXPECT_NEAR(static_cast<double>(outs[1].position), 1.04 * 16000, 0.2 * 16000);
  EXPECT_EQ(engine.seg(), 1u);
}

// The process-wide cache of start_listening: one recognizer per model id, reused while the same
// id is asked for, rebuilt on a switch, and kept as it was when a build fails.
TEST(NemotronLibrary, TheRecognizerCacheBuildsOncePerModel) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a", b = tmp.path() / "b", broken = tmp.path() / "broken";
  fs::copy(folders().good, a);
  fs::copy(folders().good, b);
  fs::copy(folders().good, broken);
  fs::remove(broken / "bpe.vocab");
  auto first = cached_recognizer("nemotron-160", a);
  ASSERT_TRUE(first.ok()) << first.error();
  auto again = cached_recognizer("nemotron-160", b);  // same id: the folder is not looked at
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  auto failed = cached_recognizer("nemotron-560", broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not load the Nemotron speech model.");
  auto kept = cached_recognizer("nemotron-160", a);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, *first);
  auto other = cached_recognizer("nemotron-560", b);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_NE(*other, *first);
  auto back = cached_recognizer("nemotron-160", a);
  ASSERT_TRUE(back.ok());
  EXPECT_NE(*back, *first);  // switching back builds it again
}
