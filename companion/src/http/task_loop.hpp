// The server's loop as the relay links see it: work posted from any thread,
// one-off timers, and outgoing websocket connections ("ws" plain, "wss" over
// TLS with the system's certificate roots or a given authority, the host
// name sent by SNI and checked against the certificate). Nothing outside
// companion_http sees the HTTP library.
//
// Threads: `post` from any thread; everything else, and every callback, on
// the server's thread. Once the loop stopped nothing runs any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane::companion {

// How an outgoing websocket ended, when the other side or the network
// ended it (closing it ourselves reports nothing).
struct ClientSocketEnd {
  enum class Kind : std::uint8_t {
    CloseFrame,  // the peer sent a Close frame; `close_code` when it had one
    PeerClosed,  // the stream ended without a Close frame
    ReadError,   // `error` says why
    SendFailed,  // a queued text (with its `tag`) or ping failed; `error` says why
  };
  Kind kind = Kind::PeerClosed;
  std::optional<std::uint16_t> close_code;
  std::string close_reason;
  std::string error;
  bool ping = false;
  std::uint32_t tag = 0;
};

class ClientSocket {
 public:
  virtual ~ClientSocket() = default;

  // Called for each text frame from the peer (binary frames are dropped,
  // pings answered), and once when the link ends. Set them before the first
  // return to the loop.
  std::function<void(std::string_view)> on_text;
  std::function<void(const ClientSocketEnd&)> on_end;

  // Queued and sent one at a time in order; `tag` comes back in the end
  // report when this text's send fails.
  virtual void send_text(std::string text, std::uint32_t tag = 0) = 0;
  virtual void send_ping() = 0;
  // Drops the connection; `on_end` is not called.
  virtual void close() = 0;
  virtual bool ended() const = 0;
};

struct ClientDial {
  bool tls = false;
  std::string host;  // as written in the URL (IPv6 literals in brackets)
  std::uint16_t port = 0;
  std::string target;  // path and query
  // The attempt (resolve, connect, TLS, handshake) fails as timed out after
  // this long; none: only the system's own limits.
  std::optional<std::chrono::milliseconds> limit;
  // PEM authorities trusted instead of the system's roots (tests).
  std::string ca_pem;
};

struct ClientDialResult {
  std::shared_ptr<ClientSocket> socket;  // null on failure
  bool timed_out = false;
  std::string error;  // the failure as the network or TLS layer reports it
};

// A pending timer or dial: after `cancel` its callback never runs. A timer
// is also cancelled when its last reference goes.
class LoopTask {
 public:
  virtual ~LoopTask() = default;
  virtual void cancel() = 0;
};

class TaskLoop {
 public:
  virtual ~TaskLoop() = default;
  virtual void post(std::function<void()> work) = 0;
  virtual std::shared_ptr<LoopTask> after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  virtual std::shared_ptr<LoopTask> dial(ClientDial dial, std::function<void(ClientDialResult)> done) = 0;
};

}  // namespace mossvane::companion
