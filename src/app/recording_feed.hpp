#pragma once
// What the live program hands the recording of the service: the microphone's blocks, the final
// text and each slide shown. The areas that produce them call these; start-up installs the
// recording as the subscriber, so an area never reaches the recording itself and a suite chooses
// whether anything is recorded.

#include <cstdint>
#include <string>
#include <vector>

namespace app::recording_feed {

class Subscriber {
 public:
  virtual ~Subscriber() = default;
  // A block of 16 kHz mono samples, on the capture thread.
  virtual void audio(const std::vector<float>& block) = 0;
  // A final text at a sample position of the run, on the engine's thread.
  virtual void transcript(std::uint64_t position, const std::string& text) = 0;
  // A slide the congregation saw.
  virtual void slide(const std::string& kind, const std::string& title, const std::string& body,
                     const std::string& sub) = 0;
};

// Installs the subscriber for the whole process (it must outlive every caller); nullptr removes
// it. With none installed, what is fed goes nowhere.
void install(Subscriber* subscriber);

void audio(const std::vector<float>& block);
void transcript(std::uint64_t position, const std::string& text);
void slide(const std::string& kind, const std::string& title, const std::string& body, const std::string& sub);

}  // namespace app::recording_feed
