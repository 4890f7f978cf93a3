/*
 * Answers one HTTPS request per connection over blocking sockets. The constructor builds the TLS
 * context, binds a loopback port and starts the accept loop, which gives each connection a thread
 * that does the handshake, reads and records the request, calls the handler and writes the answer.
 * The mutex guards the request log, the connection threads and the open descriptors; the stop flag
 * and the sent counter are atomic. Shutdown depends on its order: stop accepting, wake blocked
 * connections, join them, and only then free the listener and the context.
 */
#include "tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <openssl/ssl.h>

#include "test_tls.hpp"

namespace mossvane::testing {

namespace {

[[noreturn]] void tls_server_failed(const char* what) {
  std::fprintf(stderr, "TlsTestServer: %s failed\n", what);
  std::abort();
}

bool write_all(SSL* ssl, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // SSL_write takes an int length, so one call offers at most 1 MiB, and the offset advances by
    // what was really accepted.
    const int n = SSL_write(ssl, data.data() + off,
                            static_cast<int>(std::min<std::size_t>(data.size() - off, 1 << 20)));
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

const char* tls_reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

TlsTestServer::TlsTestServer(std::vector<std::string> dns_names, Handler handler)
    : handler_(std::move(handler)) {
  TestTls tls = make_test_tls(dns_names);
  ssl_ctx_ = tls.ssl_ctx;
  ca_pem_ = std::move(tls.ca_pem);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) tls_server_failed("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) tls_server_failed("bind");
  if (::listen(listen_fd_, 16) != 0) tls_server_failed("listen");
  // The port was left at zero for bind, so the system picked a free one; reading the address back
  // is how port_ learns it.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening descriptor and the TLS context at once.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // After this join no connection can be added, so the descriptors and threads collected below are
  // complete.
  accept_thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    // Makes blocked reads and writes return. The descriptor stays open, since its own serve()
    // closes it.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    // Taken out so that the joins run without the lock; serve() needs it to finish, and joining
    // while holding it would deadlock.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::vector<TlsTestRequest> TlsTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TlsTestServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms timeout bounds how long a set stop flag can go unnoticed.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      break;
    }
    // A small send buffer: what the server counts as sent is close to what
    // the client really received.
    const int sndbuf = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void TlsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the head, or gives up once 64 KiB have come in. The
    // last read may also bring the start of the body.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
      TlsTestRequest req;
      const auto line_end = head.find("\r\n");
      const std::string line = head.substr(0, line_end);
      const auto sp1 = line.find(' ');
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is "GET" and the target is
      // the two characters from 4, "/a".
      const auto sp2 = line.find(' ', sp1 + 1);
      req.method = line.substr(0, sp1);
      req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t pos = line_end + 2;
      std::uint64_t content_length = 0;
      while (pos < head.size()) {
        const auto end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        const std::string h = head.substr(pos, end - pos);
        const auto colon = h.find(':');
        if (colon != std::string::npos) {
          std::string name = h.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), ::tolower);
          // An empty or all-space value makes the search return npos; capping it at the header's
          // size gives an empty string where substr would otherwise throw.
          const std::string value = h.substr(std::min(h.size(), h.find_first_not_of(' ', colon + 1)));
          if (name == "host") req.host = value;
          if (name == "content-type") req.content_type = value;
          if (name == "content-length") content_length = std::strtoull(value.c_str(), nullptr, 10);
        }
        pos = end + 2;
      }
      // The body: what came with the head, then the rest it announced.
      req.body = head.substr(head.find("\r\n\r\n") + 4);
      // Stops at 64 MiB whatever length was announced, and a client that closes early leaves a
      // shorter body.
      while (req.body.size() < content_length && req.body.size() < (64u << 20)) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        req.body.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        // Recorded before the handler runs, so a client that has its answer already finds the
        // request in requests().
        requests_.push_back(req);
      }
      // Runs on the connection's own thread without the lock: the handler may call requests(), and
      // handlers of different connections may overlap.
      const TlsTestResponse resp = handler_(req);
      const std::uint64_t length = resp.stream_bytes > 0 ? resp.stream_bytes : resp.body.size();
      std::string out =
          "HTTP/1.1 " + std::to_string(resp.status) + " " + tls_reason_phrase(resp.status) + "\r\n";
      for (const auto& [n, v] : resp.headers) out += n + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
      if (write_all(ssl, out)) {
        if (resp.stream_bytes == 0) {
          // A body that fails partway adds nothing to the counter, unlike a streamed one, which is
          // counted piece by piece.
          if (write_all(ssl, resp.body)) sent_ += resp.body.size();
        } else {
          const std::string chunk(16 * 1024, 'x');
          std::uint64_t left = resp.stream_bytes;
          while (left > 0 && !stopping_) {
            // The last piece may be shorter: 40,000 bytes go out as 16,384, 16,384 and 7,232.
            const std::string piece =
                chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size())));
            if (!write_all(ssl, piece)) break;
            sent_ += piece.size();
            left -= piece.size();
          }
        }
      }
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  std::lock_guard lock(mu_);
  // Removed and closed under one lock, so the destructor cannot shut down a descriptor number that
  // the system has since reused.
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace mossvane::testing
