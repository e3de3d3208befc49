/*
 * Runs a TLS WebSocket server on a single io_context thread, as a chain of asynchronous steps.
 * Each accepted socket becomes a Session that does the TLS handshake, reads the HTTP upgrade
 * request, then refuses it or goes on to a loop of message reads. Session state and the current
 * pointer are touched only by handlers on that thread, so they need no lock, and calls from the
 * test are posted there. What the test reads or sets directly, such as the records, counters, hook
 * and refusal status, is guarded by the mutex in Impl.
 */
#include "support/loopback_ws.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <utility>

namespace testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One connection. Every pending handler captures a shared_ptr to it, so it stays alive until its
// last operation ends, even after a newer connection has replaced it as current.
struct Session : std::enable_shared_from_this<Session> {
  Session(tcp::socket s, ssl::context& ctx, LoopbackWs::Impl& owner) : ws(std::move(s), ctx), owner(owner) {}
  Ws ws;
  LoopbackWs::Impl& owner;
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  std::deque<std::pair<bool, std::string>> out;  // (close after, text)
  bool writing = false;
  bool open = false;

  void start();
  void read();
  void write(std::string text, bool close_after);
  void pump();
};

struct LoopbackWs::Impl {
  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  mutable std::mutex m;
  mutable std::condition_variable cv;
  int refuse = 0;
  std::function<Reply(const std::string&)> hook;
  std::vector<Message> got;
  std::vector<Handshake> shakes;
  int accepted = 0, tries = 0;
  std::shared_ptr<Session> current;

  // Takes one socket and then arms itself again for the next. An error ends the chain, and no
  // further connection is accepted.
  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      auto session = std::make_shared<Session>(std::move(s), tls, *this);
      current = session;
      session->start();
      accept();
    });
  }
  // Takes the mutex itself, so callers must have released it first; std::mutex is not recursive.
  void changed() {
    std::lock_guard l(m);
    cv.notify_all();
  }
};

void Session::start() {
  auto self = shared_from_this();
  ws.next_layer().async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
    if (ec) return;
    // The upgrade request is read by hand rather than by the WebSocket stream, so that its target
    // and authorization can be recorded and a plain HTTP status sent instead of an upgrade.
    http::async_read(self->ws.next_layer(), self->buffer, self->req, [self](beast::error_code ec2, std::size_t) {
      if (ec2) return;
      int refuse;
      {
        std::lock_guard l(self->owner.m);
        // Counted before the refusal is decided, so a refused handshake raises tries but not
        // accepted.
        self->owner.tries++;
        self->owner.shakes.push_back(
            {std::string(self->req.target()), std::string(self->req[http::field::authorization])});
        refuse = self->owner.refuse;
      }
      self->owner.changed();
      if (refuse) {
        // The response is shared with the completion handler because async_write only refers to
        // it, and it must outlive the write. 11 means HTTP/1.1.
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(refuse), 11);
        res->body() = "refused";
        res->prepare_payload();
        http::async_write(self->ws.next_layer(), *res, [self, res](beast::error_code, std::size_t) {
          beast::error_code ignored;
          beast::get_lowest_layer(self->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
        return;
      }
      self->ws.async_accept(self->req, [self](beast::error_code ec3) {
        if (ec3) return;
        self->open = true;
        {
          std::lock_guard l(self->owner.m);
          self->owner.accepted++;
        }
        self->owner.changed();
        self->buffer.clear();
        self->read();
      });
    });
  });
}

void Session::read() {
  auto self = shared_from_this();
  ws.async_read(buffer, [self](beast::error_code ec, std::size_t) {
    if (ec) {
      self->open = false;
      return;
    }
    LoopbackWs::Message m{self->ws.got_text(), beast::buffers_to_string(self->buffer.data())};
    self->buffer.consume(self->buffer.size());
    std::function<LoopbackWs::Reply(const std::string&)> hook;
    {
      std::lock_guard l(self->owner.m);
      self->owner.got.push_back(m);
      // The hook is copied under the lock and called after it is released, so it may itself call
      // received() or on_text() without deadlock.
      hook = self->owner.hook;
    }
    self->owner.changed();
    if (m.text && hook) {
      auto reply = hook(m.data);
      // Only the last text carries the close flag. With texts {"a", "b"} and close_after set, the
      // queue gets (false, "a") and (true, "b"), so the close follows once "b" is written.
      for (std::size_t i = 0; i < reply.texts.size(); ++i)
        self->write(reply.texts[i], reply.close_after && i + 1 == reply.texts.size());
      // With no text to carry the flag, an empty entry stands for the close alone.
      if (reply.close_after && reply.texts.empty()) self->write("", true);
    }
    self->read();
  });
}

void Session::write(std::string text, bool close_after) {
  out.emplace_back(close_after, std::move(text));
  pump();
}

// Sends the front of the queue. Beast allows one write at a time on a stream, so a call made while
// one is in flight returns at once, and the completion handler calls pump() again for the next
// entry.
void Session::pump() {
  if (writing || out.empty() || !open) return;
  writing = true;
  auto self = shared_from_this();
  // Named copies, not a structured binding: clang-tidy's clang 14 cannot capture one in a lambda.
  const bool close_after = out.front().first;
  auto body = std::make_shared<std::string>(std::move(out.front().second));
  out.pop_front();
  auto after = [self, close_after](beast::error_code ec, std::size_t) {
    self->writing = false;
    if (ec) return;
    if (close_after) {
      self->ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
      return;
    }
    self->pump();
  };
  // An empty entry with the flag set closes without sending an empty message first.
  if (body->empty() && close_after) {
    writing = false;
    ws.async_close(websocket::close_code::normal, [self](beast::error_code) {});
    return;
  }
  ws.text(true);
  // The handler holds body because the buffer only points at its characters, which must last until
  // the write completes.
  ws.async_write(asio::buffer(*body), [body, after](beast::error_code ec, std::size_t n) { after(ec, n); });
}

LoopbackWs::LoopbackWs(const TestCertificate& cert) : impl_(std::make_shared<Impl>()) {
  impl_->tls.use_certificate_chain_file(cert.cert.string());
  impl_->tls.use_private_key_file(cert.key.string(), ssl::context::pem);
  // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  impl_->accept();
  impl_->thread = std::thread([i = impl_] {
    // Keeps run() from returning while no operation is pending, for instance after accepting has
    // ended.
    auto guard = asio::make_work_guard(i->ioc);
    i->ioc.run();
  });
}

LoopbackWs::~LoopbackWs() {
  impl_->ioc.stop();
  impl_->thread.join();
}

int LoopbackWs::port() const { return impl_->acceptor.local_endpoint().port(); }

void LoopbackWs::refuse_with(int status) {
  std::lock_guard l(impl_->m);
  impl_->refuse = status;
}

void LoopbackWs::on_text(std::function<Reply(const std::string&)> hook) {
  std::lock_guard l(impl_->m);
  impl_->hook = std::move(hook);
}

void LoopbackWs::send_text(const std::string& text) {
  // Posted so that the session's queue is used only on the server's thread. The text is captured
  // by value because the caller may be gone by then.
  asio::post(impl_->ioc, [i = impl_, text] {
    if (i->current) i->current->write(text, false);
  });
}

void LoopbackWs::drop() {
  asio::post(impl_->ioc, [i = impl_] {
    if (!i->current) return;
    beast::error_code ignored;
    beast::get_lowest_layer(i->current->ws).socket().close(ignored);
    i->current->open = false;
  });
}

std::vector<LoopbackWs::Message> LoopbackWs::received() const {
  std::lock_guard l(impl_->m);
  return impl_->got;
}
std::vector<LoopbackWs::Handshake> LoopbackWs::handshakes() const {
  std::lock_guard l(impl_->m);
  return impl_->shakes;
}
int LoopbackWs::connections() const {
  std::lock_guard l(impl_->m);
  return impl_->accepted;
}
int LoopbackWs::attempts() const {
  std::lock_guard l(impl_->m);
  return impl_->tries;
}

bool LoopbackWs::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // done() runs without the mutex, since it will often call received() or connections(), which
  // lock it. A change can therefore slip in between the check and the wait; the 20 ms limit makes
  // sure it is noticed on the next round.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::unique_lock l(impl_->m);
    impl_->cv.wait_for(l, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace testing_support
