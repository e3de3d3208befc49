// The online engine's own cost per tick (one tick is 50 ms of audio, so twenty ticks make a
// second): the gate level over a full minute of buffer, the gate step, the conversion of the
// tick's 800 samples, and sending them as one frame over TLS to a WebSocket server on loopback.
#include <benchmark/benchmark.h>

#include <deque>

#include "listening/engines/deepgram.hpp"
#include "net/websocket.hpp"
#include "support/loopback_ws.hpp"
#include "support/temp_dir.hpp"

namespace dg = listening::engines::deepgram;

static void BM_CloudTickWork(benchmark::State& state) {
  std::deque<float> buf(listening::kMaxSamples, 0.01f);
  std::uint64_t clock = 10'000'000;
  dg::SpendGate gate(clock, 0.002f);
  std::vector<float> tick(800, 0.2f);
  for (auto _ : state) {
    clock += 800;
    float x = dg::gate_level(buf, clock, clock);
    benchmark::DoNotOptimize(gate.step(clock, x));
    benchmark::DoNotOptimize(dg::pcm16(tick.data(), tick.size()));
  }
}
BENCHMARK(BM_CloudTickWork);

static void BM_CloudSendFrame(benchmark::State& state) {
  testing_support::TempDir dir;
  auto cert = testing_support::make_test_certificate(dir.path());
  testing_support::LoopbackWs server(cert);
  net::WsOptions o;
  o.host = server.host();
  o.ca_file = cert.cert;
  net::WebSocket::Refused why;
  auto ws = net::WebSocket::connect(o, why);
  if (!ws) {
    state.SkipWithError(why.text.c_str());
    return;
  }
  const std::string frame(1600, '\x01');
  for (auto _ : state) {
    auto r = ws->send_binary(frame);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(ws->read(std::chrono::milliseconds(0)));
  }
}
BENCHMARK(BM_CloudSendFrame)->UseRealTime();
