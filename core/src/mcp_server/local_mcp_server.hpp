// The built-in MCP server's thread: one single-threaded I/O loop on the
// first free loopback port of a range, serving POST /mcp for whichever
// workspace `SharedWorkspacePath` holds when a request arrives. Kept apart
// from the rest of the server (and built in a target of its own) because
// the HTTP library is slow to compile.
//
// Threads: `run_mcp_server_thread` is the body of a thread of its own;
// `LocalMcpStop::stop` may be called from any thread.
// Failures: a loop that cannot be built or a range with no free port is
// reported once on the channel and the thread ends; nothing is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "mcp_server/local_mcp_http.hpp"

namespace mossvane {

struct LocalMcpPorts {
  std::uint16_t first = 7700;
  std::uint16_t last = 7719;
};

// The bound port, or why none could be.
using LocalMcpReport = Result<std::uint16_t>;

// "http://127.0.0.1:{port}/mcp"
std::string local_mcp_url(std::uint16_t port);

// Ends a serving loop from another thread (tests, `mcp-serve` on a signal);
// a stop before the loop runs ends it as soon as it starts.
class LocalMcpStop {
 public:
  void stop();
  // For the loop: `end` is called at once when already stopped.
  void attach(std::function<void()> end);
  void detach();

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  std::function<void()> end_;
};

struct LocalMcpServeOptions {
  LocalMcpPorts ports;
  SandboxMode sandbox = SandboxMode::Advisory;  // the operator's setting, for the tools' context
  std::shared_ptr<LocalMcpStop> stop;           // null: serve until the process ends
  // A request's head, and then its body, must each arrive within this, and
  // an answer be taken within it; a peer that is slower (or silent) is
  // dropped, so it cannot keep a connection forever.
  std::chrono::milliseconds request_timeout{30'000};
};

// Binds the first free port of the range on 127.0.0.1, reports it (or the
// failure) once, then serves until stopped. A report nobody receives is
// dropped; the server serves anyway.
void run_mcp_server_thread(Sender<LocalMcpReport> report, std::shared_ptr<SharedWorkspacePath> workspace,
                           LocalMcpServeOptions options = {});

}  // namespace mossvane
