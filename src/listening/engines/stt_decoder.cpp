/*
 * Runs one span through a Decoder and cleans the answer: run_whisper_checked applies the
 * environment drill, refuses an empty span, decodes, trims, and blanks text that is_prompt_echo
 * matches. A failed decode returns an error, while filtered text returns success with an empty
 * string, so callers must accept both. partial_tail_frames keeps no state and derives padding from
 * the sample count alone.
 */
#include "listening/engines/stt_decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <set>

#include "base/text.hpp"

namespace listening::engines {

namespace {

// Splits into lowercased runs of ASCII letters and digits; any other byte ends a word, so "1
// John's" gives "1", "john", "s".
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      cur += c;
    } else if (u >= 'A' && u <= 'Z') {
      cur += static_cast<char>(u - 'A' + 'a');
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// The "slow:<ms>" drill's delay, when the variable asks for one.
std::uint64_t slow_drill(std::string_view v) {
  if (v.size() <= 5 || v.substr(0, 5) != "slow:") return 0;
  std::string_view n = v.substr(5);
  // from_chars rejects a leading plus, so it is dropped here: "slow:+250" waits 250 ms.
  if (!n.empty() && n.front() == '+') n.remove_prefix(1);
  if (n.empty()) return 0;
  std::uint64_t ms = 0;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), ms);
  // Trailing characters or overflow disable the delay instead of using a partial number.
  if (ec != std::errc() || p != n.data() + n.size()) return 0;
  return ms;
}

}  // namespace

bool is_prompt_echo(std::string_view text) {
  static const std::set<std::string> prompt = [] {
    auto w = words(kBookPrompt);
    return std::set<std::string>(w.begin(), w.end());
  }();
  std::string candidate;
  std::size_t start = 0;
  while (true) {
    std::size_t open = text.find('[', start);
    std::string_view piece = text.substr(start, open == std::string_view::npos ? std::string_view::npos : open - start);
    std::size_t close = piece.find(']');
    // Drops up to the first "]" after each "[": "[Music] Mark" leaves " Mark". An unclosed "["
    // loses only the bracket.
    if (close != std::string_view::npos) piece.remove_prefix(close + 1);
    candidate += piece;
    if (open == std::string_view::npos) break;
    start = open + 1;
  }
  auto w = words(candidate);
  if (w.size() < 3) return false;
  // Order and repeats are ignored, so "John, John, John" counts as an echo.
  return std::all_of(w.begin(), w.end(), [](const std::string& x) { return prompt.count(x) > 0; });
}

std::int32_t partial_tail_frames(std::size_t samples) {
  const float s = static_cast<float>(samples) / 16000.0f;
  // The encoder frames a shrunk partial context covers: 64-frame steps, at least 128 beyond the span.
  const std::int64_t ctx = std::min<std::int64_t>(64 * ((static_cast<std::int64_t>(50.0f * s) + 128 + 63) / 64), 1500);
  const std::int64_t span_frames = static_cast<std::int64_t>(100.0f * s);
  // For 16000 samples ctx is 192 and the span 100 frames, giving 284; long spans bottom out at 1.
  return static_cast<std::int32_t>(std::max<std::int64_t>(2 * ctx - span_frames, 1));
}

Result<Decoded> run_whisper_checked(Decoder& decoder, const std::vector<float>& samples, bool partial, bool shrink,
                                    app::Clock* clock) {
  // Owns the fallback clock until return, since `clock` is only a raw pointer.
  std::shared_ptr<app::Clock> own;
  if (!clock) {
    own = app::system_clock();
    clock = own.get();
  }
  const auto t0 = clock->steady();
  if (const char* v = std::getenv("ORVANE_STT_FAULT")) {
    std::string_view value(v);
    if (value == "fail") return err("test fault");
    if (base::text::valid_utf8(value)) {
      if (std::uint64_t ms = slow_drill(value)) clock->sleep_for(std::chrono::milliseconds(ms));
    }
  }
  if (samples.empty()) return err("speech model error: Input sample buffer was empty.");
  auto r = decoder.decode(samples, DecodeOptions{partial, shrink});
  if (!r) return err("speech model error: " + r.error());
  const auto ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(clock->steady() - t0).count());
  // Invalid UTF-8 becomes empty text, not an error.
  std::string text = base::text::valid_utf8(*r) ? std::string(base::text::trim(*r)) : std::string();
  if (is_prompt_echo(text)) return Decoded{"", ms};
  return Decoded{std::move(text), ms};
}

}  // namespace listening::engines
