// Start/stop stress for ThreadSanitizer: listening runs started and stopped quickly through the
// command table while a capture stream delivers blocks on its own thread, an engine thread reads
// the buffer and records text, and slides are recorded from another thread. Built into every
// tree; label tsan (run by the sanitizer stage).
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "app/commands.hpp"
#include "listening/audio.hpp"
#include "recording/session.hpp"
#include "support/fake_audio_host.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_processes.hpp"
#include "support/test_app.hpp"

using namespace testing_support;

TEST(ListenStress, QuickStartsAndStopsFromSeveralThreads) {
  app::recording_feed::install(&recording::session::subscriber());
  FakeApp app;
  Context ctx{app, app::AreaState::with(std::make_shared<listening::ListenState>(listening::ListenState::create()))};
  auto table = testing_support::table_of(listening::register_commands);
  auto probe = std::make_shared<HostProbe>();
  auto engine = std::make_shared<FakeEngine>();
  ctx.areas.put(fake_local_engine(engine));
  FakeDeviceSpec mic;
  mic.config = listening::StreamConfig{2, 48000, listening::SampleFormat::F32};
  std::vector<float> stereo(2 * 512);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<float>(i % 97) / 200.0f;
  mic.blocks = {f32_bytes(stereo)};
  mic.loop = true;
  mic.pace = std::chrono::microseconds(300);
  listening::use_audio_hosts(ctx, fake_host_factory({mic}, 0, probe));
  // No media converter: a compression per round would make this a test of ffmpeg start-up times.
  ctx.services.processes = testing_support::no_processes();

  std::atomic<bool> done{false};
  std::thread slides([&] {
    for (int k = 0; !done; ++k) {
      recording::session::slide("text", "t" + std::to_string(k), "b", "s");
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
  });
  std::thread levels([&] {
    while (!done) {
      {
        std::lock_guard l(ctx.areas.get<listening::ListenState>().level->m);
        (void)ctx.areas.get<listening::ListenState>().level->value;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  std::mt19937 rng(11);
  int started = 0;
  for (int round = 0; round < 40; ++round) {
    Json args{{"device", nullptr}, {"model", "base.en"}, {"sessionName", "stress"}, {"continueSession", nullptr}};
    auto r = call(ctx, table, "start_listening", args);
    ASSERT_TRUE(r.ok()) << r.error();
    if (*r == "started") ++started;
    if (round % 5 == 0) {
      EXPECT_EQ(*call(ctx, table, "start_listening", args), "already");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 30));
    auto s = call(ctx, table, "stop_listening", Json{{"summary", round % 2 ? Json("sum") : Json(nullptr)}});
    ASSERT_TRUE(s.ok());
    if (round % 7 == 0) (void)call(ctx, table, "stop_listening", Json::object());
  }
  done = true;
  slides.join();
  levels.join();
  EXPECT_EQ(started, 40);
  EXPECT_TRUE(engine->wait_none_alive());
  EXPECT_TRUE(probe->wait_all_gone());
  EXPECT_EQ(app.events_named("session-dir").size(), 40u);
  // Let the last recording writer finish its closing sequence before the data folder goes.
  recording::session::wait_written();
}
