#include "http/phone_listener.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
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
  // Held for the whole post, so the listener's destructor cannot clear the pointer and go on to
  // destroy the loop in the middle of one. asio::post just queues the work, so none of it runs
  // under the lock.
  std::mutex mutex;
  asio::io_context* loop = nullptr;

  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (loop != nullptr) asio::post(*loop, std::move(work));
  }
};

// The unauthenticated connections, oldest first, so that a new one beyond a
// cap can make room by closing the oldest (see the header). Loop thread only.
class Admission {
 public:
  using Id = std::uint64_t;

  // A cap of 0 is raised to 1: a new connection can always be admitted, and a full list always has
  // an entry to close.
  Admission(std::size_t total, std::size_t per_peer)
      : total_(std::max<std::size_t>(1, total)), per_peer_cap_(std::max<std::size_t>(1, per_peer)) {}

  // Registers a new connection from `peer`, first closing what it displaces.
  Id admit(const std::string& peer, std::function<void()> close) {
    // With a cap of 2 and two connections from this peer, its oldest goes and the count falls to
    // 1, then rises to 2 again with the new one. Other peers lose nothing.
    if (auto it = per_peer_.find(peer); it != per_peer_.end() && it->second >= per_peer_cap_)
      close_oldest_of(peer);
    // When the whole list is full, the peer with the most connections pays. With a total of 4,
    // three from A and one from B, a newcomer C displaces A's oldest and B keeps its place. If the
    // step above already closed one, there is room and this does nothing.
    if (entries_.size() >= total_) close_oldest_of(busiest_peer());
    const Id id = next_++;
    entries_.emplace(id, Entry{peer, std::move(close)});
    ++per_peer_[peer];
    return id;
  }

  // The connection's socket moved (to its websocket link).
  void set_close(Id id, std::function<void()> close) {
    // The id may be gone because the connection was displaced in the meantime; the new close
    // function is then dropped.
    if (auto it = entries_.find(id); it != entries_.end()) it->second.close = std::move(close);
  }

  // Authenticated or gone: no longer counted; nothing when already closed.
  void release(Id id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    auto peer = per_peer_.find(it->second.peer);
    // Peers at zero are erased, so the map lists just those with open entries and does not grow
    // with each address ever seen.
    if (--peer->second == 0) per_peer_.erase(peer);
    entries_.erase(it);
  }

 private:
  struct Entry {
    std::string peer;
    std::function<void()> close;
  };

  std::string busiest_peer() const {
    std::string busiest;
    std::size_t most = 0;
    for (const auto& [peer, count] : per_peer_) {
      // On a tie the first address in the map's order wins, since a later one must have strictly
      // more.
      if (count > most) {
        most = count;
        busiest = peer;
      }
    }
    return busiest;
  }

  void close_oldest_of(const std::string& peer) {
    for (auto& [id, entry] : entries_) {
      if (entry.peer != peer) continue;
      // The entry is taken out before its close function runs, because closing can lead back to
      // release() with the same id, which must then find nothing. The release also invalidates the
      // loop's iterator, so the function returns right after.
      std::function<void()> close = std::move(entry.close);
      release(id);
      if (close) close();
      return;
    }
  }

  const std::size_t total_;
  const std::size_t per_peer_cap_;
  Id next_ = 0;
  std::map<Id, Entry> entries_;  // ids only grow: the first is the oldest
  std::map<std::string, std::size_t> per_peer_;
};

// One connection's place in the admission, released when it goes.
class AdmissionTicket {
 public:
  AdmissionTicket(std::shared_ptr<Admission> admission, Admission::Id id)
      : admission_(std::move(admission)), id_(id) {}
  ~AdmissionTicket() { release(); }
  // The source is left without an admission, so its destructor releases nothing and the place is
  // given up once, by the new holder.
  AdmissionTicket(AdmissionTicket&& other) noexcept
      : admission_(std::exchange(other.admission_, nullptr)), id_(other.id_) {}
  AdmissionTicket(const AdmissionTicket&) = delete;
  AdmissionTicket& operator=(const AdmissionTicket&) = delete;
  AdmissionTicket& operator=(AdmissionTicket&&) = delete;

  void release() {
    // The exchange empties the ticket first, which makes a second release, such as the
    // destructor's, do nothing.
    if (auto admission = std::exchange(admission_, nullptr)) admission->release(id_);
  }
  void set_close(std::function<void()> close) {
    if (admission_) admission_->set_close(id_, std::move(close));
  }

 private:
  std::shared_ptr<Admission> admission_;
  Admission::Id id_;
};

// A phone's websocket after the upgrade. A failed read, a failed write and close() all lead to
// end(), which calls on_end once and without a reason. The pending operations keep the link alive;
// timers, posted work and the admission's close function hold it weakly.
class WebSocketLink : public SocketLink, public std::enable_shared_from_this<WebSocketLink> {
 public:
  WebSocketLink(websocket::stream<beast::tcp_stream> ws, std::shared_ptr<LoopHandle> loop,
                std::optional<AdmissionTicket> ticket)
      : ws_(std::move(ws)), loop_(std::move(loop)), ticket_(std::move(ticket)) {}

  // Has to run before accept(), since the handshake limit applies to the accept itself.
  void configure(std::size_t max_message) {
    ws_.read_message_max(max_message);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(30);
    // A quiet phone is not cut off, and Beast sends no pings of its own; a ping goes out only
    // through send_ping().
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
  }

  // Completes the handshake, then gives the link to its session.
  void accept(http::request<http::string_body> req, SocketSessionStart start) {
    if (ticket_) {
      // The function registered earlier closes the connection's stream, which has been moved into
      // this link, so it is replaced by one that closes the link.
      ticket_->set_close([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->close();
      });
    }
    ws_.async_accept(req, [self = shared_from_this(), start = std::move(start)](error_code ec) {
      // The session has not started at this point, so there is nobody to tell. The last reference
      // goes with this handler, and the destroyed ticket gives up its place.
      if (ec) return;
      // The session sets its callbacks here, before the first read, so no message can come too
      // early. It may also close the link at once, hence the check that follows.
      start(self);
      if (!self->ended_) self->read_next();
    });
  }

  void send_text(std::string text) override { enqueue(Outgoing{std::move(text), false}); }
  void send_ping() override { enqueue(Outgoing{{}, true}); }

  // The first tick comes after one full period, not at once, and none comes after the link has
  // ended.
  void every(std::chrono::milliseconds period, std::function<void()> tick) override {
    if (ended_) return;
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor());
    arm(timer, period, std::make_shared<std::function<void()>>(std::move(tick)));
  }

  void close() override {
    if (ended_) return;
    error_code ignored;
    // Closes the TCP socket without a close frame. Unlike the client side's close(), this one does
    // report to on_end; the aborted read calls end() again later and finds the link already ended.
    beast::get_lowest_layer(ws_).socket().close(ignored);
    end();
  }

  bool ended() const override { return ended_; }

  void post(std::function<void()> work) override {
    // Whether the link has ended is checked when the work runs, not here: the caller may be on
    // another thread and ended_ has no lock. Work that arrives after the end is dropped.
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
    // The handler keeps the timer alive but not the link, so a running timer does not hold on to a
    // link nobody else uses.
    timer->async_wait([weak = weak_from_this(), timer, period, tick](error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->ended_) return;
      (*tick)();
      // Set again only after the tick has run, so ticks never overlap and the period counts from
      // the end of the last one: with 100 ms and a tick that takes 20 ms, they start about 120 ms
      // apart.
      self->arm(timer, period, tick);
    });
    timers_.push_back(timer);
  }

  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
      // A close frame from the phone arrives here as an error like a lost connection, and both end
      // the link in the same way.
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
    // Only an idle link starts a write here; otherwise the completion of the current one goes on
    // to the next entry. Beast allows one message write at a time, so starting a second here would
    // break the stream.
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
    // Set before on_end is called, so a close() from inside that callback returns at once.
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
  std::optional<AdmissionTicket> ticket_;  // none: authenticated
  beast::flat_buffer buffer_;
  // A deque keeps its front in place while more is pushed behind it, which the write in progress
  // needs, as it reads straight from the front's text.
  std::deque<Outgoing> queue_;
  std::vector<std::shared_ptr<asio::steady_timer>> timers_;
  bool ended_ = false;
};

// Splits the target at its first "?": "/a?b=1?c" gives the path "/a" and the query "b=1?c". A
// header sent twice stays as two entries in the order received.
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

// One accepted socket and the requests that follow each other on it. No owner keeps it: the
// handler of the pending operation holds the one lasting reference, so a path that starts no new
// operation ends the connection.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, std::shared_ptr<const Router> router, std::shared_ptr<LoopHandle> loop,
                 const ListenerOptions& options, std::uint16_t port)
      : stream_(std::move(socket)),
        router_(std::move(router)),
        loop_(std::move(loop)),
        options_(options),
        port_(port) {}

  // Takes its place among the unauthenticated connections (perhaps closing
  // the oldest one), then reads.
  void start(const std::shared_ptr<Admission>& admission) {
    error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    // A peer that has already hung up has no address; such connections are counted together under
    // the empty string.
    const std::string peer_address = ec ? std::string() : peer.address().to_string();
    // Closing the socket makes the pending read or write fail, and the connection then goes away
    // with its handler.
    ticket_.emplace(admission, admission->admit(peer_address, [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        error_code ignored;
        self->stream_.socket().close(ignored);
      }
    }));
    read_request();
  }

  void read_request() {
    // A parser takes in a single message, so each request gets a new one. buffer_ is kept, since
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(options_.max_body);
    parser_->header_limit(64 * 1024);
    // One read takes in header and body, so this limit covers the whole request, and also the wait
    // for the next one on a connection kept open.
    stream_.expires_after(options_.header_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

 private:
  void on_read(error_code ec) {
    stream_.expires_never();
    // The rest of the body is still on its way, so the connection cannot be used for another
    // request and is closed after the answer.
    if (ec == http::error::body_limit)
      return answer(PhoneResponse{413, {}, "length limit exceeded"}, false, false);
    // On other errors, a timeout or hang-up among them, returning drops the last reference and
    // closes the socket without an answer.
    if (ec) return;
    auto req = parser_->release();
    PhoneRequest request = to_phone_request(req);
    const std::string* host = request.header("host");
    // Checked ahead of authentication and routing, so no handler sees a request that names a
    // foreign host. A request without a Host is refused as well.
    if (host == nullptr || !phone_host_allowed(*host, port_))
      return answer(PhoneResponse{403, {}, "unknown host"}, false, false);
    // The place is given up before routing, so an authenticated upgrade carries no ticket into its
    // link. Later requests on this connection stay uncounted too. Without an authenticated
    // callback the ticket is kept.
    if (ticket_ && options_.authenticated && options_.authenticated(request)) ticket_.reset();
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
      // An answer to HEAD states the length the body would have had but sends none of it.
      res->content_length(response.body.size());
    } else {
      res->body() = response.body;
      res->prepare_payload();
    }
    auto sr = std::make_shared<http::response_serializer<http::string_body>>(*res);
    // The response and its serializer are captured because the write refers to both until it
    // completes.
    auto written = [self = shared_from_this(), res, sr, keep_alive](error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        error_code ignored;
        // Ends the sending side alone: the client sees that the answer is complete while its own
        // data can still be read.
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (!ec) {
          // One deadline for the whole drain: a read does not extend it.
          self->stream_.expires_after(self->options_.drain_limit);
          self->drain();
        }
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
  // arrives is read and dropped until the client hangs up or the deadline
  // set before the first read passes.
  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (!ec) self->drain();
                            });
  }

  void upgrade(http::request<http::string_body> req, SocketSessionStart start) {
    auto link = std::make_shared<WebSocketLink>(websocket::stream<beast::tcp_stream>(std::move(stream_)),
                                                loop_, std::move(ticket_));
    // Moving from an optional leaves it engaged with an emptied ticket, so it is reset to make
    // ticket_ read as none.
    ticket_.reset();
    link->configure(options_.max_message);
    link->accept(std::move(req), std::move(start));
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 8192> drain_buffer_{};
  std::shared_ptr<const Router> router_;
  std::shared_ptr<LoopHandle> loop_;
  std::optional<AdmissionTicket> ticket_;  // none: authenticated (or moved to its link)
  // Refers to the listener's own options, which outlive the loop and with it the handlers that
  // keep connections alive.
  const ListenerOptions& options_;
  const std::uint16_t port_;
};

// Owns the loop and the listening socket. The order of use is try_listen() until it succeeds, then
// run(), which blocks its thread until stop().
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
      // The handle can outlive the listener through links and the task loop, so it is emptied
      // before the loop's destruction begins.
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
    // Binds to the loopback address alone, so other machines cannot connect directly.
    if (!ec) acceptor_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error_code ignored;
      // The acceptor must be closed again after a failure, or the next attempt could not open it.
      acceptor_.close(ignored);
      return false;
    }
    // Asked from the socket because the system picks the number when port is 0. The Host check
    // compares against this value.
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
      // A closed acceptor ends the chain. After other errors the next accept is started all the
      // same, so one failed connection does not stop the server.
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (!ec) {
        std::make_shared<HttpConnection>(std::move(socket), router_, handle_, options_, port_)
            ->start(admission_);
      }
      accept_next();
    });
  }

  std::shared_ptr<const Router> router_;
  // Declared before loop_ and so destroyed after it: connections still held by the loop's handlers
  // refer to these options.
  const ListenerOptions options_;
  // The hint of 1 tells Asio that a single thread runs the loop; posting from other threads is
  // still allowed.
  asio::io_context loop_{1};
  std::shared_ptr<LoopHandle> handle_ = std::make_shared<LoopHandle>();
  std::shared_ptr<Admission> admission_ =
      std::make_shared<Admission>(options_.max_connections, options_.max_unauthenticated_per_peer);
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  const std::shared_ptr<TaskLoop> tasks_;
};

bool loopback_name(std::string_view name) {
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

}  // namespace

// Splits the Host value into a name and an optional port. "[::1]:8080" gives "[::1]" and ":8080",
// the brackets keeping the address's own colons out of the split.
bool phone_host_allowed(std::string_view host, std::uint16_t port) {
  const std::string lower = ascii_lowered(host);
  std::string_view name = lower;
  if (name.starts_with('[')) {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    name = name.substr(0, close + 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  const std::string_view rest = std::string_view(lower).substr(name.size());
  // What follows the name must be nothing, or a colon and at least one digit, so "localhost:" and
  // "localhost:80x" are refused.
  if (!rest.empty() && (rest.size() < 2 || rest.front() != ':' ||
                        rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
    return false;
  // A loopback name may leave out the port, but a given one must be this server's, compared as
  // text: for port 80, ":80" passes and ":080" does not.
  if (loopback_name(name)) return rest.empty() || rest.substr(1) == std::to_string(port);
  // Tailscale Serve forwards the tailnet name; a rebinding page cannot
  // take a name under Tailscale's own domain.
  constexpr std::string_view kTailnet = ".ts.net";
  // The name must be longer than the suffix, so ".ts.net" alone is refused. The port is not
  // compared here, as the forwarding proxy listens on its own.
  return name.size() > kTailnet.size() && name.ends_with(kTailnet);
}

// Tries the base port first, base_attempts times with a wait after each failure, then each port up
// to last_port once. Returns null when none could be bound.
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
  // Counted in unsigned, not in 16 bits: with last_port 65535 a 16-bit counter would wrap to 0 and
  // the loop would never end.
  for (unsigned port = options.base_port + 1u; port <= options.last_port; ++port) {
    if (listener->try_listen(static_cast<std::uint16_t>(port))) return listener;
  }
  return nullptr;
}

}  // namespace mossvane::companion
