// The scripture commands as the console calls them: through the dispatcher, JSON in and out,
// with argument decoding and the live-lookup mutex. Built-in texts are loaded once up front.
#include <benchmark/benchmark.h>

#include <quelt/engine.hpp>

#include "app/commands.hpp"
#include "output/slides.hpp"
#include "scripture/scripture.hpp"
#include "support/test_app.hpp"

namespace {

struct Env {
  testing_support::FakeApp app;
  std::shared_ptr<scripture::LiveCell> live = std::make_shared<scripture::LiveCell>();
  Context ctx{app, app::AreaState::with(live, std::make_shared<output::slides::OnScreen>())};
  app::commands::Dispatcher dispatcher{testing_support::table_of(scripture::register_commands), ctx};
  Env() { (void)quelt::engine(); }
};

Env& env() {
  static Env e;
  return e;
}

void run(benchmark::State& state, const char* command, const Json& args) {
  auto& e = env();
  std::size_t bytes = 0;
  for (auto _ : state) {
    e.dispatcher.invoke(command, args, [&](Result<Json> r) {
      benchmark::DoNotOptimize(r);
      if (r.ok()) bytes += r->dump().size();
    });
    // Main commands answer on the command thread: a call is over when its reply has come.
    e.dispatcher.drain();
  }
  state.counters["reply_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_LookupLivePartial(benchmark::State& state) {
  run(state, "lookup_live",
      {{"input", "and so when we come to the gospel of John chapter three verse sixteen we find that God so loved"},
       {"commit", false}});
}
BENCHMARK(BM_LookupLivePartial);

void BM_LookupLiveCommitNoReference(benchmark::State& state) {
  run(state, "lookup_live",
      {{"input", "the preacher spoke of grace and of the love that will not let us go no matter how far"},
       {"commit", true}});
}
BENCHMARK(BM_LookupLiveCommitNoReference);

void BM_LookupTyped(benchmark::State& state) { run(state, "lookup", {{"input", "Romans 8:28-39"}}); }
BENCHMARK(BM_LookupTyped);

}  // namespace
