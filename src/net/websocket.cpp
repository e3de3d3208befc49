/*
 * Runs a WebSocket client over TLS with blocking calls built on asynchronous Boost.Beast
 * operations. Each operation gets an Outcome that its handler fills in, while the calling thread
 * runs the connection's own io_context until that Outcome is done or the time is up. Connecting
 * goes through name lookup, TCP, TLS and the WebSocket handshake under one shared deadline.
 * Afterwards sends and reads use the same io_context, so handlers run only while some call is
 * driving it, and a read that timed out stays pending for the next one.
 */
#include "net/websocket.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Steady = std::chrono::steady_clock;

namespace {

// What an asynchronous operation left behind; shared with its handler, so a handler that runs
// after the caller gave up waiting writes into something that still exists.
struct Outcome {
  bool done = false;
  beast::error_code ec;
};

// Splits a host into name and port, with 443 as the default. "[::1]:8443" gives "::1" and "8443";
// a bare "::1" has more than one colon, so it is taken whole as a name.
std::pair<std::string, std::string> split_host(const std::string& host) {
  // "[::1]:443", "name:443", "name"
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close != std::string::npos) {
      std::string port = close + 2 <= host.size() && host[close + 1] == ':' ? host.substr(close + 2) : "443";
      return {host.substr(1, close - 1), port};
    }
  }
  auto colon = host.rfind(':');
  if (colon != std::string::npos && host.find(':') == colon) return {host.substr(0, colon), host.substr(colon + 1)};
  return {host, "443"};
}

}  // namespace

// The stream refers to the io_context and the TLS context, so it is declared after them and
// destroyed before them.
struct WebSocket::Impl {
  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_client};
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws{ioc, tls};
  beast::flat_buffer buffer;
  // The read in progress, or null. It outlives a single call to read, because a timeout does not
  // cancel the operation.
  std::shared_ptr<Outcome> pending_read;

  // Runs the connection's handlers until `done()` or the time is up.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The deadline is fixed once, so unrelated handlers that run in between don't extend the wait.
    const auto deadline = Steady::now() + limit;
    while (!done()) {
      // An io_context that ran out of work stays stopped and would return at once until it is
      // restarted.
      if (ioc.stopped()) ioc.restart();
      const auto now = Steady::now();
      if (now >= deadline) return false;
      // Zero handlers on a stopped context means no work is left that could make `done` true, so
      // waiting on is pointless. Zero on a running context means the time is up, which the next
      // pass detects.
      if (ioc.run_one_for(deadline - now) == 0 && ioc.stopped() && !done()) return false;
    }
    return true;
  }

  // A read may be pending meanwhile, and its handler can run inside this wait. It marks only its
  // own Outcome, so the message is kept for the next read.
  Result<void> send(std::string_view data, bool text) {
    auto out = std::make_shared<Outcome>();
    ws.text(text);
    ws.async_write(asio::buffer(data.data(), data.size()), [out](beast::error_code ec, std::size_t) {
      out->done = true;
      out->ec = ec;
    });
    if (!run_until([&] { return out->done; }, std::chrono::seconds(10))) return err(std::string("send timed out"));
    if (out->ec) return err(out->ec.message());
    return {};
  }

  // Closes the socket directly without sending a WebSocket close frame. Errors are ignored because
  // the connection may never have been opened.
  ~Impl() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
    // Let the cancelled operations finish, so none outlives the stream.
    if (ioc.stopped()) ioc.restart();
    // Returns early once no work is left; 200 ms is the most a destructor waits.
    ioc.run_for(std::chrono::milliseconds(200));
  }
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
WebSocket::~WebSocket() = default;

// Each failing stage puts its reason into `why` and returns null, and the unique_ptr then tears
// down whatever was already open.
std::unique_ptr<WebSocket> WebSocket::connect(const WsOptions& o, Refused& why) {
  auto impl = std::make_unique<Impl>();
  Impl& c = *impl;
  const auto [name, port] = split_host(o.host);
  beast::error_code ec;

  c.tls.set_verify_mode(ssl::verify_peer);
  if (o.ca_file) {
    c.tls.load_verify_file(o.ca_file->string(), ec);
  } else {
    c.tls.set_default_verify_paths(ec);
  }
  if (ec) {
    why.text = "Could not load the certificates to trust: " + ec.message();
    return nullptr;
  }
  SSL* ssl_handle = c.ws.next_layer().native_handle();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_handle);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const bool is_address = !asio::ip::make_address(name, ec).is_unspecified() && !ec;
  if (is_address) {
    X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
    // Server name indication carries host names only, so it is left out for an address.
    SSL_set_tlsext_host_name(ssl_handle, name.c_str());
  }

  // One deadline serves all stages: with a timeout of 10 s and a lookup of 3 s, 7 s remain for
  // everything after it. `left` never falls below 1 ms, so a late stage gets a tiny positive limit
  // instead of a negative one.
  const auto deadline = Steady::now() + o.timeout;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()));
  };

  // Name lookup and connect: every address in turn, the first that accepts.
  tcp::resolver resolver(c.ioc);
  auto resolved = std::make_shared<Outcome>();
  tcp::resolver::results_type addresses;
  resolver.async_resolve(name, port, [resolved, &addresses](beast::error_code e, tcp::resolver::results_type r) {
    resolved->done = true;
    resolved->ec = e;
    addresses = std::move(r);
  });
  if (!c.run_until([&] { return resolved->done; }, left())) {
    resolver.cancel();
    c.run_until([&] { return resolved->done; }, std::chrono::milliseconds(500));
    why.text = "name lookup timed out";
    return nullptr;
  }
  if (resolved->ec) {
    why.text = resolved->ec.message();
    return nullptr;
  }

  // Runs one connection stage: `start` launches the operation with a new Outcome, and its error
  // text, if any, becomes the reason.
  auto step = [&](auto start) -> bool {
    auto out = std::make_shared<Outcome>();
    beast::get_lowest_layer(c.ws).expires_after(left());
    start(out);
    // The stream's own timer ends the operation at the deadline. The extra 500 ms lets the handler
    // deliver that error, so "timed out" here is only the fallback.
    c.run_until([&] { return out->done; }, left() + std::chrono::milliseconds(500));
    if (!out->done) {
      why.text = "timed out";
      return false;
    }
    if (out->ec) {
      why.text = out->ec.message();
      return false;
    }
    return true;
  };
  if (!step([&](const std::shared_ptr<Outcome>& out) {
        beast::get_lowest_layer(c.ws).async_connect(addresses, [out](beast::error_code e, const tcp::endpoint&) {
          out->done = true;
          out->ec = e;
        });
      }))
    return nullptr;
  beast::get_lowest_layer(c.ws).socket().set_option(tcp::no_delay(true), ec);  // a failure costs only latency

  if (!step([&](const std::shared_ptr<Outcome>& out) {
        c.ws.next_layer().async_handshake(ssl::stream_base::client, [out](beast::error_code e) {
          out->done = true;
          out->ec = e;
        });
      }))
    return nullptr;

  auto headers = o.headers;
  // The stream keeps the decorator, so it holds its own copy of the headers. They are set after
  // the user agent, so a caller's header of the same name replaces it.
  c.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    req.set(http::field::user_agent, "Orvane");
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  websocket::response_type response;
  // The default port is left out of the Host header: "name:443" becomes "name", while "name:8443"
  // stays as given.
  const std::string host_header = port == "443" ? name : o.host;
  if (!step([&](const std::shared_ptr<Outcome>& out) {
        c.ws.async_handshake(response, host_header, o.target, [out](beast::error_code e) {
          out->done = true;
          out->ec = e;
        });
      })) {
    why.http_status = static_cast<int>(response.result_int());
    // With 101 the server did agree to switch protocols, so the status doesn't explain the failure
    // and is cleared to 0.
    if (why.http_status == 101) why.http_status = 0;
    return nullptr;
  }
  // From here the stream has no overall time limit: reads wait as long as the caller says.
  beast::get_lowest_layer(c.ws).expires_never();
  // The suggested client settings have no idle limit, so a quiet connection is not ended for being
  // quiet.
  c.ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

Result<void> WebSocket::send_text(std::string_view text) { return impl_->send(text, true); }
Result<void> WebSocket::send_binary(std::string_view bytes) { return impl_->send(bytes, false); }

// Waits up to `wait` for one whole message. Beast allows one read at a time on a stream, so a
// pending one is resumed instead of starting another.
WsMessage WebSocket::read(std::chrono::milliseconds wait) {
  Impl& c = *impl_;
  if (!c.pending_read) {
    // Cleared only when a new read starts, since a pending one is still filling the buffer.
    c.buffer.clear();
    auto out = std::make_shared<Outcome>();
    c.pending_read = out;
    c.ws.async_read(c.buffer, [out](beast::error_code e, std::size_t) {
      out->done = true;
      out->ec = e;
    });
  }
  auto out = c.pending_read;
  // pending_read is kept on a timeout, so a message that arrives later, or arrived in parts, is
  // returned by a later call.
  if (!c.run_until([&] { return out->done; }, wait)) return {WsMessage::Kind::Timeout, {}};
  // Forgotten before the result is examined, so the next call starts a new read whatever the
  // outcome; `out` keeps the result alive.
  c.pending_read.reset();
  if (out->ec == websocket::error::closed) return {WsMessage::Kind::Closed, {}};
  if (out->ec) return {WsMessage::Kind::Error, out->ec.message()};
  // The bytes are copied out first, because consume below releases them from the buffer.
  WsMessage m{c.ws.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary,
              beast::buffers_to_string(c.buffer.data())};
  c.buffer.consume(c.buffer.size());
  return m;
}

namespace {
// Lets code that knows only the app interface open these connections. It holds no state, so every
// connection has its own Impl and io_context.
class TlsWebSockets final : public app::WebSockets {
 public:
  std::unique_ptr<app::WsConnection> connect(const app::WsOptions& options, app::WsRefused& why) override {
    return WebSocket::connect(options, why);
  }
};
}  // namespace

std::shared_ptr<app::WebSockets> tls_websockets() { return std::make_shared<TlsWebSockets>(); }

}  // namespace net
