// Our declarations of the speech library's C API (the prebuilt libsherpa-onnx-c-api.so of the
// pinned package, which ships no header). Every struct is declared field for field, in order, as
// that version lays it out; a test proves the layout against the library's own configuration print.
#pragma once

#include <cstdint>

namespace listening::engines::sherpa {

// The version the declarations below were written for; checked at load.
inline constexpr const char* kExpectedVersion = "1.12.28";

extern "C" {

// library_version() demands an exact match with `kExpectedVersion`, and both loaders call it
// before they pass any struct, since the field offsets below are tied to that version.
const char* SherpaOnnxGetVersionStr();

// Both loaders set 16000 and 80, and the decoders hand over their audio with the same 16000 rate.
struct SherpaOnnxFeatureConfig {
  std::int32_t sample_rate;
  std::int32_t feature_dim;
};

// Stored by value at the end of both recognizer configs. The loaders leave it zeroed.
struct SherpaOnnxHomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

// This and the model structs that follow are members by value of the offline model config, so even
// an unused one must keep its full size. On a 64-bit build, losing one pointer here would move
// every later field by 8 bytes.
struct SherpaOnnxOfflineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};
struct SherpaOnnxOfflineParaformerModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineNemoEncDecCtcModelConfig {
  const char* model;
};
// The one offline model group load_whisper fills in. On a 64-bit build four pointers and three
// 4-byte fields make 44 bytes, which alignment rounds up to 48.
struct SherpaOnnxOfflineWhisperModelConfig {
  const char* encoder;
  const char* decoder;
  const char* language;
  const char* task;
  // Rewritten before each decode: a short tail for shrunk partials, and 0 for finals to take the
  // library's default.
  std::int32_t tail_paddings;
  std::int32_t enable_token_timestamps;
  std::int32_t enable_segment_timestamps;
};
struct SherpaOnnxOfflineCanaryModelConfig {
  const char* encoder;
  const char* decoder;
  const char* src_lang;
  const char* tgt_lang;
  std::int32_t use_pnc;
};
struct SherpaOnnxOfflineFireRedAsrModelConfig {
  const char* encoder;
  const char* decoder;
};
struct SherpaOnnxOfflineFireRedAsrCtcModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineMoonshineModelConfig {
  const char* preprocessor;
  const char* encoder;
  const char* uncached_decoder;
  const char* cached_decoder;
  const char* merged_decoder;
};
struct SherpaOnnxOfflineTdnnModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineLMConfig {
  const char* model;
  float scale;
};
struct SherpaOnnxOfflineSenseVoiceModelConfig {
  const char* model;
  const char* language;
  std::int32_t use_itn;
};
struct SherpaOnnxOfflineDolphinModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineZipformerCtcModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineWenetCtcModelConfig {
  const char* model;
};
struct SherpaOnnxOfflineOmnilingualAsrCtcModelConfig {
  const char* model;
};
// On a 64-bit build the four 4-byte fields from `max_new_tokens` to `seed` fill 16 bytes without a
// gap, while `itn` is followed by 4 bytes of padding. Moving `itn` up beside them would shift
// `language`.
struct SherpaOnnxOfflineFunASRNanoModelConfig {
  const char* encoder_adaptor;
  const char* llm;
  const char* embedding;
  const char* tokenizer;
  const char* system_prompt;
  const char* user_prompt;
  std::int32_t max_new_tokens;
  float temperature;
  float top_p;
  std::int32_t seed;
  const char* language;
  std::int32_t itn;
  const char* hotwords;
};
struct SherpaOnnxOfflineMedAsrCtcModelConfig {
  const char* model;
};

// `num_threads` and `debug` are neighbours here, whereas the online config puts `provider` between
// them, so the order of one cannot be copied to the other.
struct SherpaOnnxOfflineModelConfig {
  SherpaOnnxOfflineTransducerModelConfig transducer;
  SherpaOnnxOfflineParaformerModelConfig paraformer;
  SherpaOnnxOfflineNemoEncDecCtcModelConfig nemo_ctc;
  SherpaOnnxOfflineWhisperModelConfig whisper;
  SherpaOnnxOfflineTdnnModelConfig tdnn;
  const char* tokens;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* telespeech_ctc;
  SherpaOnnxOfflineSenseVoiceModelConfig sense_voice;
  SherpaOnnxOfflineMoonshineModelConfig moonshine;
  SherpaOnnxOfflineFireRedAsrModelConfig fire_red_asr;
  SherpaOnnxOfflineDolphinModelConfig dolphin;
  SherpaOnnxOfflineZipformerCtcModelConfig zipformer_ctc;
  SherpaOnnxOfflineCanaryModelConfig canary;
  SherpaOnnxOfflineWenetCtcModelConfig wenet_ctc;
  SherpaOnnxOfflineOmnilingualAsrCtcModelConfig omnilingual;
  SherpaOnnxOfflineMedAsrCtcModelConfig medasr;
  SherpaOnnxOfflineFunASRNanoModelConfig funasr_nano;
  SherpaOnnxOfflineFireRedAsrCtcModelConfig fire_red_asr_ctc;
};

// load_whisper keeps its filled-in copy next to the strings it points to, because the same config
// is passed again before each decode and those pointers must still be valid.
struct SherpaOnnxOfflineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOfflineModelConfig model_config;
  SherpaOnnxOfflineLMConfig lm_config;
  const char* decoding_method;
  std::int32_t max_active_paths;
  const char* hotwords_file;
  float hotwords_score;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  SherpaOnnxHomophoneReplacerConfig hr;
};

// Owned by the library. The decoder copies `text`, reading null as empty, before it frees the
// struct; no pointer taken from it may be used afterwards.
struct SherpaOnnxOfflineRecognizerResult {
  const char* text;
  float* timestamps;
  std::int32_t count;
  const char* tokens;
  const char* const* tokens_arr;
  const char* json;
  const char* lang;
  const char* emotion;
  const char* event;
  float* durations;
  float* ys_log_probs;
  const float* segment_timestamps;
  const float* segment_durations;
  const char* segment_texts;
  const char* const* segment_texts_arr;
  std::int32_t segment_count;
};

// Left incomplete on purpose of use: callers hold only pointers, and the library's own functions
// create and destroy the objects.
struct SherpaOnnxOfflineRecognizer;
struct SherpaOnnxOfflineStream;

// load_whisper treats a null return and a thrown exception alike as a failed load.
const SherpaOnnxOfflineRecognizer* SherpaOnnxCreateOfflineRecognizer(const SherpaOnnxOfflineRecognizerConfig* config);
void SherpaOnnxDestroyOfflineRecognizer(const SherpaOnnxOfflineRecognizer* recognizer);
// Replaces the recognizer's Whisper options (the rest of `config` is not used by the Whisper model).
void SherpaOnnxOfflineRecognizerSetConfig(const SherpaOnnxOfflineRecognizer* recognizer,
                                          const SherpaOnnxOfflineRecognizerConfig* config);
// The decoder makes a fresh stream for each span, after setting the config, and destroys it once
// the result has been copied.
const SherpaOnnxOfflineStream* SherpaOnnxCreateOfflineStream(const SherpaOnnxOfflineRecognizer* recognizer);
void SherpaOnnxDestroyOfflineStream(const SherpaOnnxOfflineStream* stream);
// Accepts the samples of one stream; call once per stream.
void SherpaOnnxAcceptWaveformOffline(const SherpaOnnxOfflineStream* stream, std::int32_t sample_rate,
                                     const float* samples, std::int32_t n);
// Returns no status, so the decoder first searches what the library printed for a reported
// exception, and only then asks for the result.
void SherpaOnnxDecodeOfflineStream(const SherpaOnnxOfflineRecognizer* recognizer,
                                   const SherpaOnnxOfflineStream* stream);
// A null result is reported as a failed decode; any other must go to the destroy function below.
const SherpaOnnxOfflineRecognizerResult* SherpaOnnxGetOfflineStreamResult(const SherpaOnnxOfflineStream* stream);
void SherpaOnnxDestroyOfflineRecognizerResult(const SherpaOnnxOfflineRecognizerResult* result);

// ---- the online (streaming) recognizer ----

struct SherpaOnnxOnlineTransducerModelConfig {
  // create_recognizer points these at its local strings, so it depends on the library not needing
  // them after the create call returns.
  const char* encoder;
  const char* decoder;
  const char* joiner;
};
struct SherpaOnnxOnlineParaformerModelConfig {
  const char* encoder;
  const char* decoder;
};
struct SherpaOnnxOnlineZipformer2CtcModelConfig {
  const char* model;
};
struct SherpaOnnxOnlineNemoCtcModelConfig {
  const char* model;
};
struct SherpaOnnxOnlineToneCtcModelConfig {
  const char* model;
};

// On a 64-bit build `num_threads` and `debug` are each followed by 4 bytes of padding, because a
// pointer comes after each of them.
struct SherpaOnnxOnlineModelConfig {
  SherpaOnnxOnlineTransducerModelConfig transducer;
  SherpaOnnxOnlineParaformerModelConfig paraformer;
  SherpaOnnxOnlineZipformer2CtcModelConfig zipformer2_ctc;
  const char* tokens;
  std::int32_t num_threads;
  const char* provider;
  std::int32_t debug;
  const char* model_type;
  const char* modeling_unit;
  const char* bpe_vocab;
  const char* tokens_buf;  // the token table in memory instead of `tokens`
  // Stays 0, with `tokens_buf` null, in create_recognizer, which passes a path in `tokens`.
  std::int32_t tokens_buf_size;
  SherpaOnnxOnlineNemoCtcModelConfig nemo_ctc;
  SherpaOnnxOnlineToneCtcModelConfig t_one_ctc;
};

struct SherpaOnnxOnlineCtcFstDecoderConfig {
  const char* graph;
  std::int32_t max_active;
};

// create_recognizer starts from a zeroed struct, so a field it does not name reaches the library
// as 0 or null.
struct SherpaOnnxOnlineRecognizerConfig {
  SherpaOnnxFeatureConfig feat_config;
  SherpaOnnxOnlineModelConfig model_config;
  // "greedy_search" when the decoder model has more than one output, otherwise
  // "modified_beam_search", the method with which the hotwords are boosted.
  const char* decoding_method;
  std::int32_t max_active_paths;
  // Set to 0, which switches endpointing off; the three rule values below are then left at 0.
  std::int32_t enable_endpoint;
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  SherpaOnnxOnlineCtcFstDecoderConfig ctc_fst_decoder_config;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  const char* hotwords_buf;  // the hotword lines in memory instead of `hotwords_file`
  // A length in bytes. The text comes from a string_view, which need not end in a null character,
  // so this count marks its end.
  std::int32_t hotwords_buf_size;
  SherpaOnnxHomophoneReplacerConfig hr;
};

// Separate types from the offline pair, so the compiler rejects a handle passed to the wrong
// family of functions.
struct SherpaOnnxOnlineRecognizer;
struct SherpaOnnxOnlineStream;

const SherpaOnnxOnlineRecognizer* SherpaOnnxCreateOnlineRecognizer(const SherpaOnnxOnlineRecognizerConfig* config);
// Must come after its streams are destroyed; each SherpaStream shares ownership of the recognizer
// to keep that order.
void SherpaOnnxDestroyOnlineRecognizer(const SherpaOnnxOnlineRecognizer* recognizer);
const SherpaOnnxOnlineStream* SherpaOnnxCreateOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer);
void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* stream);
// Unlike the offline call, this may be repeated on one stream as audio arrives.
void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream* stream, std::int32_t sample_rate,
                                          const float* samples, std::int32_t n);
// Nonzero means enough audio is waiting for a decode step, so ask this before each call to the
// decode function below.
std::int32_t SherpaOnnxIsOnlineStreamReady(const SherpaOnnxOnlineRecognizer* recognizer,
                                           const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDecodeOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream);
// The result so far as JSON ("text", "tokens", "timestamps", ...); freed with the function below.
const char* SherpaOnnxGetOnlineStreamResultAsJson(const SherpaOnnxOnlineRecognizer* recognizer,
                                                  const SherpaOnnxOnlineStream* stream);
// Takes the pointer returned above, so the text must be copied first, as SherpaStream does.
void SherpaOnnxDestroyOnlineStreamResultJson(const char* json);

}  // extern "C"

}  // namespace listening::engines::sherpa
