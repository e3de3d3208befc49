// Reading the online speech service: its result messages, and the audio it is sent (16-bit PCM).
#include "base/text.hpp"
#include "listening/engines/deepgram.hpp"
#include "listening/pcm.hpp"

namespace listening::engines::deepgram {

// None means the message carries no usable transcript. An empty transcript still gives a result,
// so its end marks reach the caller without any words.
std::optional<ParsedResult> parse_result(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  auto type = m.find("type");
  if (type == m.end() || !type->is_string() || *type != "Results") return std::nullopt;
  auto channel = m.find("channel");
  if (channel == m.end() || !channel->is_object()) return std::nullopt;
  auto alts = channel->find("alternatives");
  if (alts == channel->end() || !alts->is_array() || alts->empty() || !(*alts)[0].is_object()) return std::nullopt;
  auto text = (*alts)[0].find("transcript");
  if (text == (*alts)[0].end() || !text->is_string()) return std::nullopt;
  ParsedResult r;
  r.text = std::string(base::text::trim(text->get_ref<const std::string&>()));
  // A mark that is missing or not a boolean counts as false rather than making the whole result
  // unusable.
  auto flag = [&](const char* name) {
    auto it = m.find(name);
    return it != m.end() && it->is_boolean() && it->get<bool>();
  };
  r.is_final = flag("is_final");
  r.speech_final = flag("speech_final");
  return r;
}

std::string pcm16(const float* samples, std::size_t n) {
  std::string out(2 * n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned form lets the shift bring down the high byte without copies of the sign bit. A
    // converted value of -2 becomes 0xFFFE and is written as FE, then FF.
    const auto v = static_cast<std::uint16_t>(listening::to_pcm16(samples[i]));
    out[2 * i] = static_cast<char>(v & 0xff);
    out[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

}  // namespace listening::engines::deepgram
