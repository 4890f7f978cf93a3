#include "fake_cloud.hpp"

#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/uuid.hpp"
#include "loopback_http_server.hpp"
#include "net/http_client.hpp"
#include "test_tls.hpp"
#include "tools/web/web_url.hpp"

namespace mossvane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The room shared by ticket-holding desktops and phones. The leading control character keeps an
// ordinary room name in a relay path from matching it; the hex escape ends before the "m", so the
// name is 8 bytes long.
constexpr std::string_view kManagedRoom = "\x01managed";

// The length counts random bytes, not characters: 24 bytes become 32 characters of text.
std::string random_token(std::size_t bytes) { return base64url_encode(random_bytes(bytes)); }

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One accepted websocket, as the relay rooms see it.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void send(std::string text) = 0;
  virtual void close_with(std::optional<std::uint16_t> code, std::string reason) = 0;
  virtual void drop() = 0;

  bool desktop = false;
  std::string room;
  std::string device_id;  // managed phones
};

}  // namespace

// Holds the whole state and the loop. Connections and peers refer back to it by plain reference,
// so it has to outlive every handler that still runs.
class FakeCloud::Impl {
 public:
  explicit Impl(FakeCloudOptions options) : options_(std::move(options)), acceptor_(loop_) {
    if (options_.tls) {
      TestTls material = make_test_tls(options_.dns_names);
      ca_pem_ = material.ca_pem;
      // The context takes over the SSL_CTX and frees it, so the handle must not be released
      // elsewhere.
      tls_ = std::make_unique<ssl::context>(static_cast<SSL_CTX*>(material.ssl_ctx));
    }
    error_code ec;
    // Port 0 lets the system pick a free port, so several fakes can run side by side; the chosen
    // number is read back after listening.
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      std::fprintf(stderr, "fake cloud: cannot listen: %s\n", ec.message().c_str());
      std::abort();
    }
    port_ = acceptor_.local_endpoint().port();
    accept_next();
    // Started last, once the port and the first accept are in place. Clients connecting earlier
    // wait in the listen backlog.
    thread_ = std::thread([this] { loop_.run(); });
  }

  ~Impl() {
    // A passed-on GET answers through the loop and its thread holds a
    // connection of the loop: both must end before the loop does.
    {
      std::unique_lock lock(mu_);
      // Set under the same lock that a new pass-on checks, so none can start after the wait below
      // has seen the count at zero. The stop request cuts short those still waiting for the
      // desktop.
      closing_ = true;
      passes_stop_.request_stop();
      passes_ended_.wait(lock, [this] { return passes_running_ == 0; });
    }
    asio::post(loop_, [this] {
      error_code ignored;
      acceptor_.close(ignored);
      for (auto& weak : peers_) {
        if (auto peer = weak.lock()) peer->drop();
      }
      held_.clear();
      // Connections still waiting for a request are not in the peer list and would keep the loop
      // running; stopping it abandons them.
      loop_.stop();
    });
    thread_.join();
  }

  // Runs `work` on the loop and waits for it.
  void on_loop(std::function<void()> work) {
    std::promise<void> done;
    asio::post(loop_, [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

  void accept_next() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      // An error, such as the acceptor being closed, ends the accept chain; otherwise each accept
      // starts the next.
      if (ec) return;
      serve(std::move(socket));
      accept_next();
    });
  }

  void serve(tcp::socket socket);

  template <class Stream>
  void read_request(std::shared_ptr<beast::basic_stream<tcp>> keep, Stream& stream);

  // ---- state (under mu_)
  FakeCloudOptions options_;
  std::string ca_pem_;
  std::unique_ptr<ssl::context> tls_;
  // Declared before the acceptor, peers and held sockets, so it is destroyed after them; sockets
  // need their loop until they are gone.
  asio::io_context loop_{1};
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mu_;
  // One condition for requests, texts, pings and connections. Waiters look at different counters,
  // so changes wake all of them and each rechecks its own.
  mutable std::condition_variable cv_;
  std::vector<FakeCloudRequest> requests_;
  // Replies waiting per path, used up first in, first out, whatever the request's method.
  std::map<std::string, std::deque<FakeCloudReply>> scripts_;
  // A sign-in in progress, keyed by its device code. It disappears once an approved poll has
  // turned it into a device.
  struct DeviceCode {
    std::string device_name;
    bool approved = false;
  };
  std::map<std::string, DeviceCode> device_codes_;
  struct Device {
    std::string id;
    std::string kind;
    std::string label;
    std::int64_t created = 0;
    std::string token;  // the refresh token (desktops) or phone token
  };
  std::vector<Device> devices_;
  std::string last_refresh_token_;
  // Tickets are looked up but not used up, so a desktop can reconnect with the same one.
  std::set<std::string> desktop_tickets_;
  std::map<std::string, std::string> enrol_tickets_;  // install link ticket -> its desktop ticket
  std::map<std::string, std::string> phone_tickets_;  // relay ticket -> phone device id
  // Room name to its key. A desktop creates the entry by connecting; phones can only match it.
  std::map<std::string, std::string> room_keys_;
  // Every text desktops sent, whether or not a phone was there. The list below has just those
  // passed to at least one phone, once each however many phones got it.
  std::vector<std::string> desktop_texts_;
  std::vector<std::string> phone_texts_;
  std::size_t desktop_pings_ = 0;
  std::size_t desktop_connections_ = 0;
  std::vector<std::string> managed_phones_;  // joined device ids, oldest first
  // Shared by both kinds of device, so a desktop followed by a phone become "desktop:1" and
  // "phone:2".
  int next_device_ = 1;
  bool silent_ = false;
  // Where plain GET requests go, and the marker a managed one carries.
  std::string pages_origin_;
  std::string pages_marker_;
  // GETs passed on to the desktop and not yet handed back to the loop.
  std::size_t passes_running_ = 0;
  std::condition_variable passes_ended_;
  std::stop_source passes_stop_;
  bool closing_ = false;

  // ---- loop only
  std::vector<std::weak_ptr<Peer>> peers_;
  // Sockets accepted while silent, kept open and unread so that their clients hang instead of
  // seeing a closed connection.
  std::vector<std::shared_ptr<void>> held_;

  std::string origin_text(std::string_view host) const {
    return std::string(options_.tls ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port_);
  }

  // Only makes the text. The caller must also enter it in the ticket table it is meant for, or it
  // will be refused.
  std::string new_ticket() { return options_.ticket_prefix + random_token(33); }

  FakeCloudReply api(const FakeCloudRequest& request);
  FakeCloudReply api_locked(const FakeCloudRequest& request);
  Device* device_by_token(const std::string& authorization);
  Json presence_locked() const;
  void broadcast_presence();
  void text_from(const Peer& from, std::string text);
  void add_peer(const std::shared_ptr<Peer>& peer);
  void remove_peer(const Peer& peer);
};

namespace {

// A websocket over plain TCP or TLS. It reads continuously, writes one text at a time, and lives
// as long as some handler holds it, so it must be created as a shared pointer. Any read or write
// error ends in drop().
template <class Stream>
class WsPeer : public Peer, public std::enable_shared_from_this<WsPeer<Stream>> {
 public:
  WsPeer(websocket::stream<Stream> ws, FakeCloud::Impl& fake) : ws_(std::move(ws)), fake_(fake) {}

  void start(http::request<http::string_body> request) {
    auto self = this->shared_from_this();
    // 16 << 20 is 16 MiB; a larger message fails the read and so drops the peer.
    ws_.read_message_max(std::size_t{16} << 20);
    if (desktop) {
      // Captures the plain pointer because the websocket stores this callback: a shared one would
      // make the peer own itself and never be freed. It runs only during a read, whose handler
      // keeps the peer alive.
      ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind != websocket::frame_type::ping) return;
        std::lock_guard lock(fake_.mu_);
        ++fake_.desktop_pings_;
        fake_.cv_.notify_all();
      });
    }
    ws_.async_accept(request, [self](error_code ec) {
      if (ec) return;
      // The peer joins its room only after the handshake, so no text can be sent to it while the
      // upgrade is still under way.
      self->fake_.add_peer(self);
      self->read_next();
    });
  }

  void send(std::string text) override {
    if (done_) return;
    queue_.push_back(std::move(text));
    // A size of 1 means nothing was being written. With a write in progress the text just waits,
    // since the websocket allows one outstanding write, and the completion handler takes it up
    // later.
    if (queue_.size() == 1) write_front();
  }

  // Lets texts already queued go out first: with a write pending, the reason is stored and the
  // last write's handler starts the close. Without a code the close frame is empty and the reason
  // text is ignored.
  void close_with(std::optional<std::uint16_t> code, std::string reason) override {
    if (done_) return;
    closing_ = true;
    websocket::close_reason why;
    if (code) {
      why.code = *code;
      why.reason = reason;
    }
    if (!queue_.empty()) {
      pending_close_ = why;
      return;
    }
    ws_.async_close(why, [self = this->shared_from_this()](error_code) { self->drop(); });
  }

  void drop() override {
    if (done_) return;
    // Set before closing, because closing makes the pending read and write fail and their handlers
    // call drop() again; those calls return at once.
    done_ = true;
    error_code ignored;
    // Closes the TCP socket beneath any TLS layer, with no close frame or TLS goodbye, so the
    // client sees the connection break.
    beast::get_lowest_layer(ws_).socket().close(ignored);
    fake_.remove_peer(*this);
  }

 private:
  void read_next() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->drop();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      // Binary messages, and texts arriving after a close was begun, are read but not relayed.
      if (self->ws_.got_text() && !self->closing_) self->fake_.text_from(*self, std::move(text));
      self->read_next();
    });
  }

  void write_front() {
    ws_.text(true);
    // The write refers to the string inside the queue, so the front is removed only on completion.
    // Appending to a deque leaves that reference valid.
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = this->shared_from_this()](error_code ec, std::size_t) {
                      if (ec) return self->drop();
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) return self->write_front();
                      if (self->pending_close_) {
                        auto why = *self->pending_close_;
                        self->pending_close_.reset();
                        self->ws_.async_close(why, [self](error_code) { self->drop(); });
                      }
                    });
  }

  websocket::stream<Stream> ws_;
  FakeCloud::Impl& fake_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::optional<websocket::close_reason> pending_close_;
  bool closing_ = false;
  bool done_ = false;
};

// Serves a single request: read, route, then answer and shut down, or hand the stream to a
// websocket peer. Its handlers share ownership, so a failed read simply lets it go, and the socket
// with it.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Stream stream, FakeCloud::Impl& fake) : stream_(std::move(stream)), fake_(fake) {}

  void read() {
    http::async_read(stream_, buffer_, request_,
                     [self = this->shared_from_this()](error_code ec, std::size_t) {
                       if (!ec) self->route();
                     });
  }

 private:
  void route();

  void answer(int status, std::string body) {
    auto response =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    response->set(http::field::content_type, "application/json");
    response->keep_alive(false);
    response->body() = std::move(body);
    response->prepare_payload();
    // The handler holds the response because the write refers to it until it has finished.
    http::async_write(
        stream_, *response, [self = this->shared_from_this(), response](error_code, std::size_t) {
          error_code ignored;
          beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
  }

  // A GET handed to the desktop from a thread of its own (the loop keeps
  // serving meanwhile), its answer sent back from the loop.
  void pass_on(std::string url) {
    std::stop_token stop;
    {
      std::lock_guard lock(fake_.mu_);
      // Leaves the request without an answer; the connection closes when its last owner lets go.
      if (fake_.closing_) return;
      ++fake_.passes_running_;
      stop = fake_.passes_stop_.get_token();
    }
    std::thread([self = this->shared_from_this(), url = std::move(url), stop]() mutable {
      FakeCloud::Impl& fake = self->fake_;
      // Stays empty when no client could be made or the send failed, including by the stop
      // request, and the phone then gets a 502.
      std::optional<HttpResponse> reply;
      if (auto client = HttpClient::create()) {
        if (auto got = client->send(HttpRequest::get(url), stop)) reply = std::move(*got);
      }
      auto response = std::make_shared<http::response<http::string_body>>(
          static_cast<http::status>(reply ? reply->status : 502), 11);
      if (reply) {
        // Only these two headers are carried over. The length is computed afresh for the copied
        // body, so the desktop's own framing headers do not get mixed in.
        for (const auto& [name, value] : reply->headers) {
          if (ascii_iequal(name, "content-type") || ascii_iequal(name, "cache-control"))
            response->set(name, value);
        }
        response->body() = std::move(reply->body);
      }
      response->keep_alive(false);
      response->prepare_payload();
      // The connection goes to the loop with the answer: this thread keeps
      // nothing of the loop once it is counted out.
      {
        // Fetched first, because the next statement moves the connection into the posted handler.
        auto executor = self->stream_.get_executor();
        asio::post(executor, [self = std::move(self), response] {
          http::async_write(self->stream_, *response, [self, response](error_code, std::size_t) {
            error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
          });
        });
      }
      // Counted out after the post and notified under the lock, so the destructor cannot go on and
      // free the condition variable while this thread is still using it.
      std::lock_guard lock(fake.mu_);
      --fake.passes_running_;
      fake.passes_ended_.notify_all();
    }).detach();
  }

  // Moves the stream and the request out, so the connection must not be used afterwards. The side
  // and room are set before start(), which decides by them whether to count pings.
  void upgrade(bool desktop, std::string room, std::string device_id) {
    auto peer = std::make_shared<WsPeer<Stream>>(websocket::stream<Stream>(std::move(stream_)), fake_);
    peer->desktop = desktop;
    peer->room = std::move(room);
    peer->device_id = std::move(device_id);
    peer->start(std::move(request_));
  }

  Stream stream_;
  FakeCloud::Impl& fake_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

// Gives the first match. A parameter present without a value yields an empty text, which differs
// from one that is absent.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  for (auto& [key, value] : parse_form_query(query)) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Sorts a request in three steps: websocket upgrades by path, then GETs outside "/v1/" passed to
// the desktop if pages are being served, then everything else to the API.
template <class Stream>
void Connection<Stream>::route() {
  const std::string target(request_.target());
  const auto question = target.find('?');
  const std::string path = target.substr(0, question);
  const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);

  if (websocket::is_upgrade(request_)) {
    std::unique_lock lock(fake_.mu_);
    // Upgrades are recorded before the ticket check, so refused attempts show up too, but without
    // their authorization header or body.
    fake_.requests_.push_back(FakeCloudRequest{"GET", path, query, {}, {}});
    if (path == "/relay/cloud/desktop") {
      const auto ticket = query_param(query, "ticket");
      if (!ticket || !fake_.desktop_tickets_.contains(*ticket))
        return answer(401, R"({"message":"bad ticket"})");
      ++fake_.desktop_connections_;
      fake_.cv_.notify_all();
      lock.unlock();
      return upgrade(true, std::string(kManagedRoom), {});
    }
    if (path == "/relay/cloud/phone") {
      const auto ticket = query_param(query, "ticket");
      const auto found = ticket ? fake_.phone_tickets_.find(*ticket) : fake_.phone_tickets_.end();
      if (found == fake_.phone_tickets_.end()) return answer(401, R"({"message":"bad ticket"})");
      // Copied before unlocking, as the table entry may change once the lock is released.
      std::string device = found->second;
      lock.unlock();
      return upgrade(false, std::string(kManagedRoom), std::move(device));
    }
    for (const bool desktop : {true, false}) {
      const std::string prefix = desktop ? "/relay/desktop/" : "/relay/phone/";
      // A bare prefix with no room name matches neither side and ends in the 404 below.
      if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
      const std::string room = form_decode(path.substr(prefix.size()));
      const std::string key = query_param(query, "key").value_or("");
      auto known = fake_.room_keys_.find(room);
      // Only a desktop can open a room; a phone that comes first gets a 404, and one with another
      // key a 403. If a desktop moves from key k1 to k2, phones joining with k1 are refused, while
      // those already in the room stay connected.
      if (known == fake_.room_keys_.end()) {
        if (!desktop) return answer(404, R"({"message":"no such room"})");
        known = fake_.room_keys_.emplace(room, key).first;
      }
      // The desktop owns its room: a new key from it replaces the old one,
      // which no phone can join with from then on.
      if (desktop) known->second = key;
      if (known->second != key) return answer(403, R"({"message":"wrong room key"})");
      lock.unlock();
      return upgrade(desktop, room, {});
    }
    return answer(404, R"({"message":"not found"})");
  }

  // Pages passed on are not recorded among the requests. Without a desktop origin such a GET falls
  // through to the API and is recorded there.
  if (request_.method() == http::verb::get && !path.starts_with("/v1/")) {
    std::unique_lock lock(fake_.mu_);
    if (!fake_.pages_origin_.empty()) {
      const auto host = request_.find(http::field::host);
      const bool managed = host != request_.end() && std::string(host->value()).starts_with("localhost");
      std::string origin = fake_.pages_origin_;
      if (managed && !fake_.pages_marker_.empty()) {
        // The desktop tells a managed relay's requests by the marker in
        // their host name; curl sends every "*.localhost" name to loopback.
        origin.replace(origin.find("127.0.0.1"), 9, fake_.pages_marker_ + ".localhost");
      }
      lock.unlock();
      // The page of a phone link lives under "/phone/"; the desktop serves it at "/".
      const std::string desktop_path = path.starts_with("/phone/") ? path.substr(6) : path;
      // Cutting six of the seven characters of "/phone/" keeps the last slash, so
      // "/phone/app.js?x=1" is fetched as "/app.js?x=1".
      return pass_on(origin + desktop_path + (query.empty() ? "" : "?" + query));
    }
  }

  FakeCloudRequest recorded;
  recorded.method = std::string(request_.method_string());
  recorded.path = path;
  recorded.query = query;
  if (auto it = request_.find(http::field::authorization); it != request_.end())
    recorded.authorization = std::string(it->value());
  recorded.body = request_.body();
  // The request is recorded before its answer is sent, so a client that has its reply can rely on
  // finding it in requests().
  const FakeCloudReply reply = fake_.api(recorded);
  answer(reply.status, reply.body);
}

}  // namespace

void FakeCloud::Impl::serve(tcp::socket socket) {
  {
    std::lock_guard lock(mu_);
    // Checked for each new connection before any byte is read; with TLS even the handshake gets no
    // answer.
    if (silent_) {
      held_.push_back(std::make_shared<tcp::socket>(std::move(socket)));
      return;
    }
  }
  if (!tls_) {
    std::make_shared<Connection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), *this)->read();
    return;
  }
  using TlsStream = beast::ssl_stream<beast::tcp_stream>;
  // Shared because the handler must keep the stream alive during the handshake; it is then moved
  // into the connection. A failed handshake just lets it go.
  auto stream = std::make_shared<TlsStream>(beast::tcp_stream(std::move(socket)), *tls_);
  stream->async_handshake(ssl::stream_base::server, [this, stream](error_code ec) {
    if (ec) return;
    std::make_shared<Connection<TlsStream>>(std::move(*stream), *this)->read();
  });
}

// The pointer leads into the device list: it is valid only under the lock and until a device is
// added or removed. An empty token matches nothing, and the "Bearer " prefix is case-sensitive.
FakeCloud::Impl::Device* FakeCloud::Impl::device_by_token(const std::string& authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  if (!authorization.starts_with(kBearer)) return nullptr;
  const std::string token = authorization.substr(kBearer.size());
  for (auto& device : devices_) {
    if (!token.empty() && device.token == token) return &device;
  }
  return nullptr;
}

FakeCloudReply FakeCloud::Impl::api(const FakeCloudRequest& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
  cv_.notify_all();
  // A scripted reply replaces the normal handling entirely: it creates no tickets or devices and
  // changes nothing but its own queue.
  if (auto script = scripts_.find(request.path); script != scripts_.end() && !script->second.empty()) {
    FakeCloudReply reply = std::move(script->second.front());
    script->second.pop_front();
    return reply;
  }
  return api_locked(request);
}

// Needs the lock held by the caller. The order of the checks matters: sign-in and phone enrolment
// come first because those callers have no token yet, then phone sessions, and everything after
// that requires a desktop's token.
FakeCloudReply FakeCloud::Impl::api_locked(const FakeCloudRequest& request) {
  const auto body = parse_json(request.body.empty() ? std::string("{}") : request.body);
  // A body that is not a JSON object counts as an empty one, and a missing or non-text field reads
  // as "", which then fails as an unknown code or ticket.
  const Json fields = body && body->is_object() ? *body : Json::object();
  const auto text_field = [&](const char* key) {
    return fields.contains(key) && fields[key].is_string() ? fields[key].get<std::string>() : std::string();
  };
  const auto refused = [](int status, std::string_view error, std::string_view message) {
    return FakeCloudReply{status, dump_json(Json::object({{"error", error}, {"message", message}}))};
  };
  const Json account = Json::object(
      {{"id", options_.account_id}, {"email", options_.account_email}, {"name", options_.account_name}});
  // Phone links use "localhost" rather than the address, and that host name is how the page
  // pass-through recognises managed requests.
  const std::string relay_origin = origin_text("localhost");

  if (request.method == "POST" && request.path == "/v1/auth/device/start") {
    const std::string code = random_token(24);
    device_codes_[code] = DeviceCode{text_field("device_name"), false};
    return {200, dump_json(Json::object({{"verification_uri", origin_text("localhost") + "/device"},
                                         {"device_code", code},
                                         {"user_code", "WXYZ-2345"},
                                         {"expires_in", 600},
                                         {"interval", 1}}))};
  }
  if (request.method == "POST" && request.path == "/v1/auth/device/poll") {
    auto code = device_codes_.find(text_field("device_code"));
    if (code == device_codes_.end()) return refused(400, "invalid_grant", "Unknown device code.");
    // Waiting is reported with status 200, so a client has to look at the body to tell it from
    // success.
    if (!code->second.approved) return {200, R"({"status":"authorization_pending"})"};
    const std::string token = random_token(32);
    devices_.push_back(Device{"desktop:" + std::to_string(next_device_++), "desktop",
                              code->second.device_name, unix_now(), token});
    // The code works once: polling again after success gives "invalid_grant". The device above has
    // already copied the name from this entry.
    device_codes_.erase(code);
    last_refresh_token_ = token;
    return {200, dump_json(Json::object({{"refresh_token", token}, {"account", account}}))};
  }
  if (request.path == "/v1/relay/phone/enroll" && request.method == "POST") {
    auto ticket = enrol_tickets_.find(text_field("ticket"));
    if (ticket == enrol_tickets_.end())
      return refused(401, "phone_ticket_invalid", "This phone link expired.");
    // An install link enrols one phone. What stays with the phone is its token, with which it can
    // get further relay tickets.
    enrol_tickets_.erase(ticket);
    const std::string token = random_token(40);
    const std::string id = "phone:" + std::to_string(next_device_++);
    devices_.push_back(Device{id, "phone", text_field("device_label"), unix_now(), token});
    const std::string relay_ticket = new_ticket();
    phone_tickets_[relay_ticket] = id;
    return {200, dump_json(Json::object({{"relay_ticket", relay_ticket}, {"phone_token", token}}))};
  }

  Device* caller = device_by_token(request.authorization);
  // Gives an enrolled phone a new ticket for its token. A phone removed from the device list no
  // longer matches and is told it was revoked.
  if (request.path == "/v1/relay/phone/session" && request.method == "POST") {
    if (caller == nullptr || caller->kind != "phone")
      return refused(401, "phone_revoked", "This phone was revoked.");
    const std::string relay_ticket = new_ticket();
    phone_tickets_[relay_ticket] = caller->id;
    return {200, dump_json(Json::object({{"relay_ticket", relay_ticket}}))};
  }
  if (caller == nullptr || caller->kind != "desktop") {
    return refused(401, "unauthorized", "Your Mossvane Cloud session has ended.");
  }
  // Confirms the session without issuing a new token, so the desktop goes on using the one it has.
  if (request.method == "POST" && request.path == "/v1/session/refresh") {
    return {200, dump_json(Json::object({{"account", account}}))};
  }
  if (request.method == "POST" && request.path == "/v1/session/revoke") {
    std::erase_if(devices_, [&](const Device& d) { return d.id == caller->id; });
    return {204, ""};
  }
  if (request.method == "GET" && request.path == "/v1/account/devices") {
    Json list = Json::array();
    // Times are seconds since the epoch. "lastSeenAt" repeats the creation time, and expiry lies
    // 30 * 24 * 3600 = 2592000 seconds after it.
    for (const auto& device : devices_) {
      list.push_back(Json::object({{"id", device.id},
                                   {"kind", device.kind},
                                   {"label", device.label},
                                   {"createdAt", device.created},
                                   {"lastSeenAt", device.created},
                                   {"expiresAt", device.created + 30 * 24 * 3600},
                                   {"current", device.id == caller->id}}));
    }
    return {200, dump_json(Json::object({{"devices", list}}))};
  }
  constexpr std::string_view kDevicePath = "/v1/account/devices/";
  // The rest of the path is the id, as in "/v1/account/devices/phone:2". Only the device entry
  // goes; tickets already issued and open websockets stay.
  if (request.method == "POST" && request.path.starts_with(kDevicePath)) {
    const std::string id = request.path.substr(kDevicePath.size());
    const auto removed = std::erase_if(devices_, [&](const Device& d) { return d.id == id; });
    if (removed == 0) return refused(404, "not_found", "No such device.");
    return {204, ""};
  }
  // Makes two tickets: one the desktop connects with, and one inside the phone link that is good
  // for enrolment only. The link also carries the API's origin, percent-encoded so its colons and
  // slashes survive in the query.
  if (request.method == "POST" && request.path == "/v1/relay/session") {
    const std::string desktop_ticket = new_ticket();
    desktop_tickets_.insert(desktop_ticket);
    const std::string enrol_ticket = new_ticket();
    enrol_tickets_[enrol_ticket] = desktop_ticket;
    const std::string phone_url = relay_origin + "/phone/?relay_ticket=" + enrol_ticket +
                                  "&cloud_api=" + form_urlencode_component(origin_text("localhost"));
    return {200, dump_json(Json::object({{"relay_origin", relay_origin},
                                         {"desktop_ticket", desktop_ticket},
                                         {"phone_url", phone_url},
                                         {"expires_in", 300}}))};
  }
  if (request.method == "POST" && request.path == "/v1/relay/desktop/ticket") {
    const std::string desktop_ticket = new_ticket();
    desktop_tickets_.insert(desktop_ticket);
    return {200,
            dump_json(Json::object(
                {{"relay_origin", relay_origin}, {"desktop_ticket", desktop_ticket}, {"expires_in", 300}}))};
  }
  return refused(404, "not_found", "Not found.");
}

// Reports the phone that joined last: after a and b join it is b, and when b leaves it is a again.
// With no phone the id is null.
Json FakeCloud::Impl::presence_locked() const {
  return Json::object(
      {{"type", "mossvane.relay.presence"},
       {"phone_connected", !managed_phones_.empty()},
       {"phone_device_id", managed_phones_.empty() ? Json(nullptr) : Json(managed_phones_.back())}});
}

void FakeCloud::Impl::broadcast_presence() {
  std::string frame;
  {
    std::lock_guard lock(mu_);
    frame = dump_json(presence_locked());
  }
  // The peer list needs no lock, since this runs on the loop thread, but the phone list read above
  // does.
  for (auto& weak : peers_) {
    auto peer = weak.lock();
    if (peer && peer->desktop && peer->room == kManagedRoom) peer->send(frame);
  }
}

void FakeCloud::Impl::text_from(const Peer& from, std::string text) {
  bool reached_phone = false;
  for (auto& weak : peers_) {
    auto peer = weak.lock();
    // Skips the sender's own side, and with it the sender, so desktops do not hear each other and
    // neither do phones.
    if (!peer || peer->desktop == from.desktop || peer->room != from.room) continue;
    peer->send(text);
    reached_phone = reached_phone || from.desktop;
  }
  std::lock_guard lock(mu_);
  if (from.desktop) {
    desktop_texts_.push_back(text);
    if (reached_phone) phone_texts_.push_back(std::move(text));
  }
  // Reached for phone texts as well, although those are not recorded.
  cv_.notify_all();
}

void FakeCloud::Impl::add_peer(const std::shared_ptr<Peer>& peer) {
  std::erase_if(peers_, [](const std::weak_ptr<Peer>& weak) { return weak.expired(); });
  peers_.push_back(peer);
  if (peer->desktop) {
    std::lock_guard lock(mu_);
    ++desktop_connections_;
    cv_.notify_all();
  }
  // Presence exists only in the managed room; rooms opened with a key get no such frames.
  if (peer->room != kManagedRoom) return;
  if (peer->desktop) {
    std::string frame;
    {
      std::lock_guard lock(mu_);
      frame = dump_json(presence_locked());
    }
    // A new desktop alone is told who is already there. When a phone joins, all managed desktops
    // are told instead.
    peer->send(frame);
    return;
  }
  {
    std::lock_guard lock(mu_);
    managed_phones_.push_back(peer->device_id);
  }
  broadcast_presence();
}

void FakeCloud::Impl::remove_peer(const Peer& peer) {
  std::erase_if(peers_, [&](const std::weak_ptr<Peer>& weak) {
    auto p = weak.lock();
    return !p || p.get() == &peer;
  });
  // A desktop leaving changes nothing that presence reports, so no frame is sent.
  if (peer.desktop || peer.room != kManagedRoom) return;
  {
    std::lock_guard lock(mu_);
    // Removes one entry, the oldest, so a phone connected twice still counts as present when one
    // of its connections ends.
    auto it = std::find(managed_phones_.begin(), managed_phones_.end(), peer.device_id);
    if (it != managed_phones_.end()) managed_phones_.erase(it);
  }
  broadcast_presence();
}

FakeCloud::FakeCloud(FakeCloudOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FakeCloud::~FakeCloud() = default;

std::uint16_t FakeCloud::port() const { return impl_->port_; }
std::string FakeCloud::origin() const { return impl_->origin_text("127.0.0.1"); }
std::string FakeCloud::localhost_origin() const { return impl_->origin_text("localhost"); }
const std::string& FakeCloud::ca_pem() const { return impl_->ca_pem_; }

void FakeCloud::approve_sign_ins() {
  std::lock_guard lock(impl_->mu_);
  // Approves the sign-ins waiting now; one started later needs another call.
  for (auto& [code, pending] : impl_->device_codes_) pending.approved = true;
}

void FakeCloud::script(std::string path, FakeCloudReply reply) {
  std::lock_guard lock(impl_->mu_);
  impl_->scripts_[std::move(path)].push_back(std::move(reply));
}

std::vector<FakeCloudRequest> FakeCloud::requests() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->requests_;
}

std::vector<FakeCloudRequest> FakeCloud::requests_to(std::string_view path) const {
  std::vector<FakeCloudRequest> out;
  // Works on the copy requests() returns, so moving entries out leaves the record intact.
  for (auto& request : requests()) {
    if (request.path == path) out.push_back(std::move(request));
  }
  return out;
}

std::string FakeCloud::refresh_token() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->last_refresh_token_;
}

std::vector<std::string> FakeCloud::device_ids() const {
  std::lock_guard lock(impl_->mu_);
  std::vector<std::string> out;
  for (const auto& device : impl_->devices_) out.push_back(device.id);
  return out;
}

std::string FakeCloud::mint_desktop_ticket(std::string ticket) {
  std::lock_guard lock(impl_->mu_);
  // An empty argument gets a random ticket; any other text is accepted exactly as given, so a test
  // can choose it.
  if (ticket.empty()) ticket = impl_->new_ticket();
  impl_->desktop_tickets_.insert(ticket);
  return ticket;
}

// An empty origin switches the pass-through off, and an empty marker sends managed requests to the
// plain origin.
void FakeCloud::serve_desktop_pages(std::string desktop_origin, std::string managed_host_marker) {
  std::lock_guard lock(impl_->mu_);
  impl_->pages_origin_ = std::move(desktop_origin);
  impl_->pages_marker_ = std::move(managed_host_marker);
}

// Affects new connections only. Those already being served continue, and those held stay held
// after silence is switched off.
void FakeCloud::set_silent(bool silent) {
  std::lock_guard lock(impl_->mu_);
  impl_->silent_ = silent;
}

std::vector<std::string> FakeCloud::desktop_texts() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->desktop_texts_;
}

std::vector<std::string> FakeCloud::phone_texts() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->phone_texts_;
}

bool FakeCloud::wait_for_desktop_texts(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu_);
  // The count is the total since the fake was made, not new arrivals, so it returns at once if
  // already reached and gives false on timeout.
  return impl_->cv_.wait_for(lock, timeout, [&] { return impl_->desktop_texts_.size() >= count; });
}

std::size_t FakeCloud::desktop_pings() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->desktop_pings_;
}

bool FakeCloud::wait_for_desktop_pings(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu_);
  return impl_->cv_.wait_for(lock, timeout, [&] { return impl_->desktop_pings_ >= count; });
}

std::size_t FakeCloud::desktop_connections() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->desktop_connections_;
}

bool FakeCloud::wait_for_desktop_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu_);
  return impl_->cv_.wait_for(lock, timeout, [&] { return impl_->desktop_connections_ >= count; });
}

// Reaches desktops in every room and returns once the text is queued, which may be before it has
// been sent.
void FakeCloud::send_to_desktops(std::string text) {
  impl_->on_loop([&] {
    for (auto& weak : impl_->peers_) {
      auto peer = weak.lock();
      if (peer && peer->desktop) peer->send(text);
    }
  });
}

void FakeCloud::close_desktops(std::optional<std::uint16_t> code, std::string reason) {
  impl_->on_loop([&] {
    for (auto& weak : impl_->peers_) {
      auto peer = weak.lock();
      if (peer && peer->desktop) peer->close_with(code, reason);
    }
  });
}

void FakeCloud::drop_desktops() {
  impl_->on_loop([&] {
    // Iterates over a copy, because drop() removes the peer from the list and would invalidate the
    // loop's iterator.
    auto peers = impl_->peers_;
    for (auto& weak : peers) {
      auto peer = weak.lock();
      if (peer && peer->desktop) peer->drop();
    }
  });
}

// Only makes the phone appear in presence. No websocket is opened, so desktop texts do not count
// as having reached it.
void FakeCloud::join_phone(std::string device_id) {
  impl_->on_loop([&] {
    {
      std::lock_guard lock(impl_->mu_);
      impl_->managed_phones_.push_back(device_id);
    }
    impl_->broadcast_presence();
  });
}

void FakeCloud::leave_phone(const std::string& device_id) {
  impl_->on_loop([&] {
    {
      std::lock_guard lock(impl_->mu_);
      auto& phones = impl_->managed_phones_;
      // An unknown id leaves the list alone, yet the presence frame still goes out.
      if (auto it = std::find(phones.begin(), phones.end(), device_id); it != phones.end()) phones.erase(it);
    }
    impl_->broadcast_presence();
  });
}

}  // namespace mossvane::testing
