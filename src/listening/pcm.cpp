/*
 * Maps float samples to 16 bits symmetrically: -1.0 gives -32767, so -32768 is never produced.
 */
#include "listening/pcm.hpp"

#include <algorithm>
#include <cmath>

namespace listening {

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, -1.0f, 1.0f);
  float v = std::trunc(x * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace listening
