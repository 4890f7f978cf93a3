// JSON-RPC 2.0 over a byte stream with "Content-Length" framing (each
// message is "Content-Length: N\r\n\r\n" followed by N bytes of JSON), as
// the Copilot command-line agent speaks it over its standard input and
// output.
//
// `FrameDecoder` cuts a byte stream into message bodies and reports every
// framing fault (a header block over 8 KiB, no or a malformed
// "Content-Length", a body over the size cap). `JsonRpcConnection` runs one
// reader thread over a descriptor pair: responses go to the request that
// waits for them, notifications and the peer's own requests go to one
// queue in the order they arrived. The first fault (framing, bad JSON, end
// of stream, a failed write) closes the connection for good: every waiting
// request fails with the fault's text and the queue reports "closed" once
// it is empty, so nothing waits on a dead peer.
//
// Threads: every member may be called from any thread; writes are
// serialised. Waits are bounded and poll a cancel flag when given one.
// Failures: `Result` values whose text says what went wrong; nothing
// throws.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr std::size_t kJsonRpcMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kJsonRpcDefaultMaxBodyBytes = std::size_t{64} << 20;

// "Content-Length: N\r\n\r\n" + body.
std::string encode_jsonrpc_frame(std::string_view body);

// Cuts bytes into message bodies. After the first fault it stays failed.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t max_body_bytes = kJsonRpcDefaultMaxBodyBytes)
      : max_body_(max_body_bytes) {}

  // Adds bytes and moves every complete body into `out`. An error names the
  // fault; bodies completed before it are still in `out`.
  Status feed(std::string_view bytes, std::vector<std::string>& out);
  // True while part of a message (header or body) has been read.
  bool mid_message() const { return !buffer_.empty() || body_length_.has_value(); }

 private:
  std::size_t max_body_;
  std::string buffer_;
  std::optional<std::size_t> body_length_;
  std::optional<Error> failed_;
};

// A message the peer sent us that is not a response: a notification (no
// id) or a request (with an id, to be answered with `respond`).
struct JsonRpcIncoming {
  std::string method;
  Json params;  // null when absent
  std::optional<Json> id;
  bool is_request() const { return id.has_value(); }
};

enum class IncomingStatus { Message, Empty, Closed };

struct IncomingPoll {
  IncomingStatus status = IncomingStatus::Empty;
  JsonRpcIncoming message;
};

struct JsonRpcOptions {
  std::size_t max_body_bytes = kJsonRpcDefaultMaxBodyBytes;
  // How long one write may wait for the peer to take bytes.
  std::chrono::milliseconds write_timeout{30'000};
  // How often the reader looks at its stop flag.
  std::chrono::milliseconds reader_tick{50};
};

class JsonRpcConnection {
 public:
  // Reads `read_fd` and writes `write_fd` (both stay owned by the caller and
  // must outlive the connection; `write_fd` is made non-blocking). The
  // reader thread starts at once.
  JsonRpcConnection(int read_fd, int write_fd, JsonRpcOptions options = {});
  ~JsonRpcConnection();
  JsonRpcConnection(const JsonRpcConnection&) = delete;
  JsonRpcConnection& operator=(const JsonRpcConnection&) = delete;

  // Sends a request and returns its id; the answer is collected with
  // `take_response` or `wait_response`.
  Result<std::uint64_t> start_request(std::string_view method, Json params);
  // The answer of a request once it arrived (its "result", or an error with
  // the peer's message); none while it is outstanding. Taken once.
  std::optional<Result<Json>> take_response(std::uint64_t id);
  // Waits for the answer up to `timeout`, looking at `cancel` every tick;
  // errors on time-out, cancellation and a closed connection.
  Result<Json> wait_response(std::uint64_t id, std::chrono::milliseconds timeout,
                             const std::atomic<bool>* cancel = nullptr);
  // `start_request` then `wait_response`.
  Result<Json> call(std::string_view method, Json params, std::chrono::milliseconds timeout,
                    const std::atomic<bool>* cancel = nullptr);
  // Forgets an outstanding request (its answer is dropped when it comes).
  void abandon(std::uint64_t id);

  Status respond(const Json& id, Json result);
  Status respond_error(const Json& id, int code, std::string_view message);

  // The next queued message; waits up to `wait` for one. `Closed` only once
  // the queue is empty and the connection has ended.
  IncomingPoll next_incoming(std::chrono::milliseconds wait);
  // Waits up to `wait` until something arrives (a message, an answer) or the
  // connection ends; returns at once when something is already waiting.
  void wait_for_activity(std::chrono::milliseconds wait);

  // Why the connection ended; none while it is open.
  std::optional<std::string> failure() const;
  bool closed() const { return failure().has_value(); }
  // The peer closed its output (rather than the stream going bad).
  bool peer_closed() const { return peer_closed_.load(); }

  // Ends the connection (no more reads or writes) and joins the reader.
  void shutdown();

 private:
  void reader_loop();
  void fail(std::string text);
  void dispatch(std::string_view body);
  Status write_message(const Json& message);

  int read_fd_;
  int write_fd_;
  JsonRpcOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<JsonRpcIncoming> incoming_;
  struct Pending {
    std::string method;
    std::optional<Result<Json>> answer;  // none until answered
  };
  std::map<std::uint64_t, Pending> pending_;
  std::optional<std::string> failure_;
  std::uint64_t next_id_ = 1;

  std::mutex write_mutex_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> peer_closed_{false};
  std::thread reader_;
};

}  // namespace mossvane
