// The MCP jobs the window runs on job threads: Connect (sign in to a
// remote server, store its token, point its Authorization header at it,
// refresh its tools), Start / Refresh tools, and the tool calls that the
// interface itself makes (extension actions and views).
//
// Threads: each job on its own job thread, never the interface thread.
// Results go back through the given channel; nothing here touches panel
// state. Failures are result texts (the start job drops them).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/waker.hpp"
#include "mcp/oauth_sign_in.hpp"
#include "mcp/stdio_client.hpp"

namespace mossvane {

// The Connect job's work: its result text, success or failure.
McpOutcome mcp_sign_in_job(const std::filesystem::path& root, const std::string& server_name,
                           const std::atomic<bool>* cancel, const UrlOpener& open_url = desktop_url_opener(),
                           const McpSignInTimings& timings = {});
void run_mcp_sign_in(const std::filesystem::path& root, const std::string& server_name,
                     std::shared_ptr<std::atomic<bool>> cancel, Sender<McpOutcome> result);

// Start / Refresh tools for a server of the active workspace: a local
// server is started in the manager (when trusted) and listed, a remote one
// listed; the tools are cached in mcp.json. Nothing is reported.
void run_mcp_start(const std::string& server_name);

// A tool call the interface makes. `fixture`, when set, names a recorded
// result file inside `extension_dir` that stands in for the call.
struct McpCallRequest {
  std::filesystem::path root;
  std::string server;
  std::string tool;
  Json arguments;
  std::optional<std::filesystem::path> fixture;
  std::filesystem::path extension_dir;
  // Raised when the caller no longer wants the answer (a tool call stops
  // early); none: the call runs to its end.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// The most a recorded result file may hold.
inline constexpr std::size_t kMcpFixtureMaxBytes = 524'288;

void run_mcp_call_job(const McpCallRequest& call, Sender<McpOutcome> result, std::shared_ptr<Waker> waker);
void run_extension_mcp_call(const McpCallRequest& call, Sender<McpOutcome> result,
                            std::shared_ptr<Waker> waker);
// The extension job's work.
McpOutcome extension_mcp_call(const McpCallRequest& call);

}  // namespace mossvane
