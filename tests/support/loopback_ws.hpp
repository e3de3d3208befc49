// A real secure WebSocket server on 127.0.0.1 for tests of streaming clients (Boost.Beast over
// OpenSSL with a certificate made for the test). It records the handshake and every message it
// receives, can refuse the handshake with an HTTP status, answer text messages through a hook,
// send text, and drop the connection. One connection is served at a time; a new one replaces it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_http.hpp"

namespace testing_support {

class LoopbackWs {
 public:
  struct Message {
    bool text = false;
    std::string data;
  };
  struct Handshake {
    std::string target;
    std::string authorization;
  };

  explicit LoopbackWs(const TestCertificate& tls);
  ~LoopbackWs();
  LoopbackWs(const LoopbackWs&) = delete;
  LoopbackWs& operator=(const LoopbackWs&) = delete;

  int port() const;
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // Handshakes answered with this HTTP status instead of an upgrade (0: accept).
  void refuse_with(int status);
  // Called on the server's thread for each text message; what it returns (if anything) is sent
  // back as text; `close_after` then closes the connection cleanly.
  struct Reply {
    std::vector<std::string> texts;
    bool close_after = false;
  };
  void on_text(std::function<Reply(const std::string&)> hook);

  void send_text(const std::string& text);  // to the current connection
  void drop();                              // closes the TCP connection without a close frame

  std::vector<Message> received() const;
  std::vector<Handshake> handshakes() const;
  int connections() const;  // accepted upgrades
  int attempts() const;     // handshakes seen, refused ones included
  // Waits in real time (bounded) until `done()` holds; false when it did not.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace testing_support
