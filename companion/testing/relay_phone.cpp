/*
 * Connects a websocket client to a relay and keeps what arrives on it. The static connect does the
 * blocking work on the caller's thread: resolve, TCP connect, TLS if wanted, and the websocket
 * handshake. The open stream then goes to a phone object templated on the stream type, which runs
 * the loop on its own thread. From then on the socket and the send queue are touched on that
 * thread alone, with other threads posting to it. The received texts and the closed flag are
 * shared under one mutex, with a condition variable to wake waiters.
 */
#include "relay_phone.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tools/web/web_url.hpp"

namespace mossvane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

template <class Stream>
class Phone : public RelayPhone {
 public:
  Phone(std::unique_ptr<asio::io_context> loop, std::unique_ptr<ssl::context> tls,
        std::unique_ptr<websocket::stream<Stream>> ws)
      : loop_(std::move(loop)), tls_(std::move(tls)), ws_(std::move(ws)) {
    // The first read is queued before the thread starts, so the loop has work and run() does not
    // return at once.
    read_next();
    thread_ = std::thread([this] { loop_->run(); });
  }

  ~Phone() override {
    // The close is posted because the stream may only be touched on the loop thread. Stopping the
    // loop drops handlers that have not run yet, including unsent texts.
    asio::post(*loop_, [this] {
      beast::get_lowest_layer(*ws_).close();
      loop_->stop();
    });
    // The handlers capture this, so the thread must end before any member is destroyed.
    thread_.join();
  }

  void send(std::string text) override {
    asio::post(*loop_, [this, text = std::move(text)]() mutable {
      queue_.push_back(std::move(text));
      // Only one write may be in flight on a websocket stream. A size of 1 means the queue was
      // idle; with 2 or more, the running write's handler picks up the new text.
      if (queue_.size() == 1) write_front();
    });
  }

  std::vector<std::string> texts() const override {
    std::lock_guard lock(mutex_);
    return texts_;
  }

  bool wait_for_texts(std::size_t count, std::chrono::milliseconds timeout) const override {
    std::unique_lock lock(mutex_);
    // Returns false when the timeout passes with fewer than count texts. The predicate also covers
    // texts that came before the call.
    return changed_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
  }

  bool closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  void read_next() {
    ws_->async_read(buffer_, [this](error_code ec, std::size_t) {
      std::lock_guard lock(mutex_);
      if (ec) {
        closed_ = true;
        changed_.notify_all();
        return;
      }
      texts_.push_back(beast::buffers_to_string(buffer_.data()));
      // The read appends to the buffer, so without this the next text would begin with the
      // previous one.
      buffer_.consume(buffer_.size());
      changed_.notify_all();
      asio::post(*loop_, [this] { read_next(); });
    });
  }

  void write_front() {
    ws_->text(true);
    // The buffer only points at the queued string, so the text stays at the front until the write
    // completes. Adding to the back of a deque does not move it.
    ws_->async_write(asio::buffer(queue_.front()), [this](error_code ec, std::size_t) {
      if (ec) return;
      queue_.pop_front();
      if (!queue_.empty()) write_front();
    });
  }

  // Members are destroyed in reverse order, so the stream goes before the TLS context and the loop
  // it refers to.
  std::unique_ptr<asio::io_context> loop_;
  std::unique_ptr<ssl::context> tls_;
  std::unique_ptr<websocket::stream<Stream>> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> texts_;
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<RelayPhone>> RelayPhone::connect(const std::string& url, const std::string& ca_pem) {
  auto parsed = parse_absolute_url(url);
  if (!parsed) return parsed.error();
  const bool secure = parsed->scheme == "wss";
  // Without a port in the URL, "wss" gets 443 and any other scheme gets 80.
  const std::string port = std::to_string(parsed->port.value_or(secure ? 443 : 80));
  const std::string target = parsed->path + (parsed->query.empty() ? "" : "?" + parsed->query);
  const std::string host = parsed->host_for_lookup();
  auto loop = std::make_unique<asio::io_context>(1);
  try {
    auto endpoints = tcp::resolver(*loop).resolve(host, port);
    if (!secure) {
      auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(*loop);
      beast::get_lowest_layer(*ws).connect(endpoints);
      ws->handshake(parsed->host + ":" + port, target);
      return std::unique_ptr<RelayPhone>(
          std::make_unique<Phone<beast::tcp_stream>>(std::move(loop), nullptr, std::move(ws)));
    }
    auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
    tls->add_certificate_authority(asio::buffer(ca_pem));
    tls->set_verify_mode(ssl::verify_peer);
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    auto ws = std::make_unique<websocket::stream<TlsStream>>(*loop, *tls);
    beast::get_lowest_layer(*ws).connect(endpoints);
    // Set before the TLS handshake, so a certificate for another host name makes the handshake
    // throw, which ends as an error result.
    ws->next_layer().set_verify_callback(ssl::host_name_verification(host));
    ws->next_layer().handshake(ssl::stream_base::client);
    ws->handshake(parsed->host + ":" + port, target);
    return std::unique_ptr<RelayPhone>(
        std::make_unique<Phone<TlsStream>>(std::move(loop), std::move(tls), std::move(ws)));
  } catch (const boost::system::system_error& e) {
    return fail_text(e.what());
  }
}

}  // namespace mossvane::testing
