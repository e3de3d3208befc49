// The service recording: one folder per listening run under the data folder's "sessions" folder,
// holding the audio, the transcript and slide line logs and the closing files. One recording is
// open at most; the feeding operations do nothing while none is open, so callers never check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_handle.hpp"

namespace audio {

struct SessionReq {
  std::string name;                           // recording name as sent ("session" when none)
  std::optional<std::string> continue_session;  // folder of an earlier recording to continue
};

// Opens the recording for a listening run that starts at sample position `clock`; reports the
// outcome itself through "session-dir" or "listen-status".
void begin_session(app::Handle& app, std::uint64_t clock, const SessionReq& req);

}  // namespace audio

namespace session {

// One block of 16 kHz mono samples as captured.
void audio(const std::vector<float>& block);
// One final transcript text at a sample position on the sample clock.
void transcript(std::uint64_t position, const std::string& text);
// One slide as broadcast.
void slide(const std::string& kind, const std::string& title, const std::string& body, const std::string& sub);
// Closes the open recording (writing "summary.md" when a summary is given) and answers its folder;
// waits a bounded time for the writer.
std::optional<std::filesystem::path> stop(const std::optional<std::string>& summary);

}  // namespace session
