// The asset relay over loopback HTTP.
//
// WebKitGTK's media player (GStreamer) loads only http(s), blob and file addresses, so a video or
// audio element cannot play from the "asset" scheme. The relay serves the same files under the
// same rule (only "backgrounds" and "media" of the data folder, after resolving links) at
// http://127.0.0.1:<port>/<token>/<percent-encoded absolute path>, streaming them with single
// byte ranges so that players can seek.
// Implements: a listener bound to 127.0.0.1 only, on a thread and main context of its own so that
// no file read of it ever runs on the GTK thread; a random 256-bit token per run that every
// request must carry (known only to our pages); the Host header must name the listener exactly
// (no DNS rebinding); GET and HEAD for files; POST of a large page call to
// /<token>/call/<window secret>/<id>, handed to the bridge through the call inbox.
// Leaves out: multi-range requests (answered with the whole file).
#include <libsoup/soup.h>
#include <sys/random.h>

#include <charconv>
#include <cstdio>
#include <future>
#include <string_view>

#include "app/asset_scope.hpp"
#include "base/log.hpp"
#include "base/mime.hpp"
#include "base/paths.hpp"
#include "base/worker.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/gtk_thread.hpp"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr gsize kChunk = 256 * 1024;

struct Relay {
  Shell* shell = nullptr;  // only its immutable parts (manifest, data folder, inbox) are read
  SoupServer* server = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::string token;
  std::string host;  // "127.0.0.1:<port>"
  std::string base;  // "http://127.0.0.1:<port>/<token>"
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;

  // Ends the relay's loop from any thread; the quit runs on the relay's own context, so a quit
  // that comes before the loop runs is not lost.
  void quit() {
    GSource* s = g_idle_source_new();
    g_source_set_callback(
        s,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    g_source_attach(s, context);
    g_source_unref(s);
  }
};

std::string random_hex(std::size_t bytes_wanted) {
  std::vector<unsigned char> bytes(bytes_wanted);
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
  std::string hex(2 * bytes.size(), '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(hex.data() + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

struct Transfer {
  GInputStream* in = nullptr;
  std::uint64_t remaining = 0;
  ~Transfer() {
    if (in) g_object_unref(in);
  }
};

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void refuse(SoupServerMessage* msg, guint status) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "", 0);
}

void write_next(SoupServerMessage* msg, gpointer p) {
  auto* t = static_cast<Transfer*>(p);
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (t->remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  const gsize want = static_cast<gsize>(std::min<std::uint64_t>(kChunk, t->remaining));
  auto buf = std::make_unique<char[]>(want);
  gsize got = 0;
  if (!g_input_stream_read_all(t->in, buf.get(), want, &got, nullptr, nullptr) || got == 0) {
    // The file shrank or failed under us: end the body; the player sees a short response.
    t->remaining = 0;
    soup_message_body_complete(body);
    return;
  }
  t->remaining -= got;
  soup_message_body_append(body, SOUP_MEMORY_COPY, buf.get(), got);
}

// "/call/<window secret>/<id>" with the call's whole message as the body.
void take_call(Relay* relay, SoupServerMessage* msg, std::string_view rest) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Access-Control-Allow-Origin", "*");
  constexpr std::string_view prefix = "/call/";
  if (!rest.starts_with(prefix)) return refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);  // files are never written
  rest.remove_prefix(prefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return refuse(msg, SOUP_STATUS_NOT_FOUND);
  std::uint64_t id = 0;
  const std::string_view digits = rest.substr(slash + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return refuse(msg, SOUP_STATUS_BAD_REQUEST);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(body);
  if (!relay->shell->inbox().put(std::string(rest.substr(0, slash)), id, std::move(text)))
    return refuse(msg, SOUP_STATUS_FORBIDDEN);
  refuse(msg, SOUP_STATUS_NO_CONTENT);
}

void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer p) {
  auto* relay = static_cast<Relay*>(p);
  const std::string_view method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "HEAD" && method != "POST") return refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  const char* host = soup_message_headers_get_one(req, "Host");
  if (!host || relay->host != host) return refuse(msg, SOUP_STATUS_FORBIDDEN);

  // The path as sent, still percent-encoded: "/<token>/<encoded absolute path>".
  const std::string_view path = g_uri_get_path(soup_server_message_get_uri(msg));
  const std::size_t slash = path.find('/', 1);
  if (!path.starts_with('/') || slash == std::string_view::npos || !same_token(path.substr(1, slash - 1), relay->token))
    return refuse(msg, SOUP_STATUS_NOT_FOUND);
  if (method == "POST") return take_call(relay, msg, path.substr(slash));
  auto requested = app::asset_scope::path_from_url_path(path.substr(slash));
  if (!requested) return refuse(msg, SOUP_STATUS_BAD_REQUEST);
  auto data = base::paths::data_dir_from_env();
  if (!data) return refuse(msg, SOUP_STATUS_NOT_FOUND);
  auto real = app::asset_scope::resolve(*data, *requested, relay->shell->manifest().asset_roots);
  if (!real) return refuse(msg, SOUP_STATUS_FORBIDDEN);
  std::error_code ec;
  const std::uint64_t size = fs::file_size(*real, ec);
  if (ec) return refuse(msg, SOUP_STATUS_NOT_FOUND);

  SoupMessageHeaders* resp = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(resp, "Accept-Ranges", "bytes");
  soup_message_headers_replace(resp, "Access-Control-Allow-Origin", "*");
  soup_message_headers_replace(resp, "Access-Control-Expose-Headers", "Content-Range, Accept-Ranges");
  soup_message_headers_replace(resp, "Cache-Control", "no-store");
  const std::string total = std::to_string(size);
  const char* range_header = soup_message_headers_get_one(req, "Range");
  const auto answer = app::asset_scope::parse_range(range_header ? range_header : "", size);
  if (std::holds_alternative<app::asset_scope::Unsatisfiable>(answer)) {
    soup_message_headers_replace(resp, "Content-Range", ("bytes */" + total).c_str());
    return refuse(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
  }
  std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
  const bool partial = std::holds_alternative<app::asset_scope::Range>(answer);
  if (partial) {
    first = std::get<app::asset_scope::Range>(answer).first;
    last = std::get<app::asset_scope::Range>(answer).last;
    soup_message_headers_replace(resp, "Content-Range",
                                 ("bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total).c_str());
  }
  const std::uint64_t length = size == 0 ? 0 : last - first + 1;
  soup_message_headers_set_content_type(resp, std::string(base::mime::content_type(real->native())).c_str(), nullptr);
  soup_message_headers_set_encoding(resp, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(resp, static_cast<goffset>(length));
  soup_server_message_set_status(msg, partial ? SOUP_STATUS_PARTIAL_CONTENT : SOUP_STATUS_OK, nullptr);
  if (method == "HEAD" || length == 0) return;

  GFile* file = g_file_new_for_path(real->c_str());
  GFileInputStream* in = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  if (!in ||
      (first > 0 && !g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(first), G_SEEK_SET, nullptr, nullptr))) {
    if (in) g_object_unref(in);
    soup_message_headers_set_content_length(resp, 0);
    return refuse(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->in = G_INPUT_STREAM(in);
  transfer->remaining = length;
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  Transfer* t = transfer.release();
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(write_next), t);
  g_signal_connect_swapped(
      msg, "finished", G_CALLBACK(+[](gpointer p) { std::unique_ptr<Transfer> done(static_cast<Transfer*>(p)); }), t);
  write_next(msg, t);
}

// Runs on the relay's own thread: the server and every transfer live on its main context.
void serve(const std::shared_ptr<Relay>& relay, std::promise<std::string>& ready, const std::stop_token& stop) {
  g_main_context_push_thread_default(relay->context);
  relay->server = soup_server_new(nullptr, nullptr);
  GError* error = nullptr;
  int port = -1;
  if (soup_server_listen_local(relay->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    GSList* uris = soup_server_get_uris(relay->server);
    port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  } else {
    base::logging::write("ERROR",
                         std::string("media relay failed to start: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  if (port > 0) {
    relay->host = "127.0.0.1:" + std::to_string(port);
    relay->base = "http://" + relay->host + "/" + relay->token;
    soup_server_add_handler(relay->server, nullptr, handle, relay.get(), nullptr);
    ready.set_value(relay->base);
    std::stop_callback on_stop(stop, [&relay] { relay->quit(); });
    g_main_loop_run(relay->loop);
  } else {
    ready.set_value({});
  }
  soup_server_disconnect(relay->server);
  g_object_unref(relay->server);
  relay->server = nullptr;
  // Transfers cut off by the disconnect are finished (and freed) here, on their own context.
  while (g_main_context_iteration(relay->context, FALSE)) {
  }
  g_main_context_pop_thread_default(relay->context);
  {
    std::lock_guard l(relay->m);
    relay->ended = true;
  }
  relay->cv.notify_all();
}

}  // namespace

std::string CallInbox::key_for(const std::string& label) {
  std::string key = random_hex(16);
  std::lock_guard l(m_);
  labels_[key] = label;
  return key;
}

bool CallInbox::put(const std::string& key, std::uint64_t id, std::string message) {
  {
    std::lock_guard l(m_);
    auto it = labels_.find(key);
    if (key.empty() || it == labels_.end()) return false;
    arrived_[{it->second, id}] = std::move(message);
  }
  cv_.notify_all();
  return true;
}

std::optional<std::string> CallInbox::take(const std::string& label, std::uint64_t id,
                                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock l(m_);
  for (;;) {
    auto it = arrived_.find({label, id});
    if (it != arrived_.end()) {
      std::string text = std::move(it->second);
      arrived_.erase(it);
      return text;
    }
    if (gtk_loop_ended() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Woken by every arrival; the short step notices the end of the loop as well.
    cv_.wait_for(l, std::chrono::milliseconds(100));
  }
}

std::shared_ptr<void> start_media_relay(Shell& shell, std::string& base) {
  base.clear();
  const std::string token = random_hex(32);
  if (token.empty()) return {};
  std::shared_ptr<Relay> relay(std::make_unique<Relay>().release(), [](Relay* r) {
    std::unique_ptr<Relay> done(r);
    if (r->loop) g_main_loop_unref(r->loop);
    if (r->context) g_main_context_unref(r->context);
  });
  relay->shell = &shell;
  relay->token = token;
  relay->context = g_main_context_new();
  relay->loop = g_main_loop_new(relay->context, FALSE);
  auto ready = std::make_shared<std::promise<std::string>>();
  auto address = ready->get_future();
  if (!base::worker::spawn("media-relay", [relay, ready](const std::stop_token& stop) { serve(relay, *ready, stop); }))
    return {};
  if (address.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {};
  base = address.get();
  if (base.empty()) return {};
  // The handle ends the relay: its loop is told to quit and waited for (briefly: the thread
  // finishes the chunk it is writing).
  return std::shared_ptr<void>(relay.get(), [relay](void*) {
    relay->quit();
    std::unique_lock l(relay->m);
    relay->cv.wait_for(l, std::chrono::seconds(2), [&] { return relay->ended; });
  });
}

}  // namespace platform
