// The speech library for real: our declarations against the library's own view of them, loading
// (and refusing) model folders, and decoding on a tiny Whisper-shaped model generated for the test.
#include "listening/engines/sherpa_whisper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "listening/engines/segmented.hpp"
#include "listening/engines/sherpa_capi.hpp"
#include "model_generator.hpp"
#include "support/fake_clock.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engines_test::tone;
using testing_support::FakeApp;
using testing_support::slurp;
using testing_support::TempDir;

namespace {

const fs::path kWhisperScript = fs::path(ORVANE_ENGINES_TEST_DATA) / "make_tiny_whisper.py";

// Empty flags give the model that decodes; the tests get their faulty models by passing one flag
// to the same script.
void make_whisper_model(const fs::path& dir, std::vector<std::string> flags = {}) {
  engines_test::run_generator(kWhisperScript, dir, std::move(flags));
}

// Member order matters: the three paths are built from tmp, so tmp has to be declared, and thus
// constructed, before them. The folders share the lifetime of tmp.
struct Generated {
  TempDir tmp;
  fs::path good = tmp.path() / "good", broken = tmp.path() / "broken", bare = tmp.path() / "bare";
  Generated() {
    make_whisper_model(good);
    make_whisper_model(broken, {"--broken-decoder"});
    make_whisper_model(bare, {"--no-metadata"});
  }
};

// The static is built on the first call, so the generator runs three times per test process
// however many tests ask for a model. The folders are shared between tests: a test that needs a
// changed folder copies the files out first.
Generated& generated() {
  static Generated g;
  return g;
}

}  // namespace

// The configuration structs cross a C interface as raw memory, so another library version may
// expect other offsets. Moving to a new version means changing this string together with the
// declarations, and rechecking the layout test below.
TEST(SherpaLibrary, VersionIsThePinnedOne) {
  auto v = listening::engines::sherpa::library_version();
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(*v, "1.12.28");
}

// Every field of our configuration structs gets a distinctive value (the last field of each
// nested struct included, so a shifted or shortened struct shows); the library prints what it
// parsed when `debug` is on and then refuses the missing files. Runs in a child process so that
// nothing the library does with these values can touch the test process.
TEST(SherpaLibrary, ConfigurationLayoutMatchesTheLibrary) {
  TempDir tmp;
  const fs::path out = tmp.path() / "print.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The library prints its configuration on standard error; pointing fd 2 at the file lets the
    // parent read it once the child is gone.
    dup2(fd, 2);
    using namespace listening::engines::sherpa;
    SherpaOnnxOfflineRecognizerConfig c;
    // Whatever is not set below is then a null pointer or zero instead of stack garbage that the
    // library might follow as a string.
    std::memset(&c, 0, sizeof c);
    c.feat_config = {16007, 83};
    auto& m = c.model_config;
    m.transducer = {"/t-enc", "/t-dec", "/t-join"};
    m.paraformer.model = "/para";
    m.nemo_ctc.model = "/nemo";
    // The two neighbouring flags at the end differ, 0 and 1, so swapping them would show: the
    // print must say False for token timestamps and True for segment timestamps.
    m.whisper = {"/nonexistent/enc-7.onnx", "/nonexistent/dec-7.onnx", "xx", "tasky", 4321, 0, 1};
    m.tdnn.model = "/tdnn";
    m.tokens = "/nonexistent/tok-7.txt";
    m.num_threads = 5;
    m.debug = 1;
    m.provider = "cpu-x";
    m.model_type = "mt-x";
    m.modeling_unit = "bpe";
    m.bpe_vocab = "/bpe-vocab";
    m.telespeech_ctc = "/tele";
    m.sense_voice = {"/sv", "sl", 1};
    m.moonshine = {"/mpre", "/menc", "/muncached", "/mcached", "/mmerged"};
    m.fire_red_asr = {"/fr-enc", "/fr-dec"};
    m.dolphin.model = "/dolphin";
    m.zipformer_ctc.model = "/zctc";
    m.canary = {"/c-enc", "/c-dec", "cs", "ct", 1};
    m.wenet_ctc.model = "/wenet";
    m.omnilingual.model = "/omni";
    m.medasr.model = "/medasr";
    // The fractions here and below (0.5, 0.25, 0.75, 2.25, 0.125) are exact in binary, so they
    // print without rounding digits and can be matched as text.
    m.funasr_nano = {"/fa-adaptor", "/fa-llm", "/fa-emb", "/fa-tok", "sysp", "userp", 99,
                     0.5f,          0.25f,     77,        "fl",      1,      "fa-hot"};
    m.fire_red_asr_ctc.model = "/fr-ctc";
    c.lm_config = {"/lm", 0.75f};
    c.decoding_method = "greedy_search";
    c.max_active_paths = 9;
    c.hotwords_file = "/hotwords";
    c.hotwords_score = 2.25f;
    c.rule_fsts = "/rule-fsts";
    c.rule_fars = "/rule-fars";
    c.blank_penalty = 0.125f;
    c.hr = {"/hr-dict", "/hr-lexicon", "/hr-rules"};
    const auto* r = SherpaOnnxCreateOfflineRecognizer(&c);
    // Null means the library refused the missing files, the wanted outcome, and gives 0. Leaving
    // through _exit skips the static destructors and exit handlers copied from the test process,
    // and does not flush its buffered output a second time.
    _exit(r == nullptr ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Read only after waitpid, when the child can write no more. It is read before the exit status
  // is checked so that a crash report can show how far the print got.
  const std::string printed = slurp(out);
  ASSERT_TRUE(WIFEXITED(status)) << "the library crashed on our configuration:\n" << printed;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the library accepted a configuration of missing files";
  // Each entry is searched for on its own, so the order of the entries is free, while the field
  // order inside one entry is checked. The first hr field, "/hr-dict", is not among the expected
  // texts; it shows only through the two fields after it landing in the right place.
  const char* expected[] = {
      "sampling_rate=16007, feature_dim=83",
      "OfflineTransducerModelConfig(encoder_filename=\"/t-enc\", decoder_filename=\"/t-dec\", "
      "joiner_filename=\"/t-join\")",
      "OfflineParaformerModelConfig(model=\"/para\")",
      "OfflineNemoEncDecCtcModelConfig(model=\"/nemo\")",
      "OfflineWhisperModelConfig(encoder=\"/nonexistent/enc-7.onnx\", decoder=\"/nonexistent/dec-7.onnx\", "
      "language=\"xx\", task=\"tasky\", tail_paddings=4321, enable_token_timestamps=False, "
      "enable_segment_timestamps=True)",
      "OfflineFireRedAsrModelConfig(encoder=\"/fr-enc\", decoder=\"/fr-dec\")",
      "OfflineTdnnModelConfig(model=\"/tdnn\")",
      "OfflineZipformerCtcModelConfig(model=\"/zctc\")",
      "OfflineWenetCtcModelConfig(model=\"/wenet\")",
      "OfflineSenseVoiceModelConfig(model=\"/sv\", language=\"sl\", use_itn=True)",
      "OfflineMoonshineModelConfig(preprocessor=\"/mpre\", encoder=\"/menc\", uncached_decoder=\"/muncached\", "
      "cached_decoder=\"/mcached\", merged_decoder=\"/mmerged\")",
      "OfflineDolphinModelConfig(model=\"/dolphin\")",
      "OfflineCanaryModelConfig(encoder=\"/c-enc\", decoder=\"/c-dec\", src_lang=\"cs\", tgt_lang=\"ct\", "
      "use_pnc=True)",
      "OfflineOmnilingualAsrCtcModelConfig(model=\"/omni\")",
      "encoder_adaptor=\"/fa-adaptor\", llm=\"/fa-llm\", embedding=\"/fa-emb\", tokenizer=\"/fa-tok\", "
      "system_prompt=\"sysp\", user_prompt=\"userp\", max_new_tokens=99, temperature=0.5, top_p=0.25, seed=77, "
      "language=\"fl\", itn=True, hotwords=\"fa-hot\")",
      "OfflineMedAsrCtcModelConfig(model=\"/medasr\")",
      "OfflineFireRedAsrCtcModelConfig(model=\"/fr-ctc\")",
      "telespeech_ctc=\"/tele\", tokens=\"/nonexistent/tok-7.txt\", num_threads=5, debug=True, provider=\"cpu-x\", "
      "model_type=\"mt-x\", modeling_unit=\"bpe\", bpe_vocab=\"/bpe-vocab\")",
      "OfflineLMConfig(model=\"/lm\", scale=0.75",
      "decoding_method=\"greedy_search\", max_active_paths=9, hotwords_file=\"/hotwords\", hotwords_score=2.25, "
      "blank_penalty=0.125, rule_fsts=\"/rule-fsts\", rule_fars=\"/rule-fars\", "
      "hr=HomophoneReplacerConfig(lexicon=\"/hr-lexicon\", rule_fsts=\"/hr-rules\"))",
  };
  // EXPECT rather than ASSERT, so one run lists every fragment that is missing and not just the
  // first.
  for (const char* e : expected)
    EXPECT_NE(printed.find(e), std::string::npos) << "missing: " << e << "\nin:\n" << printed;
}

// The loads run in the test process itself, without a fork: a library that exits on a bad model
// would end the whole test run here.
TEST(SherpaWhisper, LoadErrorsAreTextsAndTheProcessSurvives) {
  auto& g = generated();
  TempDir tmp;
  const fs::path garbage = tmp.path() / "garbage";
  fs::create_directories(garbage);
  // The names have the right endings, so these files pass the choice by name and the refusal has
  // to come from the parser. Their "x" prefix differs from the id "tiny.en" passed below, which
  // shows that the two need not match.
  for (const char* n : {"x-encoder.onnx", "x-decoder.onnx"}) std::ofstream(garbage / n) << "this is not a model";
  std::ofstream(garbage / "x-tokens.txt") << "IQ== 0\n";
  const fs::path no_tokens = tmp.path() / "no-tokens";
  fs::create_directories(no_tokens);
  // The encoder and decoder are good ones, so the absent token table is the sole reason for the
  // refusal.
  fs::copy_file(g.good / "tiny.en-encoder.onnx", no_tokens / "tiny.en-encoder.onnx");
  fs::copy_file(g.good / "tiny.en-decoder.onnx", no_tokens / "tiny.en-decoder.onnx");

  struct Case {
    fs::path folder;
    std::string contains;
  } cases[] = {
      {tmp.path() / "missing", "lacks an encoder, a decoder or a token table"},
      {no_tokens, "lacks an encoder, a decoder or a token table"},
      {garbage, "Protobuf parsing failed"},
      {g.bare, "'n_mels' is missing from the model's metadata"},
  };
  for (const auto& c : cases) {
    auto r = listening::engines::sherpa::load_whisper("tiny.en", c.folder);
    ASSERT_FALSE(r.ok()) << c.folder;
    // rfind with position 0 can match only at the start, so this checks the prefix; the cause
    // specific to the case may stand anywhere after it.
    EXPECT_EQ(r.error().rfind("Failed to create a new whisper context.", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.contains), std::string::npos) << r.error();
  }
}

TEST(SherpaWhisper, ModelFilesArePickedByName) {
  TempDir tmp;
  const fs::path& d = tmp.path();
  // Both precisions are present for encoder and decoder, created in opposite order, and the int8
  // file must win both times. The content "x" is no model, so the choice has to rest on names
  // alone.
  for (const char* n : {"tiny.en-encoder.onnx", "tiny.en-encoder.int8.onnx", "tiny.en-decoder.int8.onnx",
                        "tiny.en-decoder.onnx", "tiny.en-tokens.txt", "README.md"})
    std::ofstream(d / n) << "x";
  auto f = listening::engines::sherpa::whisper_files(d);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->encoder.filename(), "tiny.en-encoder.int8.onnx");
  EXPECT_EQ(f->decoder.filename(), "tiny.en-decoder.int8.onnx");
  EXPECT_EQ(f->tokens.filename(), "tiny.en-tokens.txt");
  fs::remove(d / "tiny.en-tokens.txt");
  EXPECT_FALSE(listening::engines::sherpa::whisper_files(d).has_value());
  // A folder that does not exist gives an empty result, the same answer as an incomplete one, and
  // no filesystem exception.
  EXPECT_FALSE(listening::engines::sherpa::whisper_files(d / "nope").has_value());
}

TEST(SherpaWhisper, DecodesTheGeneratedModel) {
  auto loaded = listening::engines::sherpa::load_whisper("tiny.en", generated().good);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  auto state = (*loaded)->new_state();
  ASSERT_TRUE(state.ok());
  // The first star opens the Result, the second the unique_ptr. The decoder stays owned by state,
  // which has to outlive this reference.
  auto& d = **state;
  for (bool partial : {true, false}) {
    // At 16 samples per millisecond these are spans of 1, 3 and 8 seconds. All six decodes use one
    // decoder, so text or state left over from an earlier span would show in a later one.
    for (std::size_t n : {16000u, 48000u, 128000u}) {
      auto r = listening::engines::run_whisper_checked(d, tone(n), partial, true);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->text, "hello world") << n << (partial ? " partial" : " final");
    }
  }
  // A span far shorter than a feature frame is padded, not handed over as it is.
  auto r = listening::engines::run_whisper_checked(d, tone(1), true, true);
  EXPECT_TRUE(r.ok()) << r.error();
}

TEST(SherpaWhisper, AFailingDecodeIsAnErrorNotEmptyText) {
  auto loaded = listening::engines::sherpa::load_whisper("tiny.en", generated().broken);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  auto state = (*loaded)->new_state();
  ASSERT_TRUE(state.ok());
  auto r = listening::engines::run_whisper_checked(**state, tone(16000), false, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("speech model error: ", 0), 0u) << r.error();
  // This wording is the library's own report, so finding it proves that the cause was picked up
  // and not merely that the decode failed.
  EXPECT_NE(r.error().find("Unexpected input data type"), std::string::npos) << r.error();
  // Standard error is back in place afterwards.
  EXPECT_EQ(write(2, "", 0), 0);
}

// The report of a failed decode is heard without pointing the process's standard error anywhere:
// another thread sees its own fd 2 all along, while decodes keep failing on another.
TEST(SherpaWhisper, AFailingDecodeLeavesOtherThreadsStandardErrorAlone) {
  auto loaded = listening::engines::sherpa::load_whisper("tiny.en", generated().broken);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Device and inode together identify the open file, so comparing them tells whether fd 2 still
  // refers to the same one.
  struct stat before {};
  ASSERT_EQ(fstat(2, &before), 0);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread decoding([&] {
    auto st = (*loaded)->new_state();
    // Without a decoding state the loop ends at once and failures stays 0, so the count of 30
    // below fails instead of the thread dereferencing an empty result.
    for (int i = 0; i < 30 && st; ++i)
      if (!listening::engines::run_whisper_checked(**st, tone(16000), false, true).ok()) ++failures;
    // Set on every normal way out of the loop, including a missing state; the watching loop below
    // has no other end.
    done = true;
  });
  int looks = 0, elsewhere = 0;
  // Looks without pausing, because a redirection would last no longer than one decode and a
  // sleeping watcher could miss it.
  while (!done) {
    struct stat now {};
    ++looks;
    if (fstat(2, &now) != 0 || now.st_dev != before.st_dev || now.st_ino != before.st_ino) ++elsewhere;
  }
  decoding.join();
  EXPECT_EQ(failures.load(), 30);
  // Guards against an empty pass: if the decodes ended before the first look, elsewhere would be 0
  // without anything having been observed.
  EXPECT_GT(looks, 0);
  EXPECT_EQ(elsewhere, 0) << "fd 2 pointed elsewhere in " << elsewhere << " of " << looks << " looks";
}

// Where a sandbox refuses to unshare the descriptor table, nothing is captured: fd 2 stays the
// process's, the decode still answers, and the log says once why failures now read as silence.
// Runs in a child process, which alone gets the seccomp filter that refuses unshare().
TEST(SherpaWhisper, WithoutUnshareStandardErrorIsLeftAloneAndTheLogSaysSo) {
  // Taken before the fork, so the generator runs in the parent, free of the filter, and the child
  // merely reads the finished folder.
  const fs::path broken = generated().broken;
  TempDir tmp;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A hung child is killed by SIGALRM after two minutes. Without it the parent's waitpid, which
    // has no time limit, would hang as well.
    alarm(120);
    // Loads the system call number and compares it with unshare. On a match the jump offset is 0
    // and the next instruction returns EPERM; otherwise offset 1 skips that one and the call is
    // allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // An unprivileged process may install a filter only after giving up new privileges, so the
    // order of the two calls matters. Both come before the model is loaded, because threads
    // started later inherit the filter. Exit code 10 is kept for this step, and the parent turns
    // it into a skip.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
      _exit(10);
    struct stat before {};
    fstat(2, &before);
    base::logging::init_at(tmp.path());
    auto loaded = listening::engines::sherpa::load_whisper("tiny.en", broken);
    // Assertions in the child would not reach the parent's report, so each step has its own exit
    // code: 2 for loading, 3 for the decoding state, 4 for a wrong decode result, 5 for a changed
    // fd 2.
    if (!loaded) _exit(2);
    auto st = (*loaded)->new_state();
    if (!st) _exit(3);
    // Two failing decodes give the warning a chance to be repeated, which the parent then rules
    // out in the log.
    for (int i = 0; i < 2; ++i) {
      auto r = listening::engines::run_whisper_checked(**st, tone(16000), false, true);
      if (!r || !r->text.empty()) _exit(4);  // the failure cannot be heard: it reads as silence
    }
    struct stat after {};
    fstat(2, &after);
    _exit(after.st_ino == before.st_ino && after.st_dev == before.st_dev ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  // Has to come before the check for 0, or a machine that refuses the filter would count as a
  // failure.
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no seccomp filter here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string log = slurp(tmp.path() / "logs" / "orvane.log");
  const std::string warn = "WARN  speech model errors cannot be heard (Operation not permitted (os error 1))";
  ASSERT_NE(log.find(warn), std::string::npos) << log;
  // The first and the last occurrence are at the same position exactly when there is one.
  EXPECT_EQ(log.find(warn), log.rfind(warn)) << "said more than once:\n" << log;
}

// The model is shared, but each thread makes its own decoding state from it; that is the split of
// ownership under test.
TEST(SherpaWhisper, TwoThreadsShareOneModel) {
  auto loaded = listening::engines::sherpa::load_whisper("tiny.en", generated().good);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  std::atomic<int> good{0}, bad{0};
  auto work = [&] {
    auto st = (*loaded)->new_state();
    // The comma expression counts the failure and still returns void. The other thread could then
    // reach at most 20 good decodes, so both totals below would fail.
    if (!st) return ++bad, void();
    for (int i = 0; i < 20; ++i) {
      // Lengths grow from 16000 to 46400 samples and partial alternates with final, so the two
      // threads are often inside decodes of different shapes at the same time.
      auto r = listening::engines::run_whisper_checked(**st, tone(16000 + 1600 * i), i % 2 == 0, true);
      (r.ok() && r->text == "hello world") ? ++good : ++bad;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(good.load(), 40);
  EXPECT_EQ(bad.load(), 0);
}

TEST(SherpaWhisper, EnsureLocalModelLoadsOnceAndKeepsTheOldOneOnFailure) {
  FakeApp app;
  auto state = listening::ListenState::create();
  const fs::path models = listening::engines::models_dir(app);
  EXPECT_EQ(models, app.data / "models");
  // fs::copy creates the "tiny.en" folder but not its parent, so the models folder has to exist by
  // now.
  fs::copy(generated().good, models / "tiny.en");
  fs::create_directories(models / "base.en");
  for (const char* n : {"base.en-encoder.onnx", "base.en-decoder.onnx", "base.en-tokens.txt"})
    std::ofstream(models / "base.en" / n) << "garbage";

  EXPECT_TRUE(listening::engines::local_model_ready(app, "tiny.en"));
  EXPECT_TRUE(listening::engines::local_model_ready(app, "base.en"));  // complete, though not loadable
  EXPECT_FALSE(listening::engines::local_model_ready(app, "small.en"));
  EXPECT_FALSE(listening::engines::local_model_ready(app, ".."));

  ASSERT_TRUE(listening::engines::ensure_local_model(app, state, "tiny.en").ok());
  // This copy of the shared pointer keeps the first model alive. A second load could therefore not
  // land at the same address, and pointer equality below really means the same model.
  auto first = state.whisper_context->value;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "tiny.en");
  EXPECT_EQ(state.whisper_model->value, "tiny.en");
  ASSERT_TRUE(listening::engines::ensure_local_model(app, state, "tiny.en").ok());
  EXPECT_EQ(state.whisper_context->value, first);  // not loaded again

  // The files are complete by name, so the failure comes from the load itself. The model and its
  // recorded id must both stay as they were; changing one alone would make them disagree.
  auto bad = listening::engines::ensure_local_model(app, state, "base.en");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("Failed to create a new whisper context."), std::string::npos);
  EXPECT_EQ(state.whisper_context->value, first);
  EXPECT_EQ(state.whisper_model->value, "tiny.en");

  // Ids become folder names, so those that could leave the models folder, name it itself or hold a
  // separator are refused, as are an empty one and one with a space. A dot inside a name is fine,
  // as "tiny.en" shows.
  for (const char* id : {"..", ".", "../tiny.en", "a/b", "", "tiny en"}) {
    auto r = listening::engines::ensure_local_model(app, state, id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "bad model path") << id;
  }
}

TEST(SherpaWhisper, SegmenterThreadTranscribesWithTheRealModel) {
  FakeApp app;
  auto state = listening::ListenState::create();
  fs::copy(generated().good, listening::engines::models_dir(app) / "tiny.en");
  ASSERT_TRUE(listening::engines::ensure_local_model(app, state, "tiny.en").ok());
  state.running->store(true);
  // fetch_add returns the old value, so adding 1 gives the number now stored: from 4, both the
  // counter and gen become 5. The thread is started with this number, and the later increment
  // makes it stale.
  const std::uint64_t gen = state.generation->fetch_add(1) + 1;
  auto clock = std::make_shared<testing_support::FakeClock>();
  auto decoder = listening::engines::new_decoder(state);
  ASSERT_TRUE(decoder.ok()) << decoder.error();
  ASSERT_TRUE(listening::engines::spawn_segmenter(app, clock, listening::engines::SegmenterParams{}, state, gen,
                                                  std::move(*decoder)));
  // Waits until the thread has reached its first tick; otherwise the clock could move before the
  // thread is waiting on it.
  ASSERT_TRUE(clock->settle(1));
  // Quiet 1 s, voice 2 s, then quiet until the final comes, one tick per 100 ms of input; each
  // step waits for the tick's decode to end, however long the machine takes.
  auto step = [&](float amp) {
    auto block = tone(1600, amp);
    {
      // Samples and sample clock change under one lock, so a reader holding it sees them agree.
      // The block is released before the clock moves, so the tick finds the new audio in place and
      // the lock free.
      std::lock_guard l(state.samples->m);
      state.samples->value.insert(state.samples->value.end(), block.begin(), block.end());
      state.sample_clock->fetch_add(block.size());
    }
    clock->advance(100ms);
    return clock->settle(0, 30000ms);
  };
  for (int b = 0; b < 10; ++b) ASSERT_TRUE(step(0.0005f));
  for (int b = 0; b < 20; ++b) ASSERT_TRUE(step(0.1f));
  // The limit of 100 steps, ten seconds of quiet, lets a final that does not come fail at the
  // count below instead of looping forever.
  for (int b = 0; b < 100 && app.events_named("transcript").empty(); ++b) ASSERT_TRUE(step(0.0005f));
  state.running->store(false);
  state.generation->fetch_add(1);
  // The thread sleeps on the fake clock, so clearing running does not wake it; time has to be
  // moved on until it notices and ends.
  ASSERT_TRUE(clock->advance_until([] { return listening::engines::segmenter_threads() == 0; }));
  ASSERT_EQ(listening::engines::segmenter_threads(), 0);
  auto finals = app.events_named("transcript");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].payload["text"], "hello world");
  for (const auto& p : app.events_named("transcript-partial")) EXPECT_EQ(p.payload["text"], "hello world");
  for (const auto& h : app.events_named("stt-health")) EXPECT_TRUE(h.payload["error"].is_null()) << h.payload.dump();
}

TEST(SherpaWhisper, ModelPathThatIsNotUtf8IsRefused) {
  FakeApp app;
  // The byte 0xff cannot occur in UTF-8. It has to be in the path before models_dir is called, so
  // that the copy and the load both use the bad folder.
  app.data = app.data.parent_path() / "data-\xff";
  auto state = listening::ListenState::create();
  // A complete, loadable model is put there, so the refusal can come only from the path.
  fs::copy(generated().good, listening::engines::models_dir(app) / "tiny.en");
  auto r = listening::engines::ensure_local_model(app, state, "tiny.en");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "bad model path");
  EXPECT_FALSE(state.whisper_context->value);
}
