// A WebSocket client over TLS (Boost.Beast and OpenSSL) for streaming services: the server's
// certificate and host name are always verified (SNI for names), Nagle is off, and every call
// has a time limit. Reads wait a short time without harming the stream: a read that times out
// stays pending and the next read picks it up, so no frame is ever lost or torn. One thread uses
// a connection at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace net {

struct WsOptions {
  std::string host;  // a name or an address, with ":port" when not 443
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::filesystem::path> ca_file;  // trust this instead of the system's roots
  std::chrono::milliseconds timeout{10000};      // name lookup, connect and both handshakes
};

struct WsMessage {
  enum class Kind { Text, Binary, Timeout, Closed, Error } kind = Kind::Timeout;
  std::string data;  // the message, or the error's text
};

class WebSocket {
 public:
  struct Refused {
    std::string text;
    int http_status = 0;  // the handshake's answer when the server answered with plain HTTP
  };

  static std::unique_ptr<WebSocket> connect(const WsOptions& options, Refused& why);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  Result<void> send_text(std::string_view text);
  Result<void> send_binary(std::string_view bytes);
  // The next message, or Timeout when none came within `wait`. Ping and pong are answered and
  // passed over inside.
  WsMessage read(std::chrono::milliseconds wait);

  struct Impl;

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
