// The asset relay over loopback HTTP.
//
// WebKitGTK's media player (GStreamer) loads only http(s), blob and file addresses, so a video or
// audio element cannot play from the "asset" scheme. The relay serves the same files under the
// same rule (only "backgrounds" and "media" of the data folder, after resolving links) at
// http://127.0.0.1:<port>/<token>/<percent-encoded absolute path>, streaming them with single
// byte ranges so that players can seek.
// Implements: a listener bound to 127.0.0.1 only; a random 256-bit token per run that every
// request must carry (known only to our pages); the Host header must name the listener exactly
// (no DNS rebinding); GET and HEAD only.
// Leaves out: multi-range requests (answered with the whole file).
#include <libsoup/soup.h>
#include <sys/random.h>

#include <cstdio>
#include <string_view>

#include "app/asset_scope.hpp"
#include "base/log.hpp"
#include "base/mime.hpp"
#include "platform/gtk_shell.hpp"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr gsize kChunk = 256 * 1024;

struct Relay {
  Shell* shell = nullptr;
  SoupServer* server = nullptr;
  std::string token;
  std::string host;  // "127.0.0.1:<port>"
  std::string base;  // "http://127.0.0.1:<port>/<token>"
};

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

void handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer p) {
  auto* relay = static_cast<Relay*>(p);
  const std::string_view method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "HEAD") return refuse(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
  SoupMessageHeaders* req = soup_server_message_get_request_headers(msg);
  const char* host = soup_message_headers_get_one(req, "Host");
  if (!host || relay->host != host) return refuse(msg, SOUP_STATUS_FORBIDDEN);

  // The path as sent, still percent-encoded: "/<token>/<encoded absolute path>".
  const std::string_view path = g_uri_get_path(soup_server_message_get_uri(msg));
  const std::size_t slash = path.find('/', 1);
  if (!path.starts_with('/') || slash == std::string_view::npos || !same_token(path.substr(1, slash - 1), relay->token))
    return refuse(msg, SOUP_STATUS_NOT_FOUND);
  auto requested = app::asset_scope::path_from_url_path(path.substr(slash));
  if (!requested) return refuse(msg, SOUP_STATUS_BAD_REQUEST);
  auto data = relay->shell->data_dir();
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

}  // namespace

std::shared_ptr<void> start_media_relay(Shell& shell, std::string& base) {
  base.clear();
  unsigned char bytes[32];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  char hex[65] = {};
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  std::shared_ptr<Relay> relay(std::make_unique<Relay>().release(), [](Relay* r) {
    if (r->server) {
      soup_server_disconnect(r->server);
      g_object_unref(r->server);
    }
    std::unique_ptr<Relay> done(r);
  });
  relay->shell = &shell;
  relay->token = hex;
  relay->server = soup_server_new(nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(relay->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    base::logging::write("ERROR",
                         std::string("media relay failed to start: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
    return {};
  }
  GSList* uris = soup_server_get_uris(relay->server);
  const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) return {};
  relay->host = "127.0.0.1:" + std::to_string(port);
  relay->base = "http://" + relay->host + "/" + relay->token;
  soup_server_add_handler(relay->server, nullptr, handle, relay.get(), nullptr);
  base = relay->base;
  return relay;
}

}  // namespace platform
