/*
 * Runs delayed calls and outgoing websocket connections, plain or TLS, on one Asio loop. A dial
 * moves through DialAttempt from name lookup to websocket handshake; on success its stream moves
 * into a ClientLink, which reads and writes until it ends. Handlers of a dial or link hold a
 * shared pointer to it, so pending operations keep it alive, while a timer's handler holds a weak
 * one. The flags and queues have no lock and rely on running on the loop's thread; post is the way
 * in from elsewhere.
 */
#include "http/asio_task_loop.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <utility>

#include "remote/client_frame.hpp"

namespace mossvane::companion {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// What a relay may hand us in one message: no more than the frame reader
// takes, so nothing larger is buffered only to be refused.
constexpr std::size_t kMaxClientMessage = kClientFrameLimits.max_bytes;

// A delayed call that runs at most once. The wait handler holds the timer weakly, so whoever drops
// the last pointer to it also drops the work: the handle returned by after() has to be kept until
// the work has run.
class Timer : public LoopTask, public std::enable_shared_from_this<Timer> {
 public:
  explicit Timer(asio::io_context& loop) : timer_(loop) {}

  void start(std::chrono::milliseconds delay, std::function<void()> work) {
    timer_.expires_after(delay);
    timer_.async_wait([weak = weak_from_this(), work = std::move(work)](error_code ec) {
      auto self = weak.lock();
      // An expired timer may have its handler queued with no error before cancel() runs, so the
      // flag is checked as well as the error code.
      if (ec || !self || self->cancelled_) return;
      self->cancelled_ = true;
      work();
    });
  }

  void cancel() override {
    cancelled_ = true;
    timer_.cancel();
  }

 private:
  asio::steady_timer timer_;
  bool cancelled_ = false;
};

// "[::1]" becomes "::1", the form that name lookup and the certificate check take; "localhost"
// comes back unchanged.
std::string without_brackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// An open client websocket with one read pending and at most one write under way, that of the
// queue's front. It ends either through close(), which tells nobody, or through finish(), which
// reports the reason to on_end; ended_ makes sure that just one of them takes effect.
template <class Stream>
class ClientLink : public ClientSocket, public std::enable_shared_from_this<ClientLink<Stream>> {
 public:
  ClientLink(websocket::stream<Stream> ws, std::shared_ptr<ssl::context> tls)
      : tls_(std::move(tls)), ws_(std::move(ws)) {}

  void start() { read_next(); }

  void send_text(std::string text, std::uint32_t tag) override {
    enqueue(Outgoing{std::move(text), false, tag});
  }
  void send_ping() override { enqueue(Outgoing{{}, true, 0}); }

  // The flag is set before the socket closes, so the read and write handlers that fail as a result
  // return early. The owner who calls this therefore gets no on_end.
  void close() override {
    if (ended_) return;
    ended_ = true;
    drop();
  }

  bool ended() const override { return ended_; }

 private:
  struct Outgoing {
    std::string text;
    bool ping = false;
    std::uint32_t tag = 0;
  };

  void read_next() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (self->ended_) return;
      if (ec) return self->finish(self->end_of_read(ec));
      if (self->ws_.got_text() && self->on_text) {
        // The text is copied out and the buffer emptied before the callback runs, so the view it
        // gets does not depend on the read buffer. Messages that are not text are dropped in the
        // other branch.
        const std::string text = beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        self->on_text(text);
      } else {
        self->buffer_.consume(self->buffer_.size());
      }
      // The callback may have closed the link, in which case no further read is started.
      if (!self->ended_) self->read_next();
    });
  }

  // Turns a failed read into the reason given to on_end. A close frame keeps its code and reason,
  // and a frame without a code leaves close_code empty.
  ClientSocketEnd end_of_read(error_code ec) {
    ClientSocketEnd end;
    if (ec == websocket::error::closed) {
      end.kind = ClientSocketEnd::Kind::CloseFrame;
      const auto& reason = ws_.reason();
      if (reason.code != websocket::close_code::none)
        end.close_code = static_cast<std::uint16_t>(reason.code);
      end.close_reason = std::string(reason.reason.data(), reason.reason.size());
    } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
      end.kind = ClientSocketEnd::Kind::PeerClosed;
    } else {
      end.kind = ClientSocketEnd::Kind::ReadError;
      end.error = ec.message();
    }
    return end;
  }

  void enqueue(Outgoing out) {
    if (ended_) return;
    queue_.push_back(std::move(out));
    // A size of 1 means that nothing was being written. With two quick sends the first starts a
    // write, the second just waits at size 2, and the first one's completion pops it and writes
    // the second.
    if (queue_.size() == 1) write_front();
  }

  void write_front() {
    auto done = [self = this->shared_from_this()](error_code ec, std::size_t = 0) {
      if (self->ended_) return;
      if (ec) {
        ClientSocketEnd end;
        end.kind = ClientSocketEnd::Kind::SendFailed;
        end.error = ec.message();
        // The entry that failed is still at the front, so its tag tells the owner which send was
        // lost.
        end.ping = self->queue_.front().ping;
        end.tag = self->queue_.front().tag;
        return self->finish(std::move(end));
      }
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_front();
    };
    if (queue_.front().ping) {
      // A ping completes with an error code alone, hence the wrapper and the default size argument
      // of done.
      ws_.async_ping({}, [done](error_code ec) { done(ec); });
    } else {
      ws_.text(true);
      ws_.async_write(asio::buffer(queue_.front().text), done);
    }
  }

  void finish(ClientSocketEnd end) {
    ended_ = true;
    drop();
    // The callbacks are taken off the link before the call, so one that captured the link cannot
    // keep it alive through a cycle, and on_end cannot run twice.
    auto on_end_call = std::move(on_end);
    on_end = nullptr;
    on_text = nullptr;
    if (on_end_call) on_end_call(end);
  }

  void drop() {
    queue_.clear();
    error_code ignored;
    // Closes the TCP socket directly, without a websocket close frame.
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  std::shared_ptr<ssl::context> tls_;  // outlives the stream that refers to it
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  bool ended_ = false;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection attempt: resolve, connect, TLS (for wss), handshake.
template <class Stream>
class DialAttempt : public LoopTask, public std::enable_shared_from_this<DialAttempt<Stream>> {
 public:
  DialAttempt(asio::io_context& loop, ClientDial dial, std::shared_ptr<ssl::context> tls,
              std::function<void(ClientDialResult)> done)
      : dial_(std::move(dial)),
        tls_(std::move(tls)),
        done_(std::move(done)),
        resolver_(loop),
        timer_(loop),
        ws_(make_stream(loop)) {}

  void start() {
    auto self = this->shared_from_this();
    // One limit spans the whole attempt, from name lookup to websocket handshake, and is not
    // restarted between steps. Without a limit no timer is set.
    if (dial_.limit) {
      timer_.expires_after(*dial_.limit);
      timer_.async_wait([self](error_code ec) {
        if (ec || self->finished_) return;
        // Marks the reason only. abandon() makes the step under way fail, and fail() then reports
        // "the connection timed out" in place of the abort error.
        self->timed_out_ = true;
        self->abandon();
      });
    }
    resolver_.async_resolve(without_brackets(dial_.host), std::to_string(dial_.port),
                            [self](error_code ec, tcp::resolver::results_type results) {
                              if (ec) return self->fail(ec);
                              self->connect(results);
                            });
  }

  void cancel() override {
    if (finished_) return;
    // With finished_ set first, the aborted step finds nothing left to report, so a cancelled dial
    // does not call done. After a success the flag is already set and the socket, now the link's,
    // is left alone.
    finished_ = true;
    abandon();
  }

 private:
  websocket::stream<Stream> make_stream(asio::io_context& loop);

  void connect(const tcp::resolver::results_type& results) {
    if (finished_) return;
    beast::get_lowest_layer(ws_).async_connect(
        results, [self = this->shared_from_this()](error_code ec, const tcp::endpoint&) {
          if (ec) return self->fail(ec);
          self->secure();
        });
  }

  void secure();

  void handshake() {
    if (finished_) return;
    // Set before the handshake, so the limit already holds for the first message and moves along
    // with the stream into the link.
    ws_.read_message_max(kMaxClientMessage);
    // Uses the host as it was given, brackets included, and always adds the port: "::1" has to
    // appear as "[::1]:8443" here.
    const std::string host_header = dial_.host + ":" + std::to_string(dial_.port);
    ws_.async_handshake(host_header, dial_.target, [self = this->shared_from_this()](error_code ec) {
      if (ec) return self->fail(ec);
      self->succeed();
    });
  }

  void succeed() {
    if (finished_) return;
    finished_ = true;
    // The stream is about to move away, so the limit must no longer act on this attempt.
    timer_.cancel();
    auto link = std::make_shared<ClientLink<Stream>>(std::move(ws_), tls_);
    ClientDialResult result;
    result.socket = link;
    auto done = std::move(done_);
    done(std::move(result));
    // Reading starts after done returns, which gives the caller the time to set on_text and on_end
    // before a first message can arrive. If the caller closed the socket inside done, reading does
    // not start at all.
    if (!link->ended()) link->start();
  }

  void fail(error_code ec) {
    if (finished_) return;
    finished_ = true;
    timer_.cancel();
    ClientDialResult result;
    result.timed_out = timed_out_;
    result.error = timed_out_ ? "the connection timed out" : ec.message();
    auto done = std::move(done_);
    done(std::move(result));
  }

  void abandon() {
    error_code ignored;
    resolver_.cancel();
    timer_.cancel();
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  ClientDial dial_;
  std::shared_ptr<ssl::context> tls_;
  std::function<void(ClientDialResult)> done_;
  tcp::resolver resolver_;
  asio::steady_timer timer_;
  // Declared after tls_ because members are built in this order and the TLS make_stream
  // dereferences tls_.
  websocket::stream<Stream> ws_;
  bool finished_ = false;
  bool timed_out_ = false;
};

template <>
websocket::stream<PlainStream> DialAttempt<PlainStream>::make_stream(asio::io_context& loop) {
  return websocket::stream<PlainStream>(loop);
}

template <>
websocket::stream<TlsStream> DialAttempt<TlsStream>::make_stream(asio::io_context& loop) {
  return websocket::stream<TlsStream>(loop, *tls_);
}

template <>
void DialAttempt<PlainStream>::secure() {
  handshake();
}

// Sets up certificate checks before the TLS handshake and goes on to the websocket handshake only
// when they pass. make_address is used as a test: an error means that the host is a name and not
// an address.
template <>
void DialAttempt<TlsStream>::secure() {
  if (finished_) return;
  auto& tls = ws_.next_layer();
  const std::string name = without_brackets(dial_.host);
  error_code ec;
  (void)asio::ip::make_address(name, ec);
  // SNI carries names only, never an address literal.
  if (ec && SSL_set_tlsext_host_name(tls.native_handle(), name.c_str()) != 1) {
    return fail(error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
  }
  // Without this mode an OpenSSL client completes the handshake whatever certificate it is shown.
  tls.set_verify_mode(ssl::verify_peer);
  // Matches the certificate against the bare host, whether that is a name or an address literal.
  tls.set_verify_callback(ssl::host_name_verification(name));
  tls.async_handshake(ssl::stream_base::client, [self = shared_from_this()](error_code ec) {
    if (ec) return self->fail(ec);
    self->handshake();
  });
}

class AsioTaskLoop : public TaskLoop {
 public:
  AsioTaskLoop(asio::io_context& loop, std::function<void(std::function<void()>)> post)
      : loop_(loop), post_(std::move(post)) {}

  void post(std::function<void()> work) override { post_(std::move(work)); }

  std::shared_ptr<LoopTask> after(std::chrono::milliseconds delay, std::function<void()> work) override {
    auto timer = std::make_shared<Timer>(loop_);
    timer->start(delay, std::move(work));
    return timer;
  }

  // Starts an attempt and returns the handle that can cancel it. The attempt's own handlers keep
  // it alive, so dropping the handle does not stop the dial; the exception is a failed TLS setup,
  // whose report is a timer and is lost with its handle.
  std::shared_ptr<LoopTask> dial(ClientDial dial, std::function<void(ClientDialResult)> done) override {
    if (!dial.tls) {
      auto attempt =
          std::make_shared<DialAttempt<PlainStream>>(loop_, std::move(dial), nullptr, std::move(done));
      attempt->start();
      return attempt;
    }
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    error_code ec;
    // A given authority replaces the system's roots and is not added to them, so a server
    // certified by a public authority is refused when ca_pem names another one.
    if (dial.ca_pem.empty()) {
      tls->set_default_verify_paths(ec);
    } else {
      tls->add_certificate_authority(asio::buffer(dial.ca_pem), ec);
    }
    if (ec) {
      // Reported from the loop like every other outcome, never from inside
      // this call.
      return after(std::chrono::milliseconds(0), [done = std::move(done), text = ec.message()] {
        done(ClientDialResult{nullptr, false, text});
      });
    }
    auto attempt = std::make_shared<DialAttempt<TlsStream>>(loop_, std::move(dial), tls, std::move(done));
    attempt->start();
    return attempt;
  }

 private:
  asio::io_context& loop_;
  std::function<void(std::function<void()>)> post_;
};

}  // namespace

std::shared_ptr<TaskLoop> make_asio_task_loop(asio::io_context& loop,
                                              std::function<void(std::function<void()>)> post) {
  return std::make_shared<AsioTaskLoop>(loop, std::move(post));
}

}  // namespace mossvane::companion
