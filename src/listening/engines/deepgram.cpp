#include "listening/engines/deepgram.hpp"

namespace listening::engines::deepgram {

// Key storage is not part of this build yet: there is never a key, so the cloud engine is refused
// with the message that sends the operator to Settings.
std::optional<std::string> load_key(const app::Handle&) { return std::nullopt; }

}  // namespace listening::engines::deepgram
