// The client of the Copilot command-line agent: it starts the agent as a
// child process (its path a setting, "copilot" by default) and speaks
// JSON-RPC with it over the child's standard input and output
// (run/copilot/jsonrpc.hpp). The operations the product uses:
//
//   "ping"            → anything       (the start handshake)
//   "session.create"  {model, workingDirectory, systemMessage: {content},
//                      mcpServers?: {name: {type: "local", command, args,
//                      env, tools: ["*"]}}, requestPermission: true}
//                     → {sessionId}
//   "session.send"    {sessionId, prompt, attachments: []} → {messageId}
//   "session.abort"   {sessionId}
//   "session.destroy" {sessionId}
//   "models.list"     → {models: [...]}
//
// and from the agent: "session.event" notifications {sessionId, event:
// {type, data}} (a turn ends with the event "session.idle"), and
// "permission.request" requests {sessionId, permissionRequest: {kind, ...}}
// answered {kind: "approved"} or {kind: "denied", feedback}.
//
// Threads: a client belongs to one thread (its run or refresh task); the
// connection inside reads on its own thread. Every wait is bounded and
// polls the cancel flag it is given. Failures: `Result` values with a text
// for the operator (the fault, how the agent ended, the last line it wrote
// to its error output).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "run/copilot/jsonrpc.hpp"
#include "settings/settings.hpp"

namespace mossvane {

inline constexpr std::string_view kDefaultCopilotProgram = "copilot";

struct CopilotClientOptions {
  // A command name looked up on PATH, or a path.
  std::string program = std::string(kDefaultCopilotProgram);
  std::vector<std::string> args = {"--server", "--stdio"};
  // Empty: the process's current folder.
  std::filesystem::path working_dir;
  std::vector<std::pair<std::string, std::string>> set_env;
  // The start handshake, and every request other than the turn itself.
  std::chrono::milliseconds start_timeout{30'000};
  std::chrono::milliseconds request_timeout{60'000};
  // After its input is closed, how long the agent may take to exit before
  // its group is stopped.
  std::chrono::milliseconds stop_grace{2'000};
  JsonRpcOptions rpc;
};

// Default options with the agent's path from the settings (blank: "copilot").
CopilotClientOptions copilot_client_options(const Settings& settings);

// One local (stdio) MCP server handed to a session.
struct CopilotLocalMcpServer {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool operator==(const CopilotLocalMcpServer&) const = default;
};

struct CopilotSessionConfig {
  std::string model;
  std::string system_message;
  std::filesystem::path working_directory;
  // Sent only when not empty.
  std::map<std::string, CopilotLocalMcpServer> mcp_servers;
};

// The "session.create" parameters.
Json session_create_params(const CopilotSessionConfig& config);

class CopilotClient {
 public:
  // Starts the agent and waits for its handshake; `cancel` ends the wait.
  static Result<std::unique_ptr<CopilotClient>> start(const CopilotClientOptions& options,
                                                      const std::atomic<bool>* cancel = nullptr);
  ~CopilotClient();
  CopilotClient(const CopilotClient&) = delete;
  CopilotClient& operator=(const CopilotClient&) = delete;

  JsonRpcConnection& connection() { return *connection_; }

  // A request answered within `request_timeout`.
  Result<Json> request(std::string_view method, Json params, const std::atomic<bool>* cancel = nullptr);

  // The new session's id.
  Result<std::string> create_session(const CopilotSessionConfig& config,
                                     const std::atomic<bool>* cancel = nullptr);
  // Sends the prompt; returns the request id whose answer says the agent
  // took it (the turn itself ends with "session.idle").
  Result<std::uint64_t> start_send(const std::string& session_id, const std::string& prompt);

  // What went wrong with the connection, with how the agent ended and the
  // last line of its error output when there is one.
  std::string failure_text();

  // Closes the agent's input, gives it `stop_grace` to exit, then stops its
  // group. Safe to call twice.
  void stop();

 private:
  CopilotClient() = default;
  void stderr_loop();
  std::string stderr_tail() const;

  CopilotClientOptions options_;
  ChildProcess child_;
  std::unique_ptr<JsonRpcConnection> connection_;
  std::thread stderr_thread_;
  std::atomic<bool> stderr_stop_{false};
  std::atomic<bool> stderr_done_{false};
  mutable std::mutex stderr_mutex_;
  std::string stderr_tail_;
  bool stopped_ = false;
};

}  // namespace mossvane
