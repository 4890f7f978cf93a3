// One running stdio MCP server: the child process (started through the
// process spawner from an empty environment plus the fixed list of
// variables and the entry's expanded `env`, in its own process group), its
// two reader threads, and the request-and-reply exchange of JSON-RPC lines
// with a deadline, the caller's cancel flag and reply matching. Also the
// texts both transports share: reply-id matching, a tools/call result as
// text, the initialize parameters.
//
// Threads: a client is used by one request at a time; callers hold its
// `call_mutex` for a whole exchange. The reader threads belong to the
// client and are joined when it is destroyed (after the process group was
// killed), so nothing outlives it.
//
// Failures: every exchange returns the reply's result or a final text
// ("MCP '{method}' timed out", "MCP server closed during '{method}'", ...);
// standard-error tails in those texts are redacted.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "mcp/config.hpp"

namespace mossvane {

// Time limits and caps of the MCP client; tests shorten them.
struct McpLimits {
  // How long one request waits for its reply.
  std::chrono::milliseconds request_timeout{60000};
  // The longest wait between looks at the cancel flag.
  std::chrono::milliseconds tick{200};
  // A standard-output line longer than this ends the client.
  std::size_t max_line_bytes = std::size_t{8} << 20;
  // What is kept of a server's standard error.
  std::size_t stderr_cap = 8192;
  // The longest HTTP response body read.
  std::size_t max_http_body_bytes = std::size_t{8} << 20;
};

// The process-wide limits (defaults until a test changes them).
McpLimits mcp_limits();
void set_mcp_limits(const McpLimits& limits);

// The run's cancel flag, only read; null for none.
using McpCancelFlag = const std::atomic<bool>*;

inline constexpr std::string_view kMcpCancelledText = "cancelled: the operator stopped the run.";

// Success text or failure text of a tool call.
struct McpOutcome {
  bool ok = false;
  std::string text;
  static McpOutcome success(std::string text) { return {true, std::move(text)}; }
  static McpOutcome failure(std::string text) { return {false, std::move(text)}; }
  bool operator==(const McpOutcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const McpOutcome& outcome) {
    return out << (outcome.ok ? "success: " : "failure: ") << outcome.text;
  }
};

// The variables a stdio server inherits from us (when set), in this order.
const std::vector<std::string_view>& mcp_inherited_env_names();

// {protocolVersion, capabilities, clientInfo}.
Json mcp_initialize_params();

class McpStdioClient {
 public:
  McpStdioClient(const McpStdioClient&) = delete;
  McpStdioClient& operator=(const McpStdioClient&) = delete;
  // Kills the process group, stops and joins the readers; the reaper
  // collects the process.
  ~McpStdioClient();

  // Starts the entry's process (not yet initialised).
  static Result<std::unique_ptr<McpStdioClient>> spawn(const McpServerConfig& config);

  // One request and its reply's `result`, or the failure text.
  Result<Json> request(std::string_view method, const Json& params, McpCancelFlag cancel);
  // Writes one notification line; its failure is returned but callers may
  // ignore it.
  Status notify(std::string_view method, const Json& params);

  // The last 400 characters of the trimmed standard error.
  std::string stderr_tail() const;
  // The tail once standard error has closed, waiting at most `wait`: a
  // server that died closes both pipes, and its last words may still be on
  // their way when its standard output's end is seen.
  std::string stderr_tail_after_close(std::chrono::milliseconds wait) const;
  // True once standard output ended (the process died or the client was
  // stopped for an oversized line): every later request fails.
  bool dead() const;
  pid_t pid() const { return pid_; }
  const std::string& server_name() const { return name_; }

  // Held by a caller for one whole exchange.
  std::timed_mutex call_mutex;

 private:
  explicit McpStdioClient(std::string name) : name_(std::move(name)) {}
  void read_stdout(int fd);
  void read_stderr(int fd);
  Status write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline,
                   McpCancelFlag cancel);
  void close_lines(std::optional<std::string> reason);
  // Ends what the server left running: its group, and (as the shell tool
  // does) every descendant that carries its mark, having left the group.
  void end_descendants();

  std::string name_;
  std::string mark_;  // the environment mark every process the server starts inherits
  McpLimits limits_ = mcp_limits();
  ChildProcess child_;
  pid_t pid_ = -1;
  int stop_fd_ = -1;  // eventfd that ends the readers
  std::uint64_t next_id_ = 1;

  mutable std::mutex lines_mutex_;
  std::condition_variable lines_ready_;
  std::deque<std::string> lines_;
  bool lines_closed_ = false;
  std::optional<std::string> close_reason_;

  mutable std::mutex stderr_mutex_;
  mutable std::condition_variable stderr_closed_cv_;
  std::string stderr_text_;
  bool stderr_closed_ = false;

  std::thread stdout_reader_;
  std::thread stderr_reader_;
};

// The free forms the rest of the MCP client is written in.
Result<std::unique_ptr<McpStdioClient>> spawn_mcp_stdio_client(const McpServerConfig& config);
Status mcp_client_initialize(McpStdioClient& client);
Result<Json> mcp_stdio_request(McpStdioClient& client, std::string_view method, const Json& params,
                               McpCancelFlag cancel);
std::string mcp_stderr_tail(const McpStdioClient& client);

// Whether a parsed reply carries the id (an integer, or a string that reads
// as a decimal integer with an optional sign).
bool mcp_reply_id_matches(const Json& reply, std::uint64_t id);

// The `error` member's text: its string `message`, else "error".
std::string mcp_error_text(const Json& error);

// JSON-RPC messages as both transports send them: a request, and a
// notification (no id).
Json mcp_jsonrpc_request(std::uint64_t id, std::string_view method, const Json& params);
Json mcp_jsonrpc_notification(std::string_view method, const Json& params);

// A matched reply's `result`; its `error` fails as "MCP '<method>':
// <message>", and a reply with neither fails naming what is missing.
Result<Json> mcp_reply_result(const Json& reply, std::string_view method);

// Why a reply-shaped message (one with `result` or `error`) cannot be the
// answer to request `id`: its id is missing, null (with the server's error
// text when it sent one) or not the request's; none when it is.
std::optional<std::string> mcp_reply_id_problem(const Json& reply, std::uint64_t id, std::string_view method);

// A tools/call result as an outcome: the string `text` of every content
// item joined with "\n"; a failure when `isError` is true, and when
// `isError` is not a boolean at all.
McpOutcome mcp_call_result_text(const Json& result);

}  // namespace mossvane
