// A scripted HTTP/1.1 server on 127.0.0.1 for tests that need a real peer:
// model providers, OAuth servers, web endpoints. Each request is recorded
// (method, target, headers in order, body) and answered by a route or by the
// next queued response: status, headers, body chunks with delays before
// each, and an ending (complete, hang until the client leaves or the server
// stops, or close in the middle of the body). With `tls` it speaks HTTPS with
// a certificate for 127.0.0.1 and localhost from a test authority made in
// memory (`ca_pem` is what the client should trust).
//
// Threads: one accept thread plus one thread per connection. Every public
// method may be called from any thread; handlers run on connection threads.
// `stop()` (and the destructor) closes every connection, releases hanging
// responses and joins the threads.
//
// Failures: the constructor aborts the test program when it cannot listen
// (a test without its peer cannot run anyway).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "net/http_client.hpp"

namespace mossvane::testing {

struct RecordedRequest {
  std::string method;
  // The request target as sent: path and query.
  std::string target;
  std::string path;
  // Everything after the first "?" of the target (empty without one).
  std::string query;
  HttpHeaders headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
  // The body parsed as application/x-www-form-urlencoded, in order.
  FormFields form() const;
};

// Decodes "+" and "%XX" of a form or query component.
std::string form_decode(std::string_view text);
// Splits "a=1&b=2" into decoded pairs, in order.
FormFields parse_form(std::string_view text);

struct ScriptedChunk {
  std::chrono::milliseconds delay{0};  // waited before the bytes are sent
  std::string bytes;
};

enum class BodyFraming {
  kContentLength,  // Content-Length of all chunks (plus `extra_length`)
  kChunked,        // Transfer-Encoding: chunked
  kUntilClose,     // no length; the body ends when the connection closes
};

enum class ScriptedEnd {
  kComplete,  // finish the body and close
  kHang,      // keep the connection open, sending nothing more
  kClose,     // close without finishing the body (with kContentLength the
              // announced length is larger than what was sent)
};

struct ScriptedResponse {
  int status = 200;
  HttpHeaders headers;
  std::vector<ScriptedChunk> chunks;
  BodyFraming framing = BodyFraming::kContentLength;
  ScriptedEnd end = ScriptedEnd::kComplete;
  // Waited before the status line is sent.
  std::chrono::milliseconds head_delay{0};
  // Never send anything: the connection stays open until the client leaves
  // or the server stops.
  bool no_head = false;

  static ScriptedResponse text(int status, std::string body, std::string content_type = "text/plain");
  static ScriptedResponse json(int status, const Json& body);
  static ScriptedResponse redirect(int status, std::string location);
  static ScriptedResponse hang_before_head();
  // A text/event-stream body, one chunk per event, `delay` before each.
  static ScriptedResponse sse(std::vector<std::string> events, std::chrono::milliseconds delay = {});
};

using RequestHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

// Whether a server could listen on 127.0.0.1:`port` now.
bool loopback_port_free(std::uint16_t port);

class LoopbackHttpServer {
 public:
  struct Options {
    bool tls = false;
    // A fixed port (a program's default address); 0: one the system picks.
    // Taken ports abort like any failure to listen, so ask
    // `loopback_port_free` first.
    std::uint16_t port = 0;
  };

  LoopbackHttpServer();
  explicit LoopbackHttpServer(Options options);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS).
  std::string base_url() const;
  // base_url() + path.
  std::string url(std::string_view path) const;
  // The certificate to trust for a TLS server (empty without TLS).
  const std::string& ca_pem() const { return ca_pem_; }

  // Answers requests with this method and path (query ignored). A later
  // route for the same pair replaces the earlier one.
  void route(std::string method, std::string path, RequestHandler handler);
  // The same route answering every request with one fixed response.
  void route(std::string method, std::string path, ScriptedResponse response);
  // Answers the next request that no route takes. Without a queued response
  // such a request gets 404.
  void enqueue(ScriptedResponse response);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Requests with this path, in arrival order.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  // Blocks until at least `count` requests have arrived (fully read) or the
  // timeout passed; returns whether they arrived.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) const;

  void stop();

 private:
  struct Connection;
  void accept_loop();
  void serve(std::shared_ptr<Connection> conn);
  ScriptedResponse pick_response(const RecordedRequest& request);
  bool sleep_unless_stopped(std::chrono::milliseconds delay, Connection& conn);

  Options options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string ca_pem_;
  void* ssl_ctx_ = nullptr;  // SSL_CTX*

  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::map<std::pair<std::string, std::string>, RequestHandler> routes_;
  std::deque<ScriptedResponse> queue_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> threads_;
};

}  // namespace mossvane::testing
