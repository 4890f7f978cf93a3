#include "loopback_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "test_tls.hpp"

namespace mossvane::testing {

namespace {

// Ends the whole test process. It reads errno, so it must be called straight after the failed
// system call, with nothing between that could change the value.
[[noreturn]] void server_died(const char* what) {
  std::fprintf(stderr, "loopback server: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// One accepted socket and its TLS state. The server's list keeps it until `stop()` has joined the
// workers, even when `serve` returned long before, so the descriptor that `stop()` shuts down is
// still this connection's and not a reused number.
struct LoopbackHttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  // Set by `stop()` from another thread, hence atomic; the read, write and sleep loops check it
  // between steps.
  std::atomic<bool> closed{false};

  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Waits for input in short slices so `stop()` is noticed. Returns bytes
  // read, 0 at end of stream, -1 on error or stop.
  long read_some(char* buf, std::size_t n, const std::atomic<bool>& stopping) {
    while (true) {
      if (stopping.load() || closed.load()) return -1;
      // Bytes OpenSSL has already decrypted no longer show on the socket. Without this check poll
      // could wait for input that is already here.
      if (ssl != nullptr && SSL_pending(ssl) > 0) break;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r < 0 && errno != EINTR) return -1;
      if (r > 0) break;
    }
    if (ssl != nullptr) {
      const int r = SSL_read(ssl, buf, static_cast<int>(n));
      if (r > 0) return r;
      const int err = SSL_get_error(ssl, r);
      // Zero return means the peer closed the TLS session properly; a connection cut without that
      // notice counts as an error, -1.
      return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    const ssize_t r = ::recv(fd, buf, n, 0);
    return r < 0 ? -1 : static_cast<long>(r);
  }

  // Sends everything or returns false. A send may take just part of the bytes, so the view is
  // advanced by what was written and the rest tried again.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      if (closed.load()) return false;
      long w;
      if (ssl != nullptr) {
        w = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
      } else {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return; otherwise
        // SIGPIPE would end the test process.
        w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      }
      if (w <= 0) {
        if (ssl == nullptr && w < 0 && errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
};

// Decodes one name or value: "a%2Bb+c" gives "a+b c", as 2 * 16 + 11 is 43, the code of '+'. A '%'
// without two hex digits after it is kept as it stands, so "100%" comes back unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits first and decodes afterwards, so an encoded "%26" or "%3D" stays inside its value.
// "a=1&&b&c=x=y" gives a="1", b="" and c="x=y": empty pieces are skipped, a piece without '=' gets
// an empty value, and the first '=' alone divides. Order and duplicates are kept.
FormFields parse_form(std::string_view text) {
  FormFields out;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(form_decode(piece), "");
      } else {
        out.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

FormFields RecordedRequest::form() const { return parse_form(body); }

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string content_type) {
  ScriptedResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.chunks.push_back({std::chrono::milliseconds(0), std::move(body)});
  return r;
}

ScriptedResponse ScriptedResponse::json(int status, const Json& body) {
  return text(status, dump_json(body), "application/json");
}

ScriptedResponse ScriptedResponse::redirect(int status, std::string location) {
  ScriptedResponse r = text(status, "moved");
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

ScriptedResponse ScriptedResponse::hang_before_head() {
  ScriptedResponse r;
  r.no_head = true;
  return r;
}

// Each event becomes its own HTTP chunk, written separately, with `delay` before each one, the
// first included. The events are sent as given, so they must carry their own blank line at the
// end.
ScriptedResponse ScriptedResponse::sse(std::vector<std::string> events, std::chrono::milliseconds delay) {
  ScriptedResponse r;
  r.status = 200;
  r.headers.push_back({"Content-Type", "text/event-stream"});
  r.headers.push_back({"Cache-Control", "no-cache"});
  r.framing = BodyFraming::kChunked;
  for (auto& e : events) r.chunks.push_back({delay, std::move(e)});
  return r;
}

// Tells whether a server could listen on `port` at this moment. Nothing is reserved: the probe
// socket is closed again, and another process may take the port before the caller does.
bool loopback_port_free(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The same option the server sets for a fixed port, so both agree on a port in TIME_WAIT. Since
  // the option can let two sockets bind one port while neither listens, the probe has to get
  // through listen as well.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Options options) : options_(options) {
  if (options_.tls) {
    TestTls tls = make_test_tls({"localhost"});
    ssl_ctx_ = tls.ssl_ctx;
    ca_pem_ = std::move(tls.ca_pem);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) server_died("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(options_.port);
  if (options_.port != 0) {
    // A fixed port is reused across test runs; one in TIME_WAIT is free.
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) server_died("bind");
  if (::listen(listen_fd_, 64) != 0) server_died("listen");
  // With port 0 the kernel chooses a free port at bind, so the real number has to be read back for
  // `base_url()`.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening socket and the TLS context. Clients may
  // connect as soon as the constructor returns; until the thread runs, the backlog holds them.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
  // Freed after `stop()`, when no worker is left that could still create a session from the
  // context.
  if (ssl_ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string LoopbackHttpServer::base_url() const {
  return fmt::format("{}://127.0.0.1:{}", options_.tls ? "https" : "http", port_);
}

std::string LoopbackHttpServer::url(std::string_view path) const { return base_url() + std::string(path); }

// Setting the same method and path again replaces the handler. The path is matched without its
// query: "/a" also answers "/a?x=1".
void LoopbackHttpServer::route(std::string method, std::string path, RequestHandler handler) {
  std::lock_guard lock(mu_);
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackHttpServer::route(std::string method, std::string path, ScriptedResponse response) {
  // The reply is copied for each request, so a route answers any number of times, while a queued
  // reply is used up by one.
  route(std::move(method), std::move(path), [response](const RecordedRequest&) { return response; });
}

void LoopbackHttpServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(response));
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

std::vector<RecordedRequest> LoopbackHttpServer::requests_to(std::string_view path) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

// Requests that arrived before the call count too. A request counts once it has been read in full,
// before its reply is chosen, so this can return true while the client is still waiting for an
// answer. False means the timeout passed first.
bool LoopbackHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackHttpServer::stop() {
  // The exchange lets one call do the teardown; a later one, such as the destructor's after an
  // explicit `stop()`, finds the flag set and leaves.
  if (stopping_.exchange(true)) {
    if (accept_thread_.joinable()) accept_thread_.join();
    return;
  }
  // The accept thread goes first: once it has ended, no connection or worker can be added behind
  // the lists taken below.
  if (accept_thread_.joinable()) accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    for (auto& c : connections_) {
      // The flag stops loops that are between steps, and the shutdown wakes a worker blocked
      // inside a socket or OpenSSL call.
      c->closed = true;
      ::shutdown(c->fd, SHUT_RDWR);
    }
    threads.swap(threads_);
  }
  // Joined without the mutex, since a worker may still need it to record its request or pick a
  // reply.
  for (auto& t : threads) t.join();
  {
    std::lock_guard lock(mu_);
    connections_.clear();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
}

void LoopbackHttpServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, 50);
    // A timeout or an interrupted poll leads back to the loop condition, so a stop is noticed
    // within about 50 ms.
    if (r <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto conn = std::make_shared<Connection>();
    conn->fd = fd;
    // Held while both lists grow, so a connection and its worker appear together.
    std::lock_guard lock(mu_);
    if (stopping_.load()) break;  // conn closes its fd
    connections_.push_back(conn);
    threads_.emplace_back([this, conn] { serve(conn); });
  }
}

bool LoopbackHttpServer::sleep_unless_stopped(std::chrono::milliseconds delay, Connection& conn) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_.load() || conn.closed.load()) return false;
    // At most 10 ms at a time. The extra millisecond makes up for the cast rounding down: with 0.4
    // ms left it would give 0, and the loop would spin until the deadline.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(10),
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
            std::chrono::milliseconds(1)));
  }
  return !stopping_.load();
}

// A matching route wins over the queue, and leaves it untouched; the queue answers requests
// without a route, oldest entry first.
ScriptedResponse LoopbackHttpServer::pick_response(const RecordedRequest& request) {
  RequestHandler handler;
  {
    std::lock_guard lock(mu_);
    auto it = routes_.find({request.method, request.path});
    if (it != routes_.end()) {
      handler = it->second;
    } else if (!queue_.empty()) {
      ScriptedResponse r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
  }
  // Called after the lock is released, so a handler may itself use the server, for example
  // `requests()`, which takes the same mutex. The current request is already recorded then.
  if (handler) return handler(request);
  return ScriptedResponse::text(404, "no scripted response for " + request.method + " " + request.path);
}

// Runs on the connection's own thread, for one request. A request that breaks off or has no valid
// request line is dropped without a record or a reply.
void LoopbackHttpServer::serve(std::shared_ptr<Connection> conn) {
  Connection& c = *conn;
  if (ssl_ctx_ != nullptr) {
    c.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(c.ssl, c.fd);
    // The handshake does not go through `read_some`, so a silent client holds it here until
    // `stop()` shuts the socket down.
    if (SSL_accept(c.ssl) != 1) return;
  }
  // Request head.
  std::string data;
  char buf[8192];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long n = c.read_some(buf, sizeof buf, stopping_);
    // Gives up on a head that has passed 1 MiB without its blank line.
    if (n <= 0 || data.size() > (1u << 20)) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  RecordedRequest req;
  std::string_view head(data.data(), head_end);
  const auto first_eol = head.find("\r\n");
  const std::string_view request_line = head.substr(0, first_eol);
  // "POST /a?x=1 HTTP/1.1" gives method "POST", target "/a?x=1", path "/a" and query "x=1".
  // Without a '?' the path is the whole target and the query is empty.
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return;
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  std::string_view rest =
      first_eol == std::string_view::npos ? std::string_view() : head.substr(first_eol + 2);
  while (!rest.empty()) {
    const auto eol = rest.find("\r\n");
    const std::string_view line = rest.substr(0, eol);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      req.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    // `head` stops before the blank line, so the last header has no line end of its own and
    // finishes the loop here.
    if (eol == std::string_view::npos) break;
    rest.remove_prefix(eol + 2);
  }
  // Request body.
  std::string body = data.substr(head_end + 4);
  if (auto te = req.header("Transfer-Encoding"); te && lower(*te).find("chunked") != std::string::npos) {
    // Each round takes a hex size line, that many bytes and a line end. For
    // "5\r\nhello\r\n0\r\n\r\n" the first line end is at 1, so 1 + 2 + 5 + 2 = 10 bytes are
    // needed, "hello" is taken from 3 and `pos` becomes 10; the next size, 0, ends the body once
    // 15 bytes are in.
    std::string decoded;
    std::size_t pos = 0;
    while (true) {
      std::size_t eol;
      while ((eol = body.find("\r\n", pos)) == std::string::npos) {
        const long n = c.read_some(buf, sizeof buf, stopping_);
        if (n <= 0) return;
        body.append(buf, static_cast<std::size_t>(n));
      }
      const std::size_t size = std::strtoul(body.substr(pos, eol - pos).c_str(), nullptr, 16);
      while (body.size() < eol + 2 + size + 2) {
        const long n = c.read_some(buf, sizeof buf, stopping_);
        if (n <= 0) return;
        body.append(buf, static_cast<std::size_t>(n));
      }
      if (size == 0) break;
      decoded += body.substr(eol + 2, size);
      pos = eol + 2 + size + 2;
    }
    req.body = std::move(decoded);
  } else {
    // No Content-Length counts as 0, an empty body. Bytes read past the announced length are cut
    // off by the resize below.
    const std::size_t length = std::strtoul(req.header("Content-Length").value_or("0").c_str(), nullptr, 10);
    while (body.size() < length) {
      const long n = c.read_some(buf, sizeof buf, stopping_);
      if (n <= 0) return;
      body.append(buf, static_cast<std::size_t>(n));
    }
    body.resize(length);
    req.body = std::move(body);
  }
  {
    std::lock_guard lock(mu_);
    // Recorded before the reply is picked, so a test can wait for the request even when the reply
    // is delayed or hangs.
    requests_.push_back(req);
  }
  cv_.notify_all();

  const ScriptedResponse resp = pick_response(req);
  auto hang = [&] {
    // Until the client goes away or the server stops.
    while (true) {
      const long n = c.read_some(buf, sizeof buf, stopping_);
      if (n <= 0) return;
    }
  };
  if (resp.no_head) return hang();
  if (resp.head_delay.count() > 0 && !sleep_unless_stopped(resp.head_delay, c)) return;

  std::size_t total = 0;
  for (const auto& ch : resp.chunks) total += ch.bytes.size();
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", resp.status, reason_phrase(resp.status));
  bool has_connection = false;
  for (const auto& h : resp.headers) {
    if (lower(h.name) == "connection") has_connection = true;
    out += h.name + ": " + h.value + "\r\n";
  }
  if (resp.framing == BodyFraming::kContentLength) {
    // For a reply that is to break off, 64 bytes more are announced than will be sent: a 10-byte
    // body says 74, so the client can tell that it was cut short.
    const std::size_t announced = resp.end == ScriptedEnd::kClose ? total + 64 : total;
    out += fmt::format("Content-Length: {}\r\n", announced);
  } else if (resp.framing == BodyFraming::kChunked) {
    out += "Transfer-Encoding: chunked\r\n";
  }
  // A script may set its own Connection header, and then no second one is added. The connection
  // serves one request either way.
  if (!has_connection) out += "Connection: close\r\n";
  out += "\r\n";
  if (!c.write_all(out)) return;

  for (const auto& ch : resp.chunks) {
    if (ch.delay.count() > 0 && !sleep_unless_stopped(ch.delay, c)) return;
    // An empty chunk still serves as a pause, but is not sent: in chunked framing a chunk of size
    // 0 would end the body.
    if (ch.bytes.empty()) continue;
    // The chunk size is written in hex: 26 bytes go out as "1a", a line end, the bytes and another
    // line end.
    std::string piece = resp.framing == BodyFraming::kChunked
                            ? fmt::format("{:x}\r\n{}\r\n", ch.bytes.size(), ch.bytes)
                            : ch.bytes;
    if (!c.write_all(piece)) return;
  }
  switch (resp.end) {
    case ScriptedEnd::kComplete:
      if (resp.framing == BodyFraming::kChunked) c.write_all("0\r\n\r\n");
      // Must come before the write side is shut down, since OpenSSL still has to send its closing
      // notice through the socket.
      if (c.ssl != nullptr) SSL_shutdown(c.ssl);
      ::shutdown(c.fd, SHUT_WR);
      // Let the client read everything before the socket goes away.
      hang();
      return;
    // Keeps the connection open after the last scripted chunk. A chunked body lacks its final zero
    // chunk, so the client goes on waiting for more.
    case ScriptedEnd::kHang:
      hang();
      return;
    // Cuts both directions with neither a final chunk nor a TLS closing notice, so the client sees
    // the connection break in the middle of a reply.
    case ScriptedEnd::kClose:
      ::shutdown(c.fd, SHUT_RDWR);
      return;
  }
}

}  // namespace mossvane::testing
