// Lookups on several threads while translations are added, edited and removed, run under
// ThreadSanitizer (label tsan): the reader-writer lock must keep every reader off a list
// that a writer is changing, and no call may take the lock twice.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "quelt/live.hpp"

using namespace quelt;

TEST(Concurrency, LookupsWhileTranslationsChange) {
  std::vector<Translation> ts;
  ts.push_back(fixture::translation("kjv", "King James Version"));
  auto eng = Engine::from_translations(std::move(ts));
  const std::string imported = write_translation(fixture::translation("mine", "Mine", "M:"));
  const std::string other = write_translation(fixture::translation("other", "Other", "O:"));

  std::atomic<bool> stop{false};
  std::atomic<int> faults{0};
  std::mutex live_mutex;  // taken before the engine's lock, as the shell does
  LiveLookup live(eng.get());

  auto reader = [&](int seed) {
    LiveLookup own(eng.get());
    double now = 1000;
    int i = seed;
    while (!stop.load(std::memory_order_relaxed)) {
      ++i;
      const TrId tr = (i % 3 == 0) ? TrId{"mine"} : (i % 3 == 1) ? TrId{"other"} : TrId{};
      auto hits = eng->lookup("we read john 3 16 and jhon 3 17", tr);
      if (hits.size() != 1 || hits[0].label != "John 3:16") faults.fetch_add(1);
      auto v = eng->verse_at(tr, 18, 119, 176);
      if (!v || v->label != "Psalm 119:176") faults.fetch_add(1);
      if (eng->verse_range(tr, 42, 3, 16, 18).size() != 3) faults.fetch_add(1);
      if (eng->structure(tr).size() != 66) faults.fetch_add(1);
      if (eng->translation_meta().empty()) faults.fetch_add(1);
      own.lookup("turn to romans chapter 8", tr, true, now);
      if (own.lookup("verse 28", tr, false, now + 1).size() != 1) faults.fetch_add(1);
      {
        std::lock_guard lk(live_mutex);
        live.lookup("and first", tr, true, now);
        live.lookup("john 4 8", tr, true, now + 2);
      }
      now += 3;
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(reader, t);
  std::thread writer([&] {
    for (int round = 0; round < 60; ++round) {
      if (!eng->add_translation_json(imported)) faults.fetch_add(1);
      if (!eng->add_translation_json(other)) faults.fetch_add(1);
      if (!eng->set_translation_meta("mine", "Mine " + std::to_string(round), "M", "", "")) faults.fetch_add(1);
      if (!eng->remove_translation("other")) faults.fetch_add(1);
      if (round % 2 == 0 && !eng->remove_translation("mine")) faults.fetch_add(1);
      std::this_thread::yield();
    }
    stop.store(true);
  });
  writer.join();
  for (auto& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
}

TEST(Concurrency, ProcessEngineIsInstalledOnce) {
  // Several first callers race to build and install the process engine; all see one.
  std::vector<std::thread> threads;
  std::vector<const Engine*> seen(4, nullptr);
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { seen[t] = &engine(); });
  for (auto& t : threads) t.join();
  for (const Engine* e : seen) EXPECT_EQ(e, seen[0]);
  EXPECT_EQ(seen[0]->lookup("john 3 16").size(), 1u);
}
