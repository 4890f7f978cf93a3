// The question asked before a Copilot-route run when the project's
// mcp.json names enabled stdio servers this machine has not trusted yet:
// each server's name, command and arguments with a tick, "Trust and run"
// (records trust for the ticked ones) and "Run without them".
//
// Threads: the interface thread; reading mcp.json and the trust store and
// writing trust records run on jobs that report through the prompt's
// channel. Failures: a server whose trust could not be recorded is named in
// `error` and the run does not start.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "mcp/config.hpp"

namespace mossvane {

struct McpTrustRow {
  McpServerConfig server;
  bool ticked = true;
};

// The enabled stdio servers of `brain_root`'s mcp.json without a matching
// trust record (blocking: a job calls it). An unreadable file lists none.
std::vector<McpServerConfig> untrusted_stdio_servers(const std::filesystem::path& brain_root);

// "command arg1 arg2" as the row shows it.
std::string mcp_command_line(const McpServerConfig& server);

enum class McpTrustChoice { TrustAndRun, RunWithout };

struct McpTrustPrompt {
  // What a job reports: the servers to ask about, or that trust was
  // recorded (with the failures, "name: error").
  struct Result {
    enum class Kind { Found, Recorded } kind = Kind::Found;
    std::vector<McpServerConfig> servers;
    std::vector<std::string> failed;
  };

  std::filesystem::path brain_root;
  bool checking = false;
  bool open = false;
  bool recording = false;
  std::vector<McpTrustRow> rows;
  std::optional<std::string> error;
  // Set once the run may start (with or without the servers).
  std::optional<McpTrustChoice> decided;
  Channel<Result> results = make_channel<Result>();
};

using McpTrustSpawn = std::function<bool(std::function<void()>)>;

// Starts the check before a Copilot run; `decided` becomes TrustAndRun at
// once when nothing needs asking.
void start_mcp_trust_check(McpTrustPrompt& prompt, const std::filesystem::path& brain_root,
                           const McpTrustSpawn& spawn);
// Records trust for the ticked servers on a job.
void trust_and_run(McpTrustPrompt& prompt, const McpTrustSpawn& spawn);
void run_without_servers(McpTrustPrompt& prompt);
// Applies job results; true when any arrived.
bool drain_mcp_trust(McpTrustPrompt& prompt);

}  // namespace mossvane
