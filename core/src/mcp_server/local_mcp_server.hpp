// The built-in MCP server's thread: one single-threaded I/O loop on the
// first free loopback port of a range, serving POST /mcp for whichever
// workspace `SharedWorkspacePath` holds when a request arrives. Kept apart
// from the rest of the server (and built in a target of its own) because
// the HTTP library is slow to compile.
//
// It serves the processes of its own user only: before anything of a
// connection is read, the peer socket's owner is looked up in the kernel's
// socket table, and any other user's connection gets 403 and is closed.
// Loopback is open to every account on the machine; the tools act with the
// owner's rights.
//
// Tool calls run on worker threads, a few at a time, so the loop keeps
// answering other clients (an "initialize" while a Verify sleeps). Open
// connections are capped (later ones wait in the listen queue), and an
// accept that fails (descriptors run out) is retried after a growing pause
// instead of at once.
//
// Threads: `run_mcp_server_thread` is the body of a thread of its own;
// `LocalMcpStop::stop` may be called from any thread. A stop raises the
// cancel flag of every running call and waits a moment for them; a call
// still running after that is left to end on its own.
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
  // The operator's sandbox setting, read at each tool call (null: Advisory).
  std::function<SandboxMode()> sandbox;
  std::shared_ptr<LocalMcpStop> stop;  // null: serve until the process ends
  // A request's head, and then its body, must each arrive within this, and
  // an answer be taken within it; a peer that is slower (or silent) is
  // dropped, so it cannot keep a connection forever.
  std::chrono::milliseconds request_timeout{30'000};
  // Tool calls that run at once; later ones wait for a worker.
  std::size_t tool_workers = 4;
  // Connections served at once; later ones wait to be accepted.
  std::size_t max_connections = 64;
  // How long a stop waits for the running calls it cancelled.
  std::chrono::milliseconds stop_grace{600};
};

// The name the server's thread takes.
inline constexpr const char* kLocalMcpThreadName = "mossvane-mcp";

// Binds the first free port of the range on 127.0.0.1, reports it (or the
// failure) once, then serves until stopped. A report nobody receives is
// dropped; the server serves anyway.
void run_mcp_server_thread(Sender<LocalMcpReport> report, std::shared_ptr<SharedWorkspacePath> workspace,
                           LocalMcpServeOptions options = {});

}  // namespace mossvane
