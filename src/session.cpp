// Placeholder until the recording is built: nothing is recorded.
#include "session.hpp"

namespace audio {
void begin_session(app::Handle&, std::uint64_t, const SessionReq&) {}
}  // namespace audio

namespace session {
void audio(const std::vector<float>&) {}
void transcript(std::uint64_t, const std::string&) {}
void slide(const std::string&, const std::string&, const std::string&, const std::string&) {}
std::optional<std::filesystem::path> stop(const std::optional<std::string>&) { return std::nullopt; }
}  // namespace session
