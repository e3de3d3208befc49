// Test helpers that need nothing of the program: a temporary folder removed afterwards, and
// reading a file back whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& p);

// Writes `data` as the whole file `p`, creating its folders.
void put(const std::filesystem::path& p, const std::string& data);

// The little-endian 32-bit number at byte `at` of `s` (WAV headers).
std::uint32_t le_u32(const std::string& s, std::size_t at);

}  // namespace testing_support
