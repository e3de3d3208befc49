/*
 * Performs HTTP requests through libcurl, one blocking transfer at a time, and follows redirects
 * itself instead of leaving them to libcurl. Each pass of the loop in send makes a new easy handle
 * and a new Hop, which the header, body and progress callbacks share for that one transfer. The
 * callbacks record in the Hop why they stopped a transfer, because libcurl reports only a general
 * error code for it. A redirect that passes the policy changes the address, and sometimes the
 * method and body, and the loop runs again; everything else returns a response or an error text.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Both send and display_url call this first. call_once makes simultaneous first callers wait until
// libcurl's global set-up has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Receives a string that curl_url_get allocates. It stays null when the part is missing, and
// curl_free accepts null.
struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result is a view into the caller's memory. Line ends are cut at the back because libcurl
// hands over header lines with their CR LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Gives nullopt for an address that does not parse, which includes one without a scheme, since no
// flag lets libcurl guess it.
std::optional<std::string> scheme_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  CurlString s;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &s.p, 0) != CURLUE_OK || !s.p) return std::nullopt;
  return lower(s.p);
}

// Without a policy of the caller's: http and https only, and never from https down to http.
bool default_redirect_policy(const std::string& from, const std::string& to) {
  // An address whose scheme can't be read refuses the redirect. From http to https passes, from
  // https to http does not.
  auto a = scheme_of(from), b = scheme_of(to);
  if (!a || !b) return false;
  if (*b != "http" && *b != "https") return false;
  return !(*a == "https" && *b == "http");
}

// Other 3xx codes, such as 304, are not redirects here and reach the caller as ordinary responses.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop's state, shared with libcurl's callbacks.
struct Hop {
  // Borrowed from the caller of send, so it must outlive the transfer.
  const app::HttpRequest* request = nullptr;
  app::HttpResponse response;
  bool may_follow = false;  // this hop may end in a redirect we follow
  bool following = false;   // its head said so: the body is thrown away
  // Set when on_headers returned false; send then answers "refused".
  bool refused = false;
  // Set by the body callback or the stop token; send then answers "cancelled".
  bool cancelled = false;
};

// libcurl calls this once per header line. Returning anything other than the line's full size
// aborts the transfer.
size_t header_cb(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new head (after 100 Continue, or the next hop): start over.
    hop->response.headers.clear();
    hop->following = false;
    auto sp = line.find(' ');
    hop->response.status = 0;
    if (sp != std::string_view::npos) {
      int code = 0;
      // For "HTTP/1.1 404 Not Found" the digits after the first space build 4, 40, 404, and the
      // next space ends the loop. Without digits the status stays 0.
      for (size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        code = code * 10 + (line[i] - '0');
      hop->response.status = code;
    }
    return n;
  }
  auto body = trim(line);
  // A blank line ends the head, so the status and all its headers are known here. An interim 1xx
  // head is passed over without telling on_headers, since the real head is still to come.
  if (body.empty()) {
    const int status = hop->response.status;
    if (status >= 100 && status < 200) return n;
    // A redirect without a Location header can't be followed, so it goes to the caller like any
    // other response.
    if (hop->may_follow && is_redirect(status) && hop->response.header("location")) {
      hop->following = true;
      return n;
    }
    // The caller can turn the response down before any body arrives. Returning 0 makes libcurl
    // stop.
    if (hop->request->on_headers && !hop->request->on_headers(hop->response)) {
      hop->refused = true;
      return 0;
    }
    return n;
  }
  auto colon = body.find(':');
  // Names are stored in lower case, which the lookup of "location" above relies on. A line without
  // a colon is dropped.
  if (colon != std::string_view::npos)
    hop->response.headers.emplace_back(lower(trim(body.substr(0, colon))), std::string(trim(body.substr(colon + 1))));
  return n;
}

// With on_body set, the bytes go only to the caller and response.body stays empty. A followed
// redirect's body is accepted but discarded, so the transfer still ends normally.
size_t write_cb(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  if (hop->following) return n;
  if (hop->request->on_body) {
    if (!hop->request->on_body(std::string_view(data, n))) {
      hop->cancelled = true;
      return 0;
    }
    return n;
  }
  hop->response.body.append(data, n);
  return n;
}

// libcurl also calls this while no data flows, so a stop request is noticed on a silent
// connection. A non-zero result aborts the transfer.
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->request->stop.stop_requested()) {
    hop->cancelled = true;
    return 1;
  }
  return 0;
}

class CurlHttp final : public app::Http {
 public:
  Result<app::HttpResponse> send(const app::HttpRequest& request) override {
    global_init();
    const auto start = Clock::now();
    std::string url = request.url;
    std::string method = request.method.empty() ? "GET" : request.method;
    // Points at the caller's body without copying it. A redirect that drops the body repoints it
    // to no_body, which therefore lives outside the loop.
    const std::string* body = &request.body;
    const std::string no_body;
    int hops_left = std::max(0, request.max_redirects);

    for (;;) {
      std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
      if (!easy) return err(std::string("Could not start an HTTP transfer."));
      CURL* c = easy.get();
      char errbuf[CURL_ERROR_SIZE] = {0};
      Hop hop;
      hop.request = &request;
      hop.may_follow = hops_left > 0;

      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
      // Redirects must come back to this loop, where the policy checks the new address before
      // anything is sent to it.
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
      // The limit covers all hops together: with 10000 ms allowed and 3000 ms spent, the next hop
      // gets 7000. Used-up time must return here, because libcurl reads a timeout of 0 as no
      // limit.
      if (request.total_timeout.count() > 0) {
        auto left = request.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (left.count() <= 0) return err(std::string("The request timed out."));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      }
      if (request.low_speed_bytes > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
      }
      if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

      std::unique_ptr<curl_slist, ListDeleter> list;
      for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        // On failure the old list is untouched and still owned by `list`. On success `next` is the
        // head of the same list, so ownership is released before reset; otherwise reset would free
        // the nodes just extended.
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return err(std::string("Could not build the request headers."));
        (void)list.release();
        list.reset(next);
      }
      // libcurl would otherwise add "Expect: 100-continue" to larger bodies and wait for it.
      if (!body->empty()) {
        // A header name with nothing after the colon tells libcurl to leave that header out. A
        // failed append is tolerated, as it costs only the wait.
        curl_slist* next = curl_slist_append(list.get(), "Expect:");
        if (next) {
          (void)list.release();
          list.reset(next);
        }
      }
      if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

      if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      } else if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      } else {
        if (method == "POST") {
          curl_easy_setopt(c, CURLOPT_POST, 1L);
        } else {
          curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // The explicit size lets a body contain zero bytes. libcurl does not copy POSTFIELDS, so
        // the body must stay in place until the transfer ends.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
      }

      curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
      curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
      // libcurl calls the progress function only when this is 0; without it the stop token would
      // go unseen during a transfer.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

      if (request.stop.stop_requested()) return err(std::string("cancelled"));
      const CURLcode rc = curl_easy_perform(c);
      // The Hop's flags are read before rc, which would otherwise turn a deliberate stop into a
      // libcurl error text.
      if (hop.cancelled) return err(std::string("cancelled"));
      if (hop.refused) return err(std::string("refused"));
      if (rc != CURLE_OK) {
        // libcurl uses one code for the overall timeout and for the low-speed limit; only the
        // message tells a stall apart.
        if (rc == CURLE_OPERATION_TIMEDOUT && request.low_speed_bytes > 0 &&
            std::string_view(errbuf).find("too slow") != std::string_view::npos)
          return err(std::string("stalled: ") + errbuf);
        return err(std::string(errbuf[0] ? errbuf : curl_easy_strerror(rc)));
      }
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      hop.response.status = static_cast<int>(status);

      if (hop.following) {
        char* next = nullptr;
        // libcurl has already resolved a relative Location against the current address. The string
        // belongs to the handle, so it is copied before this pass ends.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        if (!next) return err(std::string("The server sent a redirect without a usable address."));
        std::string to(next);
        // The caller's policy replaces the default one entirely. The protocol option above still
        // limits the next hop to http and https.
        const bool allowed = request.allow_redirect ? request.allow_redirect(to) : default_redirect_policy(url, to);
        if (!allowed) return err("The redirect to " + display_url(to) + " was refused.");
        // As browsers do: 303, and 301/302 after a POST, go on as GET without the body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
          // 307 and 308 don't come here, so they repeat the same method and body.
          method = "GET";
          body = &no_body;
        }
        url = std::move(to);
        --hops_left;
        continue;
      }
      // With max_redirects at 2, up to three requests are sent, and a redirect from the third is
      // this error. With 0, the redirect itself is returned to the caller.
      if (is_redirect(hop.response.status) && request.max_redirects > 0 && hops_left == 0)
        return err(std::string("Too many redirects."));

      char* effective = nullptr;
      curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
      hop.response.url = effective ? effective : url;
      return std::move(hop.response);
    }
  }
};

}  // namespace

std::shared_ptr<app::Http> curl_http() { return std::make_shared<CurlHttp>(); }

std::string display_url(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  const std::string s(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return "(invalid address)";
  CurlString scheme, host, port, path;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK)
    return "(invalid address)";
  std::string out = std::string(scheme.p) + "://" + host.p;
  // A port appears only when the address names one, since libcurl is not asked to fill in the
  // default.
  if (curl_url_get(u.get(), CURLUPART_PORT, &port.p, 0) == CURLUE_OK && port.p) out += std::string(":") + port.p;
  if (curl_url_get(u.get(), CURLUPART_PATH, &path.p, 0) == CURLUE_OK && path.p) out += path.p;
  return out;
}

}  // namespace net
