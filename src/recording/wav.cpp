/*
 * Serialises the sample count into header bytes in memory, then puts them at the file's start in
 * one positioned write.
 */
#include "recording/wav.hpp"

#include <algorithm>
#include <cerrno>

#include "base/fileio.hpp"

namespace recording::session {

std::vector<unsigned char> wav_header(std::uint32_t n) {
  n = std::min(n, kMaxWavSamples);
  std::vector<unsigned char> h;
  h.reserve(44);
  auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  auto u32 = [&](std::uint32_t v) {
    // Low byte first, as RIFF requires, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    h.push_back(static_cast<unsigned char>(v & 0xff));
    h.push_back(static_cast<unsigned char>(v >> 8));
  };
  tag("RIFF");
  // Bytes after this field: 16000 samples give 32036; without the cap above, the sum could wrap
  // past 32 bits.
  u32(36 + 2 * n);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  tag("data");
  u32(2 * n);
  return h;
}

Result<void> write_header(int fd, std::uint32_t n) {
  auto h = wav_header(n);
  if (!base::fileio::pwrite_all(fd, h.data(), h.size(), 0)) return err(base::fileio::os_error_text(errno));
  return {};
}

}  // namespace recording::session
