// The WebSocket client over TLS (Boost.Beast and OpenSSL) behind app::WebSockets, for streaming
// services: the server's certificate and host name are always verified (SNI for names), Nagle is
// off, and every call has a time limit. Reads wait a short time without harming the stream: a read that times out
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

#include "app/services.hpp"
#include "base/result.hpp"

namespace net {

using WsOptions = app::WsOptions;
using WsMessage = app::WsMessage;

class WebSocket final : public app::WsConnection {
 public:
  using Refused = app::WsRefused;

  static std::unique_ptr<WebSocket> connect(const WsOptions& options, Refused& why);
  ~WebSocket() override;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  Result<void> send_text(std::string_view text) override;
  Result<void> send_binary(std::string_view bytes) override;
  // The next message, or Timeout when none came within `wait`. Ping and pong are answered and
  // passed over inside.
  WsMessage read(std::chrono::milliseconds wait) override;

  struct Impl;

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The WebSocket service start-up puts in the command context: connections made by WebSocket.
std::shared_ptr<app::WebSockets> tls_websockets();

}  // namespace net
