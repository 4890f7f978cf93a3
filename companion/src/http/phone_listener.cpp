#include "http/phone_listener.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "base/ascii.hpp"
#include "http/asio_task_loop.hpp"

namespace mossvane::companion {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The loop as other threads reach it: gone once the server stopped, so a
// late post from a publisher never touches a destroyed loop.
struct LoopHandle {
  std::mutex mutex;
  asio::io_context* loop = nullptr;

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (loop != nullptr) asio::post(*loop, std::move(work));
  }
};

// Open connections, so the listener can refuse more than its cap.
struct ConnectionCount {
  std::size_t open = 0;
};

class CountedSlot {
 public:
  explicit CountedSlot(std::shared_ptr<ConnectionCount> count) : count_(std::move(count)) { ++count_->open; }
  ~CountedSlot() { --count_->open; }
  CountedSlot(const CountedSlot&) = delete;
  CountedSlot& operator=(const CountedSlot&) = delete;

 private:
  std::shared_ptr<ConnectionCount> count_;
};

class WebSocketLink : public SocketLink, public std::enable_shared_from_this<WebSocketLink> {
 public:
  WebSocketLink(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<LoopHandle> loop,
                std::shared_ptr<ConnectionCount> count)
      : ws_(std::move(ws)), loop_(std::move(loop)), slot_(std::move(count)) {}

  void configure(std::size_t max_message) {
    ws_.read_message_max(max_message);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(30);
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
  }

  // Completes the handshake, then gives the link to its session.
  void accept(http::request<http::string_body> req, SocketSessionStart start) {
    ws_.async_accept(req, [self = shared_from_this(), start = std::move(start)](error_code ec) {
      if (ec) return;
      start(self);
      if (!self->ended_) self->read_next();
    });
  }

  void send_text(std::string text) override { enqueue(Outgoing{std::move(text), false}); }
  void send_ping() override { enqueue(Outgoing{{}, true}); }

  void every(std::chrono::milliseconds period, std::function<void()> tick) override {
    if (ended_) return;
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor());
    arm(timer, period, std::make_shared<std::function<void()>>(std::move(tick)));
  }

  void close() override {
    if (ended_) return;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    end();
  }

  bool ended() const override { return ended_; }

  void post(std::function<void()> work) override {
    loop_->post([weak = weak_from_this(), work = std::move(work)] {
      auto self = weak.lock();
      if (self && !self->ended_) work();
    });
  }

 private:
  struct Outgoing {
    std::string text;
    bool ping = false;
  };

  void arm(const std::shared_ptr<asio::steady_timer>& timer, std::chrono::milliseconds period,
           const std::shared_ptr<std::function<void()>>& tick) {
    timer->expires_after(period);
    timer->async_wait([weak = weak_from_this(), timer, period, tick](error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->ended_) return;
      (*tick)();
      self->arm(timer, period, tick);
    });
    timers_.push_back(timer);
  }

  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->end();
      if (self->ws_.got_text() && self->on_text) {
        const std::string text = beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        self->on_text(text);
      } else {
        self->buffer_.consume(self->buffer_.size());
      }
      if (!self->ended_) self->read_next();
    });
  }

  void enqueue(Outgoing out) {
    if (ended_) return;
    queue_.push_back(std::move(out));
    if (queue_.size() == 1) write_front();
  }

  void write_front() {
    auto done = [self = shared_from_this()](error_code ec, std::size_t = 0) {
      if (ec) return self->end();
      // An ended link keeps its queue: the write that just finished read
      // from its front.
      if (self->ended_) return;
      self->queue_.pop_front();
      if (!self->queue_.empty() && !self->ended_) self->write_front();
    };
    if (queue_.front().ping) {
      ws_.async_ping({}, [done](error_code ec) { done(ec); });
    } else {
      ws_.text(true);
      ws_.async_write(asio::buffer(queue_.front().text), done);
    }
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    for (auto& timer : timers_) timer->cancel();
    timers_.clear();
    auto on_end_call = std::move(on_end);
    on_text = nullptr;
    on_end = nullptr;
    if (on_end_call) on_end_call();
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<LoopHandle> loop_;
  CountedSlot slot_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  std::vector<std::shared_ptr<asio::steady_timer>> timers_;
  bool ended_ = false;
};

PhoneRequest to_phone_request(const http::request<http::string_body>& req) {
  PhoneRequest out;
  out.method = std::string(req.method_string());
  const std::string target(req.target());
  const auto question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string::npos) out.query = target.substr(question + 1);
  for (const auto& field : req) {
    const std::string name(field.name_string());
    out.headers.emplace_back(ascii_lowered(name), std::string(field.value()));
  }
  out.body = req.body();
  out.websocket_upgrade = websocket::is_upgrade(req);
  return out;
}

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, std::shared_ptr<const Router> router, std::shared_ptr<LoopHandle> loop,
                 std::shared_ptr<ConnectionCount> count, const ListenerOptions& options)
      : stream_(std::move(socket)),
        router_(std::move(router)),
        loop_(std::move(loop)),
        count_(std::move(count)),
        slot_(std::make_unique<CountedSlot>(count_)),
        options_(options) {}

  void read_request() {
    parser_.emplace();
    parser_->body_limit(options_.max_body);
    parser_->header_limit(64 * 1024);
    stream_.expires_after(options_.header_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

 private:
  void on_read(error_code ec) {
    stream_.expires_never();
    if (ec == http::error::body_limit)
      return answer(PhoneResponse{413, {}, "length limit exceeded"}, false, false);
    if (ec) return;
    auto req = parser_->release();
    PhoneRequest request = to_phone_request(req);
    RouteReply reply = router_->route(request);
    if (auto* start = std::get_if<SocketSessionStart>(&reply))
      return upgrade(std::move(req), std::move(*start));
    answer(std::get<PhoneResponse>(reply), req.method() == http::verb::head, req.keep_alive());
  }

  void answer(const PhoneResponse& response, bool head, bool keep_alive) {
    auto res =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), 11);
    for (const auto& [name, value] : response.headers) res->set(name, value);
    res->keep_alive(keep_alive);
    if (head) {
      res->content_length(response.body.size());
    } else {
      res->body() = response.body;
      res->prepare_payload();
    }
    auto sr = std::make_shared<http::response_serializer<http::string_body>>(*res);
    auto written = [self = shared_from_this(), res, sr, keep_alive](error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (!ec) self->drain();
        return;
      }
      self->read_request();
    };
    if (head) {
      http::async_write_header(stream_, *sr, written);
    } else {
      http::async_write(stream_, *sr, written);
    }
  }

  // After a last answer the client may still be sending a body we refused:
  // closing now would reset the connection and lose the answer, so what
  // arrives is read and dropped until the client hangs up (or 5 s pass).
  void drain() {
    stream_.expires_after(std::chrono::seconds(5));
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (!ec) self->drain();
                            });
  }

  void upgrade(http::request<http::string_body> req, SocketSessionStart start) {
    slot_.reset();
    auto link = std::make_shared<WebSocketLink>(websocket::stream<beast::tcp_stream>(std::move(stream_)),
                                                loop_, count_);
    link->configure(options_.max_message);
    link->accept(std::move(req), std::move(start));
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 8192> drain_buffer_{};
  std::shared_ptr<const Router> router_;
  std::shared_ptr<LoopHandle> loop_;
  std::shared_ptr<ConnectionCount> count_;
  std::unique_ptr<CountedSlot> slot_;
  const ListenerOptions& options_;
};

class BeastListener : public PhoneListener {
 public:
  BeastListener(std::shared_ptr<const Router> router, ListenerOptions options)
      : router_(std::move(router)),
        options_(std::move(options)),
        acceptor_(loop_),
        // Made once, before any caller can ask from another thread.
        tasks_(make_asio_task_loop(
            loop_, [handle = handle_](std::function<void()> work) { handle->post(std::move(work)); })) {
    handle_->loop = &loop_;
  }

  ~BeastListener() override {
    {
      std::lock_guard lock(handle_->mutex);
      handle_->loop = nullptr;
    }
    error_code ignored;
    acceptor_.close(ignored);
  }

  bool try_listen(std::uint16_t port) {
    error_code ec;
    acceptor_.open(tcp::v4(), ec);
    // Connections of a stopped server linger in TIME_WAIT; the next server
    // still binds. A port another program listens on stays refused.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error_code ignored;
      acceptor_.close(ignored);
      return false;
    }
    port_ = acceptor_.local_endpoint(ec).port();
    return !ec;
  }

  std::uint16_t port() const override { return port_; }

  void run() override {
    accept_next();
    loop_.run();
    error_code ignored;
    acceptor_.close(ignored);
  }

  void stop() override { loop_.stop(); }

  std::shared_ptr<TaskLoop> task_loop() override { return tasks_; }

 private:
  void accept_next() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (!ec && count_->open < options_.max_connections) {
        std::make_shared<HttpConnection>(std::move(socket), router_, handle_, count_, options_)
            ->read_request();
      }
      accept_next();
    });
  }

  std::shared_ptr<const Router> router_;
  const ListenerOptions options_;
  asio::io_context loop_{1};
  std::shared_ptr<LoopHandle> handle_ = std::make_shared<LoopHandle>();
  std::shared_ptr<ConnectionCount> count_ = std::make_shared<ConnectionCount>();
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  const std::shared_ptr<TaskLoop> tasks_;
};

}  // namespace

std::unique_ptr<PhoneListener> open_phone_listener(std::shared_ptr<const Router> router,
                                                   const ListenerOptions& options) {
  auto listener = std::make_unique<BeastListener>(std::move(router), options);
  const auto sleep = options.sleeper
                         ? options.sleeper
                         : std::function<void(std::chrono::milliseconds)>(
                               [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  for (int attempt = 0; attempt < options.base_attempts; ++attempt) {
    if (listener->try_listen(options.base_port)) return listener;
    sleep(options.retry_wait);
  }
  for (unsigned port = options.base_port + 1u; port <= options.last_port; ++port) {
    if (listener->try_listen(static_cast<std::uint16_t>(port))) return listener;
  }
  return nullptr;
}

}  // namespace mossvane::companion
