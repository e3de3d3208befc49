/*
 * Makes a throwaway certificate with the openssl program and runs an httplib server, plain or TLS,
 * on its own thread. The constructor chooses the kind of server, start() binds and begins serving,
 * and the destructor stops the server and joins the thread.
 */
#include "support/loopback_http.hpp"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

TestCertificate make_test_certificate(const std::filesystem::path& dir) {
  TestCertificate c{dir / "cert.pem", dir / "key.pem"};
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
      c.key.string() + "' -out '" + c.cert.string() + "' >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  if (rc != 0 || !std::filesystem::exists(c.cert)) {
    std::fprintf(stderr, "could not make a test certificate with openssl\n");
    std::abort();
  }
  return c;
}

LoopbackHttp::LoopbackHttp() : server_(std::make_unique<httplib::Server>()) {}

LoopbackHttp::LoopbackHttp(const TestCertificate& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.key.c_str())), tls_(true) {}

LoopbackHttp::~LoopbackHttp() {
  // stop() makes the listening call return, so it must come before the join. The thread is not
  // joinable when start() was never called.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackHttp::start() {
  // Binding happens before the thread starts, so port_ is settled by the time url() builds an
  // address from it.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "could not bind a loopback port\n");
    std::abort();
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::string LoopbackHttp::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace testing_support
