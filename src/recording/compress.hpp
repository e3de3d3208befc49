// Finished recordings: compressing a closed recording's "audio.wav" into "audio.m4a", reopening an
// "audio.m4a" into a WAV that can be appended to, and finding the last recording. The media
// converter is ffmpeg, run through the process service with an argument list and a time limit;
// without one a recording simply stays "audio.wav" and a compressed one cannot be continued.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "app/services.hpp"
#include "base/result.hpp"

namespace recording::session {

// How the recording reaches the media converter. Empty (the default): there is none.
struct Converter {
  std::shared_ptr<app::Processes> processes;
  std::filesystem::path program;
  explicit operator bool() const { return processes && !program.empty(); }
};

// The converter for the running program: ffmpeg as base::paths::find_ffmpeg finds it from the data
// folder's "tools" folder, as the video downloads find it.
Converter converter_for(const app::Handle& app, std::shared_ptr<app::Processes> processes);

// The longest a conversion of `audio_s` seconds of audio may take before it is stopped.
std::chrono::milliseconds conversion_limit(double audio_s);

// Compresses "audio.wav" of a closed recording into "audio.m4a" (AAC, 48 kbit/s) through
// "audio.part.m4a"; the WAV goes only once the compressed file is on disk. A stop request ends a
// running conversion (the WAV stays).
Result<void> compress(const std::filesystem::path& dir, const Converter& converter, const std::stop_token& stop = {});

// Where the samples of a WAV file lie: the RIFF chunks are walked from offset 12 to "data"
// (skipping LIST and the like, with the pad byte after an odd-sized chunk); a data size past the
// end of the file is cut there. "unreadable recording" when there is no such chunk or the format
// is not 16-bit mono at 16 kHz.
struct WavData {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};
Result<WavData> find_wav_data(int fd);

// Rebuilds "audio.wav" (our 44-byte layout) from "audio.m4a" and removes "audio.m4a"; answers
// the sample count. The count is the one "session.json" recorded when the recording was closed
// (the decoded audio is cut or padded with silence to it), so times after the earlier audio do
// not move by the encoder's priming and padding; without a usable "session.json" it is the
// decoded length.
Result<std::uint32_t> reopen(const std::filesystem::path& dir, const Converter& converter);

// The recording whose audio ("audio.wav", else "audio.m4a") was modified last; a folder whose
// compression or reopening is running meanwhile is found all the same.
struct Latest {
  std::filesystem::path dir;
  std::string name;
  std::uint64_t age_s = 0;
  double audio_s = 0;
};
std::optional<Latest> latest(const std::filesystem::path& root, std::chrono::system_clock::time_point now);

// How long a recording is: what its "audio.wav" holds while there is one, else the length
// "session.json" noted when the WAV was compressed away.
double audio_seconds_of(const std::filesystem::path& dir);

}  // namespace recording::session
