// WebDriver automation of the GTK/WebKit shell (end-to-end tests only).
//
// Implements: the switch (--automation, and only together with ORVANE_TEST_AUTOMATION=1) and the
// test certificate the web views accept for 127.0.0.1. The automation session and the test
// commands are wired in shell.cpp and bridge.cpp.
// Leaves out on Linux: nothing.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.hpp"
#include "platform/gtk_shell.hpp"

namespace platform {

bool automation_requested(int argc, char** argv) {
  // The program takes no arguments; this one switch exists for end-to-end tests and only counts
  // together with the test environment variable.
  const char* env = std::getenv("ORVANE_TEST_AUTOMATION");
  if (!env || std::strcmp(env, "1") != 0) return false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  return false;
}

// Under automation only: the end-to-end tests serve pictures and media over HTTPS on loopback with
// a certificate of their own (ORVANE_TEST_TLS_CERT, a PEM file), which the web views then accept
// for 127.0.0.1 alone.
void trust_test_certificate(WebKitWebContext* context) {
  const char* pem = std::getenv("ORVANE_TEST_TLS_CERT");
  if (!pem || !*pem) return;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(pem, &error);
  if (!cert) {
    base::logging::write("WARN", std::string("test certificate not read: ") + (error ? error->message : pem));
    g_clear_error(&error);
    return;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_allow_tls_certificate_for_host(context, cert, "127.0.0.1");
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(cert);
}

}  // namespace platform
