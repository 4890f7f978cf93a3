// The phone companion's HTTP and websocket listener: one single-threaded
// loop on 127.0.0.1 serving a `Router`. Requests reach the routes as plain
// records; an accepted upgrade hands the socket to its session as a
// `SocketLink`. Nothing outside this file sees the HTTP library.
//
// Limits: a request must arrive within `header_timeout`; a body over
// `max_body` is answered 413; a websocket message over `max_message` ends
// its link; after a last answer, what the client still sends is dropped
// until `drain_limit` has passed since the answer, however it trickles.
//
// Admission: a connection whose request carries a paired device's token
// (`authenticated`) is always served and counts against no cap. Until then
// a connection is unauthenticated: at most `max_unauthenticated_per_peer`
// per peer address and `max_connections` in all are open, and a new one
// beyond either cap closes the oldest unauthenticated connection (of the
// same peer, or of the peer with the most), so a flood of idle sockets can
// never keep a paired phone out.
//
// Host: only a loopback name (with no port or the listener's own) or a
// Tailscale name ("*.ts.net", which Tailscale Serve forwards) is answered;
// any other Host gets 403, as a page reaching the port by DNS rebinding
// would send.
//
// Threads: `open_phone_listener` and `run` on the server's thread; `stop`
// from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/router.hpp"
#include "http/task_loop.hpp"
#include "remote/client_frame.hpp"

namespace mossvane::companion {

struct ListenerOptions {
  std::uint16_t base_port = 7730;
  // Attempts on the base port, each failure followed by `retry_wait`.
  int base_attempts = 15;
  std::chrono::milliseconds retry_wait{150};
  // Then each following port once, up to this one.
  std::uint16_t last_port = 7749;
  // Empty: really sleep.
  std::function<void(std::chrono::milliseconds)> sleeper;
  std::size_t max_connections = 256;
  std::size_t max_unauthenticated_per_peer = 16;
  // Whether a request carries a paired device's token; null: none does.
  std::function<bool(const PhoneRequest&)> authenticated;
  std::chrono::milliseconds header_timeout{30'000};
  std::chrono::milliseconds drain_limit{5'000};
  std::size_t max_body = (std::size_t{2} << 20) + 1;
  // The frame reader's own limit: a larger text would be refused anyway.
  std::size_t max_message = kClientFrameLimits.max_bytes;
};

// Whether a Host header value names this listener on `port` (see above).
bool phone_host_allowed(std::string_view host, std::uint16_t port);

class PhoneListener {
 public:
  virtual ~PhoneListener() = default;
  virtual std::uint16_t port() const = 0;
  // Serves until `stop`; open connections and sessions are dropped when it
  // returns.
  virtual void run() = 0;
  virtual void stop() = 0;
  // The server's loop, for tasks that run beside the routes (the relay
  // links). Its timers and dials are for the server's thread while the
  // listener lives; posts from other threads are dropped once it is gone.
  virtual std::shared_ptr<TaskLoop> task_loop() = 0;
};

// Listens by the port rules of `options`; none when no port opened.
std::unique_ptr<PhoneListener> open_phone_listener(std::shared_ptr<const Router> router,
                                                   const ListenerOptions& options);

}  // namespace mossvane::companion
