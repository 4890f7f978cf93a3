// A small HTTPS server on 127.0.0.1 for tests of clients that must verify a
// real certificate chain: a test certificate authority and a server
// certificate for chosen host names are made in memory when the server
// starts (`ca_pem` is what the client trusts). Each connection carries one
// request; the handler picks the answer by path. An answer can also stream
// a long body in chunks until the client stops reading, and the server
// counts what it managed to send.
//
// Threads: one accept thread plus one per connection; every public method may
// be called from any thread. The destructor stops and joins everything.
// Failures: the constructor aborts the test program when it cannot listen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mossvane::testing {

struct TlsTestRequest {
  std::string method;
  std::string target;
  std::string host;  // the Host header
  std::string content_type;
  std::string body;  // as long as its Content-Length says
};

struct TlsTestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When above zero: instead of `body`, this many bytes of 'x' are sent in
  // 16 KiB chunks (Content-Length announced) until the client goes away.
  std::uint64_t stream_bytes = 0;
};

class TlsTestServer {
 public:
  using Handler = std::function<TlsTestResponse(const TlsTestRequest&)>;

  // The server certificate names these DNS names and 127.0.0.1.
  TlsTestServer(std::vector<std::string> dns_names, Handler handler);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& ca_pem() const { return ca_pem_; }

  std::vector<TlsTestRequest> requests() const;
  // Body bytes written to clients so far.
  std::uint64_t body_bytes_sent() const { return sent_.load(); }

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string ca_pem_;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<TlsTestRequest> requests_;
  std::vector<std::thread> threads_;
  std::vector<int> open_fds_;
};

}  // namespace mossvane::testing
