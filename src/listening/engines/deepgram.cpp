// The online speech engine's connection: the thread that streams the microphone over a secure
// WebSocket through the spend gate and turns the service's results into the same events (and the
// recording's transcript) as the local engines, and the wait for those still handing over text.
#include "listening/engines/deepgram.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

#include "app/context.hpp"
#include "app/recording_feed.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "listening/events.hpp"

namespace listening::engines::deepgram {

using namespace std::chrono_literals;

namespace {

// Cloud threads still able to hand final text to the recording; stop_listening waits for them
// (bounded) before it closes the recording.
struct Drains {
  std::mutex m;
  std::condition_variable cv;
  int active = 0;
};
Drains& drains() {
  static Drains d;
  return d;
}

SttHealth health(float lag, const std::optional<std::string>& error) { return SttHealth{lag, 0, error}; }

// One instance serves one run on its own thread. run connects and hands the socket to connection,
// which streams until the run ends or the link fails; after a failure run connects again. seg_ is
// not reset between connections, so segment numbers continue over a reconnect, while the gate, the
// held finals and the timers start afresh.
class CloudThread {
 public:
  CloudThread(app::Handle& app, std::shared_ptr<app::Clock> clock, std::shared_ptr<app::WebSockets> sockets,
              ListenState st, std::uint64_t gen, std::string key, Endpoint where, std::stop_token stop)
      : app_(app),
        clock_(std::move(clock)),
        sockets_(std::move(sockets)),
        st_(std::move(st)),
        gen_(gen),
        key_(std::move(key)),
        where_(std::move(where)),
        stop_(std::move(stop)) {}

  void run() {
    int rejected = 0;
    for (;;) {
      if (!current()) return;
      app::WsRefused why;
      auto ws = connect(why);
      if (!ws) {
        fail_health(why.text);
        app::emit(app_, kListenStatus, "Deepgram: " + why.text + ". Retrying\u2026 (or choose Nemotron in Settings)");
        // A rejected key will be rejected again: wait longer each time (3 s up to a minute), so a
        // wrong key does not hammer the service.
        rejected = why.http_status == 401 ? rejected + 1 : 0;
        // Rejections in a row wait 3, 6, 12, 24 and 48 s; the sixth would be 96 s and is cut to
        // 60. Capping the shift at 5 keeps it from overflowing however long this goes on. Any
        // other refusal waits 3 s.
        const auto wait = rejected ? std::min<std::chrono::seconds>(3s * (1 << std::min(rejected - 1, 5)), 60s) : 3s;
        pause(wait);
        continue;
      }
      rejected = 0;
      if (!connection(*ws)) return;
    }
  }

 private:
  // The generation matters when listening is stopped and started again before this thread looks:
  // running is then true once more, and the flag alone would leave the old thread streaming beside
  // the new one.
  bool current() const {
    return !stop_.stop_requested() && st_.running->load(std::memory_order_acquire) &&
           st_.generation->load(std::memory_order_acquire) == gen_;
  }

  // Waits on the clock, ending early when the program stops.
  void pause(app::Clock::Steady::duration d) { (void)clock_->sleep_for(d, stop_); }

  std::unique_ptr<app::WsConnection> connect(app::WsRefused& why) {
    const std::string auth = "Token " + key_;
    // A control character other than tab, such as a line break pasted along with the key, cannot
    // stand in an HTTP header value, so the key is refused before any connection is tried.
    for (unsigned char c : auth)
      if ((c < 32 && c != '\t') || c == 127) {
        why.text = "bad key";
        return nullptr;
      }
    app::WsOptions o;
    o.host = where_.host;
    o.target = std::string(kListenQuery);
    o.headers = {{"Authorization", auth}};
    o.ca_file = where_.ca_file;
    if (!sockets_) {  // a context built without the service: told like any refusal, never a crash
      why.text = std::string(app::kWebSocketsUnavailable);
      return nullptr;
    }
    auto ws = sockets_->connect(o, why);
    if (!ws && why.http_status == 401) why.text = std::string(kRejected);
    return ws;
  }

  void fail_health(const std::string& e) { app::emit(app_, kSttHealth, health(0, "Deepgram: " + e)); }

  // One connection; false when the thread is to end.
  bool connection(app::WsConnection& ws) {
    app::emit(app_, kListenStatus, "Listening with Deepgram (online).");
    // Streaming starts at the present: audio captured before this connection, including during a
    // reconnect, is not sent.
    sent_ = st_.sample_clock->load(std::memory_order_acquire);
    float floor;
    {
      std::lock_guard l(st_.noise_floor->m);
      floor = st_.noise_floor->value;
    }
    SpendGate gate(sent_, floor);
    auto now = clock_->steady();
    auto keepalive = now, message = now, alive = now, level = now;
    finals_.clear();
    last_partial_.clear();
    bool idle_sent = false;
    if (!st_.running->load(std::memory_order_acquire)) return end(ws);

    for (;;) {
      if (!current()) return end(ws);
      pause(50ms);
      now = clock_->steady();
      if (now - alive >= 1s) {
        alive = now;
        app::emit(app_, kSttAlive);
      }
      if (now - level > 300ms) {
        level = now;
        float v;
        {
          std::lock_guard l(st_.level->m);
          v = st_.level->value;
        }
        app::emit(app_, kLevel, meter_.next(v, st_.sample_clock->load(std::memory_order_acquire)));
      }
      const std::uint64_t c = st_.sample_clock->load(std::memory_order_acquire);
      float x;
      {
        std::lock_guard l(st_.samples->m);
        // The clock is loaded again under the lock because c may already be behind the buffer;
        // clock and buffer are sure to match only while append_samples is kept out.
        x = gate_level(st_.samples->value, st_.sample_clock->load(std::memory_order_acquire), c);
      }
      const auto [action, at] = gate.step(c, x);
      switch (action) {
        case GateAction::Open:
          // Resumes at the gate's position but never before sent_, so nothing is sent twice. With
          // sent_ at 1000 and at 5000, samples 1000 to 4999 are skipped; with at 800, streaming
          // goes on from 1000.
          sent_ = std::max(at, std::min(sent_, c));
          app::emit(app_, kListenStatus, "Listening with Deepgram (online).");
          break;
        case GateAction::Close:
          (void)ws.send_text(kFinalize);
          // Keep-alives are timed from here, so the first follows about 5 s into the pause.
          keepalive = now;
          app::emit(app_, kListenStatus, "Quiet: Deepgram paused (not billed). It resumes when someone speaks.");
          break;
        case GateAction::Idle:
          if (!idle_sent) app::emit(app_, kIdleStop, "No one has spoken for 5 minutes.");
          idle_sent = true;
          break;
        case GateAction::Keep:
        case GateAction::Paused:
          break;
      }
      if (gate.open) {
        if (c > sent_) {
          std::string bytes;
          {
            std::lock_guard l(st_.samples->m);
            const auto& buf = st_.samples->value;
            const std::uint64_t clock_now = st_.sample_clock->load(std::memory_order_acquire);
            // Turns absolute sample positions into buffer indexes. With the clock at 1000 and 600
            // samples held, the oldest is 400; if sent_ is 300 and c is 990, from becomes 400 and
            // indexes 0 up to, not including, 590 are sent. The 100 samples already trimmed are
            // skipped.
            const std::uint64_t oldest = clock_now > buf.size() ? clock_now - buf.size() : 0;
            const std::uint64_t from = std::max(sent_, oldest);
            if (c > from) {
              const auto b = static_cast<std::size_t>(from - oldest);
              const auto e = static_cast<std::size_t>(std::min<std::uint64_t>(c - oldest, buf.size()));
              std::vector<float> copy(buf.begin() + static_cast<std::ptrdiff_t>(b),
                                      buf.begin() + static_cast<std::ptrdiff_t>(e));
              bytes = pcm16(copy.data(), copy.size());
            }
          }
          // Sent after the lock is released, so a slow network does not hold up the audio thread
          // waiting to append.
          if (!bytes.empty())
            if (auto s = ws.send_binary(bytes); !s) return lost(s.error());
          sent_ = c;
        }
      } else {
        // Paused time does not count towards the 20 s limit below, which therefore applies to
        // silence from the service while audio is streaming.
        message = now;
        if (now - keepalive >= 5s) {
          keepalive = now;
          if (auto s = ws.send_text(kKeepAlive); !s) return lost(s.error());
        }
      }
      // Dating the last message an hour back makes the next check give up at once instead of after
      // 20 s.
      if (read_messages(ws, message) == Read::Failed) message = clock_->steady() - std::chrono::hours(1);
      if (clock_->steady() - message > 20s) return lost("no reply from Deepgram for 20 s");
    }
  }

  enum class Read { Drained, Closed, Failed };

  Read read_messages(app::WsConnection& ws, app::Clock::Steady::time_point& message) {
    for (;;) {
      auto m = ws.read(20ms);
      switch (m.kind) {
        case app::WsMessage::Kind::Timeout:
          return Read::Drained;
        case app::WsMessage::Kind::Text: {
          message = clock_->steady();
          // Parsing without exceptions: malformed text comes back as discarded and is skipped,
          // though it has already counted as a sign of life above.
          Json j = Json::parse(m.data, nullptr, false);
          if (!j.is_discarded()) handle(j);
          break;
        }
        case app::WsMessage::Kind::Binary:
          break;
        case app::WsMessage::Kind::Closed:
          return Read::Closed;
        case app::WsMessage::Kind::Error:
          fail_health(m.data);
          return Read::Failed;
      }
    }
  }

  void handle(const Json& j) {
    const bool utterance_end = j.is_object() && j.value("type", Json()).is_string() && j["type"] == "UtteranceEnd";
    auto r = parse_result(j);
    if (!r) {
      if (utterance_end) flush();
      return;
    }
    const std::uint64_t clock_now = st_.sample_clock->load(std::memory_order_acquire);
    // Seconds of captured audio not yet sent when the result arrives: a clock 8000 samples ahead
    // of sent_ gives 0.5. The comparison keeps the unsigned difference from wrapping.
    const float lag = static_cast<float>(clock_now > sent_ ? clock_now - sent_ : 0) / 16000.0f;
    app::emit(app_, kSttHealth, health(lag, std::nullopt));
    std::string partial;
    for (const auto& f : finals_) partial += (partial.empty() ? "" : " ") + f;
    if (!r->text.empty()) partial += (partial.empty() ? "" : " ") + r->text;
    if (!partial.empty() && partial != last_partial_) {
      app::emit(app_, kTranscriptPartial, TranscriptEvent{partial, 0, seg_});
      last_partial_ = partial;
    }
    // Stored only after the partial was built, which adds r->text itself; stored earlier, the same
    // words would appear twice.
    if (r->is_final && !r->text.empty()) finals_.push_back(r->text);
    if (r->speech_final || utterance_end) flush();
  }

  // Joins the confirmed pieces into one transcript, for the recording first and then as an event.
  // With nothing held it returns early, so handle, end and lost can each call it without producing
  // an empty transcript or using up a segment number. The partials leading up to it carried the
  // same seg_, which rises only here.
  void flush() {
    if (finals_.empty()) return;
    std::string t;
    for (const auto& f : finals_) t += (t.empty() ? "" : " ") + f;
    app::recording_feed::transcript(sent_, t);
    app::emit(app_, kTranscript, TranscriptEvent{t, 0, seg_});
    finals_.clear();
    last_partial_.clear();
    ++seg_;
  }

  // Listening stopped (or a newer run began): the service is asked for what it still holds, which
  // is read for a short time and flushed, so the last words reach the recording; then the
  // connection is dropped.
  bool end(app::WsConnection& ws) {
    (void)ws.send_text(kFinalize);
    (void)ws.send_text(kCloseStream);
    // Measured on the system's steady clock rather than clock_, so the limit is 1.5 s of real time
    // whichever clock was passed in.
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    app::Clock::Steady::time_point ignored{};
    while (std::chrono::steady_clock::now() < until && !stop_.stop_requested()) {
      auto m = ws.read(50ms);
      if (m.kind == app::WsMessage::Kind::Text) {
        Json j = Json::parse(m.data, nullptr, false);
        if (!j.is_discarded()) handle(j);
      } else if (m.kind == app::WsMessage::Kind::Closed || m.kind == app::WsMessage::Kind::Error) {
        break;
      }
    }
    (void)ignored;
    // handle may have flushed during the loop; this takes the final pieces still held. Interim
    // text that was never confirmed is dropped.
    flush();
    return false;
  }

  bool lost(const std::string& e) {
    fail_health(e);
    app::emit(app_, kListenStatus, "Deepgram connection lost (" + e + "). Reconnecting\u2026");
    pause(1s);
    // What the service had not confirmed as spoken to its end is not kept; the final pieces it
    // did confirm are, so a dropped connection loses no finished words.
    flush();
    return true;
  }

  app::Handle& app_;
  std::shared_ptr<app::Clock> clock_;
  std::shared_ptr<app::WebSockets> sockets_;
  ListenState st_;
  std::uint64_t gen_;
  std::string key_;
  Endpoint where_;
  std::stop_token stop_;
  std::uint64_t sent_ = 0;
  std::vector<std::string> finals_;
  std::string last_partial_;
  std::uint64_t seg_ = 0;
  MeterLevel meter_;
};

}  // namespace

bool spawn(app::Handle& app, const std::shared_ptr<app::Clock>& clock, std::shared_ptr<app::WebSockets> sockets,
           ListenState state, std::uint64_t generation, std::string key, Endpoint where) {
  {
    // Counted before the thread exists: if the thread counted itself, wait_drained could run
    // first, see 0 and let the recording close without the last words.
    std::lock_guard l(drains().m);
    ++drains().active;
  }
  auto done = [] {
    std::lock_guard l(drains().m);
    --drains().active;
    drains().cv.notify_all();
  };
  const bool started = base::worker::spawn(
      "deepgram", [&app, clock, sockets = std::move(sockets), state, generation, key = std::move(key),
                   where = std::move(where), done](std::stop_token stop) mutable {
        // Lowers the count when the lambda is left, after the CloudThread temporary has finished
        // its last flush and been destroyed.
        struct Leave {
          decltype(done)& f;
          ~Leave() { f(); }
        } leave{done};
        CloudThread(app, clock, std::move(sockets), std::move(state), generation, std::move(key), std::move(where),
                    std::move(stop))
            .run();
      });
  // Without a thread no Leave runs, so the count is taken back here; otherwise every later
  // wait_drained would last its full bound.
  if (!started) done();
  return started;
}

// The count covers the threads of all runs, so an older one still finishing is waited for too. The
// outcome is ignored: when bound passes first, the caller goes on without the remaining text.
void wait_drained(app::Clock& clock, std::chrono::milliseconds bound) {
  std::unique_lock l(drains().m);
  (void)clock.wait_for(l, drains().cv, bound, [] { return drains().active == 0; });
}

}  // namespace listening::engines::deepgram
