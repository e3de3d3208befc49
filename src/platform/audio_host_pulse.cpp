// PulseAudio audio host.
//
// Implements: the input list (sources other than the monitors of outputs, by description, in the
// server's order), opening an input by that description or by its server name (so monitors such
// as "mic.monitor" stay reachable by name), the default input (the server's default source), the
// source's own sample spec as the stream configuration, and a record stream that hands whole
// frames to the block callback on the threaded main loop's thread. A stream that fails or is
// ended by the server after it started (its source removed: streams are not moved to another
// source) is reported once through the error callback.
// Left out on Linux: nothing the capture needs. Formats other than float32le and s16le are
// reported as not usable (unsigned 16-bit does not exist in PulseAudio). Connecting, opening a
// stream and every query have a time limit, so a server that hangs cannot hold a command.
#include "platform/audio_host_pulse.hpp"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Time limits for the server: connecting (and opening a record stream), and each query.
constexpr pa_usec_t kConnectLimit = 3 * PA_USEC_PER_SEC;
constexpr pa_usec_t kListLimit = 2 * PA_USEC_PER_SEC;
constexpr const char* kNoAnswer = "The audio service did not answer in time.";

struct SourceInfo {
  std::string name;
  std::string description;
  bool monitor = false;
  pa_sample_spec spec{};
};

SourceInfo info_of(const pa_source_info& i) {
  SourceInfo s;
  s.name = i.name ? i.name : "";
  s.description = i.description ? i.description : "";
  s.monitor = i.monitor_of_sink != PA_INVALID_INDEX;
  s.spec = i.sample_spec;
  return s;
}

listening::SampleFormat format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_FLOAT32NE:
      return listening::SampleFormat::F32;
    case PA_SAMPLE_S16NE:
      return listening::SampleFormat::S16;
    default:
      return listening::SampleFormat::Other;
  }
}

// One connection to the server with its own threaded main loop. Every pa_* call on the context or
// its streams is made with the loop locked; callbacks run on the loop's thread with it locked.
class Connection {
 public:
  Connection() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
      error_ = "could not create the audio main loop";
      return;
    }
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orvane");
    if (!ctx_) {
      error_ = "could not create the audio context";
      return;
    }
    pa_context_set_state_callback(ctx_, &Connection::on_state, this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error_ = pa_strerror(pa_context_errno(ctx_));
      return;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
      error_ = "could not start the audio main loop";
      return;
    }
    started_ = true;
    Lock l(*this);
    const bool settled = wait_until(
        [&] {
          pa_context_state_t s = pa_context_get_state(ctx_);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        kConnectLimit);
    if (!settled)
      error_ = kNoAnswer;
    else if (pa_context_get_state(ctx_) != PA_CONTEXT_READY)
      error_ = pa_strerror(pa_context_errno(ctx_));
  }

  ~Connection() {
    if (started_) pa_threaded_mainloop_lock(loop_);
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (started_) {
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  pa_context* ctx() const { return ctx_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  std::string last_error() const { return pa_strerror(pa_context_errno(ctx_)); }

  struct Lock {
    explicit Lock(const Connection& c) : loop(c.loop_) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  // Waits (loop locked) until `done()` holds or `limit` has passed; false when it passed. A
  // server that accepts the connection but never answers must not hold a command for ever.
  template <class Done>
  bool wait_until(Done done, pa_usec_t limit) {
    struct Timer {
      pa_threaded_mainloop* loop;
      bool late = false;
    } timer{loop_};
    pa_time_event* e = pa_context_rttime_new(
        ctx_, pa_rtclock_now() + limit,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
          auto* t = static_cast<Timer*>(user);
          t->late = true;
          pa_threaded_mainloop_signal(t->loop, 0);
        },
        &timer);
    while (!done() && !timer.late) pa_threaded_mainloop_wait(loop_);
    if (e) pa_threaded_mainloop_get_api(loop_)->time_free(e);
    return done();
  }

  // Waits (loop locked) until the operation is done, at most kListLimit.
  Result<void> wait(pa_operation* op) {
    if (!op) return err(last_error());
    const bool done = wait_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kListLimit);
    // A cancelled operation never calls its callback, whose data is about to go.
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!done) return err(kNoAnswer);
    return {};
  }

  Result<std::vector<SourceInfo>> sources() {
    if (!ok()) return err(error_);
    struct Out {
      Connection* self;
      std::vector<SourceInfo> list;
    } out{this, {}};
    Lock l(*this);
    auto cb = [](pa_context*, const pa_source_info* i, int eol, void* user) {
      auto* o = static_cast<Out*>(user);
      if (eol == 0 && i) {
        o->list.push_back(info_of(*i));
      }
      pa_threaded_mainloop_signal(o->self->loop_, 0);
    };
    if (auto w = wait(pa_context_get_source_info_list(ctx_, cb, &out)); !w) return err(w.error());
    return out.list;
  }

  Result<std::string> default_source() {
    if (!ok()) return err(error_);
    struct Out {
      Connection* self;
      std::string name;
    } out{this, {}};
    Lock l(*this);
    auto cb = [](pa_context*, const pa_server_info* i, void* user) {
      auto* o = static_cast<Out*>(user);
      if (i && i->default_source_name) o->name = i->default_source_name;
      pa_threaded_mainloop_signal(o->self->loop_, 0);
    };
    if (auto w = wait(pa_context_get_server_info(ctx_, cb, &out)); !w) return err(w.error());
    return out.name;
  }

  Result<SourceInfo> source_named(const std::string& name) {
    if (!ok()) return err(error_);
    struct Out {
      Connection* self;
      std::optional<SourceInfo> info;
    } out{this, {}};
    Lock l(*this);
    auto cb = [](pa_context*, const pa_source_info* i, int eol, void* user) {
      auto* o = static_cast<Out*>(user);
      if (eol == 0 && i) {
        o->info = info_of(*i);
      }
      pa_threaded_mainloop_signal(o->self->loop_, 0);
    };
    if (auto w = wait(pa_context_get_source_info_by_name(ctx_, name.c_str(), cb, &out)); !w) return err(w.error());
    if (!out.info) return err("The requested device is no longer available. For example, it has been unplugged.");
    return *out.info;
  }

 private:
  static void on_state(pa_context*, void* user) {
    pa_threaded_mainloop_signal(static_cast<Connection*>(user)->loop_, 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool started_ = false;
  std::string error_;
};

class PulseStream : public listening::InputStream {
 public:
  PulseStream(std::shared_ptr<Connection> conn, std::string source, pa_sample_spec spec, listening::BlockFn on_block,
              listening::StreamErrorFn on_error)
      : conn_(std::move(conn)),
        source_(std::move(source)),
        spec_(spec),
        on_block_(std::move(on_block)),
        on_error_(std::move(on_error)),
        frame_(pa_frame_size(&spec)) {}

  Result<void> build() {
    Connection::Lock l(*conn_);
    stream_ = pa_stream_new(conn_->ctx(), "Orvane capture", &spec_, nullptr);
    if (!stream_) return err(conn_->last_error());
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    return {};
  }

  ~PulseStream() override {
    if (!stream_) return;
    Connection::Lock l(*conn_);
    closing_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  Result<void> start() override {
    Connection::Lock l(*conn_);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);                                        // server defaults for everything else
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec_));  // ~20 ms blocks
    // Not moved elsewhere when the source goes away: capturing another microphone than the chosen
    // one without a word would be worse than telling the operator that capture stopped.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) < 0) return err(conn_->last_error());
    const bool settled = conn_->wait_until(
        [this] {
          pa_stream_state_t s = pa_stream_get_state(stream_);
          return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        },
        kConnectLimit);
    if (!settled) return err(kNoAnswer);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return err(conn_->last_error());
    running_ = true;
    return {};
  }

 private:
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    pa_stream_state_t st = pa_stream_get_state(s);
    if (self->running_ && !self->closing_ && !self->told_ && (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)) {
      self->told_ = true;
      // The server kills a stream whose source went away (unplugged, module unloaded).
      if (pa_context_errno(self->conn_->ctx()) == PA_ERR_KILLED)
        self->on_error_("The requested device is no longer available. For example, it has been unplugged.");
      else
        self->on_error_(self->conn_->last_error());
    }
    pa_threaded_mainloop_signal(self->conn_->loop(), 0);
  }

  static void on_read(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    for (;;) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      if (data) {
        self->deliver(static_cast<const unsigned char*>(data), n);
      } else {
        // A hole in the stream: silence of that length keeps the sample clock on time.
        self->silence_.assign(n, 0);
        self->deliver(self->silence_.data(), n);
      }
      pa_stream_drop(s);
    }
  }

  // Hands over whole frames only; a frame split across two reads waits for its other part.
  void deliver(const unsigned char* p, std::size_t n) {
    if (pending_.empty() && n % frame_ == 0) {
      on_block_(p, n);
      return;
    }
    pending_.insert(pending_.end(), p, p + n);
    const std::size_t whole = pending_.size() / frame_ * frame_;
    if (whole == 0) return;
    on_block_(pending_.data(), whole);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
  }

  std::shared_ptr<Connection> conn_;
  std::string source_;
  pa_sample_spec spec_;
  listening::BlockFn on_block_;
  listening::StreamErrorFn on_error_;
  std::size_t frame_;
  pa_stream* stream_ = nullptr;
  // Touched only with the loop locked.
  bool running_ = false, closing_ = false, told_ = false;
  std::vector<unsigned char> pending_, silence_;
};

class PulseDevice : public listening::InputDevice {
 public:
  PulseDevice(std::shared_ptr<Connection> conn, SourceInfo info) : conn_(std::move(conn)), info_(std::move(info)) {}

  std::optional<std::string> name() const override {
    if (!info_.description.empty()) return info_.description;
    if (!info_.name.empty()) return info_.name;
    return std::nullopt;
  }

  Result<listening::StreamConfig> default_config() override {
    // Asked afresh: the device may have changed since it was listed.
    auto now = conn_->source_named(info_.name);
    if (!now) return err(now.error());
    info_.spec = now->spec;
    if (!pa_sample_spec_valid(&info_.spec))
      return err("The requested stream configuration is not supported by the device.");
    // Many USB and HDA inputs deliver 24- or 32-bit integers natively. The server converts to
    // float for free, so such an input is recorded as float instead of being refused.
    if (format_of(info_.spec.format) == listening::SampleFormat::Other) info_.spec.format = PA_SAMPLE_FLOAT32NE;
    return listening::StreamConfig{info_.spec.channels, info_.spec.rate, format_of(info_.spec.format)};
  }

  Result<std::unique_ptr<listening::InputStream>> build_stream(const listening::StreamConfig&,
                                                               listening::BlockFn on_block,
                                                               listening::StreamErrorFn on_error) override {
    auto s = std::make_unique<PulseStream>(conn_, info_.name, info_.spec, std::move(on_block), std::move(on_error));
    if (auto b = s->build(); !b) return err(b.error());
    return std::unique_ptr<listening::InputStream>(std::move(s));
  }

 private:
  std::shared_ptr<Connection> conn_;
  SourceInfo info_;
};

class PulseHost : public listening::AudioHost {
 public:
  PulseHost() : conn_(std::make_shared<Connection>()) {}

  Result<std::vector<std::string>> input_names() override {
    auto list = conn_->sources();
    if (!list) return err(list.error());
    std::vector<std::string> out;
    for (const auto& s : *list)
      if (!s.monitor && !s.description.empty()) out.push_back(s.description);
    return out;
  }

  std::unique_ptr<listening::InputDevice> input_named(const std::string& name) override {
    auto list = conn_->sources();
    if (!list) return nullptr;
    // The listed name (a description) first, then the server's own name of any source.
    for (const auto& s : *list)
      if (!s.monitor && s.description == name) return std::make_unique<PulseDevice>(conn_, s);
    for (const auto& s : *list)
      if (s.name == name) return std::make_unique<PulseDevice>(conn_, s);
    return nullptr;
  }

  std::unique_ptr<listening::InputDevice> default_input() override {
    auto name = conn_->default_source();
    if (!name || name->empty()) return nullptr;
    auto info = conn_->source_named(*name);
    if (!info) return nullptr;
    return std::make_unique<PulseDevice>(conn_, *info);
  }

 private:
  std::shared_ptr<Connection> conn_;
};

}  // namespace

listening::AudioHostFactory pulse_host_factory() {
  return [] { return std::unique_ptr<listening::AudioHost>(std::make_unique<PulseHost>()); };
}

}  // namespace platform
