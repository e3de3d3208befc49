// Decoding a stream: the recognizer's tokens made into text, and the engine that feeds it the
// buffered audio and turns what it decodes into partial and final pieces.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

#include "listening/engines/nemotron.hpp"

namespace listening::engines::nemotron {

namespace {
bool special(std::string_view t) { return !t.empty() && t.front() == '<' && t.back() == '>'; }
}  // namespace

std::string clean(const std::vector<std::string>& tokens) {
  std::string joined;
  for (const auto& t : tokens)
    if (!t.empty() && !special(t)) joined += t;
  // Word marks become blanks (built afresh: GCC 12 warns falsely on replace() in place here).
  static constexpr std::string_view kMark = "\xE2\x96\x81";  // U+2581
  std::string spaced;
  spaced.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size();) {
    if (joined.compare(i, kMark.size(), kMark) == 0) {
      spaced += ' ';
      i += kMark.size();
    } else {
      spaced += joined[i++];
    }
  }
  std::string out;
  std::istringstream words(spaced);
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

}  // namespace listening::engines::nemotron
