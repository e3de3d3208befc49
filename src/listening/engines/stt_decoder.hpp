// The decoding side of the local segmented engine: the seam between the segmenter thread and a
// whole-utterance speech model (the real one runs Whisper through the speech library; tests
// script their own), the checked decode with its fault drills, and the prompt-echo filter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "base/result.hpp"

namespace listening::engines {

// How one span is decoded: an interim ("partial") decode of a growing utterance, and whether
// its padding may shrink to the span's length.
struct DecodeOptions {
  bool partial = false;
  bool shrink = true;
};

// One segmenter thread's decoding state. decode() gets 16 kHz mono samples (never empty) and
// answers the model's text, or the model's own description of why it could not decode.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual Result<std::string> decode(const std::vector<float>& samples, const DecodeOptions& opts) = 0;
};

// A loaded local segmented model. Held in ListenState::whisper_context; every segmenter thread
// makes its own decoding state from it (which keeps the model alive until that thread ends).
struct LoadedModel {
  std::string id;
  std::function<Result<std::unique_ptr<Decoder>>()> new_state;
};

struct Decoded {
  std::string text;
  std::uint64_t ms = 0;
};

// The book-list prompt. The speech library's Whisper recognizer takes no initial prompt, but
// Whisper models still drift into reciting book lists on quiet or unclear audio, so a decode that
// is only words of this list is thrown away.
inline constexpr std::string_view kBookPrompt =
    "Bible reading. Genesis, Exodus, Leviticus, Numbers, Deuteronomy, Joshua, Judges, Ruth, Samuel, Kings, "
    "Chronicles, Ezra, Nehemiah, Esther, Job, Psalms, Proverbs, Ecclesiastes, Isaiah, Jeremiah, Lamentations, "
    "Ezekiel, Daniel, Hosea, Joel, Amos, Obadiah, Jonah, Micah, Nahum, Habakkuk, Zephaniah, Haggai, Zechariah, "
    "Malachi, Matthew, Mark, Luke, John, Acts, Romans, Corinthians, Galatians, Ephesians, Philippians, "
    "Colossians, Thessalonians, Timothy, Titus, Philemon, Hebrews, James, Peter, Jude, Revelation.";

// Decodes one span: the ORVANE_STT_FAULT drills ("fail", "slow:<ms>"), the empty-span error,
// timing (a drill's delay counts), joining and trimming, and the echo filter. The "slow:" delay
// and the timing follow `clock` (none: the system clock).
Result<Decoded> run_whisper_checked(Decoder& decoder, const std::vector<float>& samples, bool partial, bool shrink,
                                    app::Clock* clock = nullptr);

// True when the text, bracketed annotations removed, is at least three words that all come from
// the book-list prompt.
bool is_prompt_echo(std::string_view text);

// The padding, in 10 ms feature frames, added after a span of `samples` samples so that a
// shrunk partial decode sees about 2.5 s of silence after it instead of the library's 10 s.
std::int32_t partial_tail_frames(std::size_t samples);

}  // namespace listening::engines
