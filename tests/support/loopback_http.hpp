// A real HTTP(S) server on 127.0.0.1 for tests of what talks to online services: cpp-httplib on a
// free port, serving on a thread of its own from start() until the object goes. Register the
// routes on server() before start(). For https, make_test_certificate() writes a self-signed
// certificate for 127.0.0.1 and localhost that the client is told to trust (its CA file).
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace testing_support {

struct TestCertificate {
  std::filesystem::path cert;  // also the CA file a client trusts
  std::filesystem::path key;
};

// Writes cert.pem and key.pem into `dir` with openssl; aborts the test program when it cannot.
TestCertificate make_test_certificate(const std::filesystem::path& dir);

class LoopbackHttp {
 public:
  LoopbackHttp();                                     // plain http
  explicit LoopbackHttp(const TestCertificate& tls);  // https
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds a free port and serves until destruction; returns once requests are answered.
  void start();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string url(std::string_view path = "/") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace testing_support
