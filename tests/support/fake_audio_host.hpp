// A stand-in for the audio system: devices with a given configuration whose streams deliver
// given raw blocks from a thread of their own, as the audio system's callback thread would (paced
// by a given clock, so a test with a fake clock decides when blocks come), and a probe that tells
// a test when every host and stream is gone (the capture thread has ended).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/services.hpp"
#include "listening/audio_host.hpp"

namespace testing_support {

struct FakeDeviceSpec {
  std::optional<std::string> name = "Fake Mic";
  Result<listening::StreamConfig> config = listening::StreamConfig{1, 16000, listening::SampleFormat::F32};
  std::optional<std::string> build_error;
  bool start_fails = false;
  std::vector<std::vector<unsigned char>> blocks;  // delivered in order once, or round-robin with `loop`
  bool loop = false;
  std::chrono::microseconds pace{1000};          // pause between blocks, on `clock`
  std::shared_ptr<app::Clock> clock;             // none: real time
  std::optional<std::string> fail_after_blocks;  // stream failure reported once the blocks are out
};

struct HostProbe {
  std::mutex m;
  std::condition_variable cv;
  int hosts = 0;
  int streams = 0;
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<std::uint64_t> callbacks_after_close{0};

  void change(int& field, int by) {
    {
      std::lock_guard l(m);
      field += by;
    }
    cv.notify_all();
  }
  bool all_gone() {
    std::lock_guard l(m);
    return hosts == 0 && streams == 0;
  }
  // True once no host and no stream is alive any more.
  bool wait_all_gone(int timeout_ms = 5000) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return hosts == 0 && streams == 0; });
  }
  bool wait_streams(int n, int timeout_ms = 5000) {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return streams >= n; });
  }
};

class FakeStream : public listening::InputStream {
 public:
  FakeStream(FakeDeviceSpec spec, listening::BlockFn on_block, listening::StreamErrorFn on_error,
             std::shared_ptr<HostProbe> probe)
      : spec_(std::move(spec)),
        on_block_(std::move(on_block)),
        on_error_(std::move(on_error)),
        probe_(std::move(probe)) {
    probe_->change(probe_->streams, +1);
  }
  ~FakeStream() override {
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    probe_->change(probe_->streams, -1);
  }
  Result<void> start() override {
    if (spec_.start_fails) return err("refused");
    thread_ = std::thread([this] {
      auto clock = spec_.clock ? spec_.clock : app::system_clock();
      std::size_t i = 0;
      // Like a real stream, a block comes once it has been filled: one pace after the start, and
      // one pace after the block before.
      for (;;) {
        {
          std::unique_lock l(m_);
          clock->wait_for(l, cv_, spec_.pace, [this] { return stop_.load(); });
        }
        if (stop_ || (i >= spec_.blocks.size() && !spec_.loop)) break;
        if (!spec_.blocks.empty()) {
          const auto& b = spec_.blocks[i % spec_.blocks.size()];
          on_block_(b.data(), b.size());
          probe_->blocks++;
        }
        ++i;
      }
      if (!stop_ && spec_.fail_after_blocks) on_error_(*spec_.fail_after_blocks);
    });
    return {};
  }

 private:
  FakeDeviceSpec spec_;
  listening::BlockFn on_block_;
  listening::StreamErrorFn on_error_;
  std::shared_ptr<HostProbe> probe_;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FakeDevice : public listening::InputDevice {
 public:
  FakeDevice(FakeDeviceSpec spec, std::shared_ptr<HostProbe> probe)
      : spec_(std::move(spec)), probe_(std::move(probe)) {}
  std::optional<std::string> name() const override { return spec_.name; }
  Result<listening::StreamConfig> default_config() override { return spec_.config; }
  Result<std::unique_ptr<listening::InputStream>> build_stream(const listening::StreamConfig&,
                                                               listening::BlockFn on_block,
                                                               listening::StreamErrorFn on_error) override {
    if (spec_.build_error) return err(*spec_.build_error);
    return std::unique_ptr<listening::InputStream>(
        std::make_unique<FakeStream>(spec_, std::move(on_block), std::move(on_error), probe_));
  }

 private:
  FakeDeviceSpec spec_;
  std::shared_ptr<HostProbe> probe_;
};

class FakeAudioHost : public listening::AudioHost {
 public:
  FakeAudioHost(std::vector<FakeDeviceSpec> devices, std::optional<std::size_t> default_index,
                std::shared_ptr<HostProbe> probe, bool list_fails)
      : devices_(std::move(devices)), default_(default_index), probe_(std::move(probe)), list_fails_(list_fails) {
    probe_->change(probe_->hosts, +1);
  }
  ~FakeAudioHost() override { probe_->change(probe_->hosts, -1); }

  Result<std::vector<std::string>> input_names() override {
    if (list_fails_) return err("no server");
    std::vector<std::string> out;
    for (const auto& d : devices_)
      if (d.name) out.push_back(*d.name);
    return out;
  }
  std::unique_ptr<listening::InputDevice> input_named(const std::string& name) override {
    if (list_fails_) return nullptr;
    for (const auto& d : devices_)
      if (d.name && *d.name == name) return std::make_unique<FakeDevice>(d, probe_);
    return nullptr;
  }
  std::unique_ptr<listening::InputDevice> default_input() override {
    if (!default_ || *default_ >= devices_.size()) return nullptr;
    return std::make_unique<FakeDevice>(devices_[*default_], probe_);
  }

 private:
  std::vector<FakeDeviceSpec> devices_;
  std::optional<std::size_t> default_;
  std::shared_ptr<HostProbe> probe_;
  bool list_fails_;
};

inline listening::HostFactory fake_host_factory(const std::vector<FakeDeviceSpec>& devices,
                                                std::optional<std::size_t> default_index,
                                                const std::shared_ptr<HostProbe>& probe, bool list_fails = false) {
  return [=] { return std::make_unique<FakeAudioHost>(devices, default_index, probe, list_fails); };
}

// Raw bytes of float samples, as a float device delivers them.
inline std::vector<unsigned char> f32_bytes(const std::vector<float>& v) {
  std::vector<unsigned char> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

}  // namespace testing_support
