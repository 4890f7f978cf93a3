// The workspace's MCP server list, "mcp.json" in the `.mossvane` folder of
// the brain root: its records, loader and writer, and the expansion of
// "${env:NAME}" and "${secret:NAME}" references in configured values.
//
// Threads: any worker thread (loading and saving touch the disk; reading a
// secret may wait on the credential store). Never the interface thread.
//
// Failures: `load_mcp_config` and `save_mcp_config` return an Error whose
// message is the final text: the path, ": " and the reason. Value
// expansion never fails: an unsatisfied reference becomes empty text.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kMcpConfigFileName = "mcp.json";

enum class McpTransport { Stdio, Http };

// "stdio" / "http".
std::string_view to_string(McpTransport transport);
std::optional<McpTransport> parse_mcp_transport(std::string_view text);

// Why `name` cannot name a server: "__" separates the server from the tool
// in "mcp__<server>__<tool>", so such a server's tools would reach another
// server. None when the name is usable. Such an entry stays in the file
// (one odd name must not hide the others) but is refused when added,
// listed, trusted or called.
std::optional<std::string> mcp_server_name_problem(std::string_view name);

// One tool as the server last listed it.
struct CachedMcpTool {
  std::string name;
  std::string description;
  Json input_schema;  // null when absent
};

// One configured server. stdio servers use command, args and env; http
// servers url and headers; every member is kept for either kind.
struct McpServerConfig {
  std::string name;
  McpTransport transport = McpTransport::Stdio;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // ordered by key bytes
  std::optional<std::string> url;
  std::map<std::string, std::string> headers;
  bool enabled = true;
  std::vector<CachedMcpTool> tools;
};

// root / ".mossvane" / "mcp.json".
std::filesystem::path mcp_config_path(const std::filesystem::path& root);

// The server list in file order; a missing file is an empty list. Records
// reject a repeated key ("duplicate field `x`"); in "env" and "headers" the
// last value of a repeated key wins. Unknown keys are ignored.
Result<std::vector<McpServerConfig>> load_mcp_config(const std::filesystem::path& root);

// Replaces the file with `servers` (indented JSON, atomically, mode 0600).
// A file that exists but cannot be loaded is first kept as "mcp.json.bad".
Status save_mcp_config(const std::filesystem::path& root, const std::vector<McpServerConfig>& servers);

// Load, change, save under the process-wide mcp.json lock, so writers of
// this process never lose each other's changes. A load error is returned
// without saving; so is an error of `change`.
Status update_mcp_config(const std::filesystem::path& root,
                         const std::function<Status(std::vector<McpServerConfig>&)>& change);

// The process-wide lock every writer of mcp.json holds.
std::mutex& mcp_config_mutex();

// The text form, without the path prefix of load errors.
Result<std::vector<McpServerConfig>> parse_mcp_config(std::string_view text);
std::string serialize_mcp_config(const std::vector<McpServerConfig>& servers);

// Expands the references of one configured value: a value that is, trimmed,
// exactly one reference becomes the variable's or secret's value (empty
// when missing); otherwise each "${env:NAME}" and "${secret:NAME}" inside
// the text is replaced from left to right. Never fails.
std::string resolve_mcp_value(std::string_view value);
// The name other subsystems know the same operation by.
inline std::string expand_config_references(std::string_view value) { return resolve_mcp_value(value); }

// The MCP secret `name` (trimmed), under the MCP secrets lock, after the
// legacy file's migration.
std::optional<std::string> read_mcp_secret(std::string_view name);

// Whether the server's "authorization" header (any letter case) resolves,
// after its references are expanded and a leading "Bearer " dropped, to a
// token: not empty and without an unresolved "${secret:" or "${env:".
// Reads secrets: a worker thread only.
bool mcp_bearer_token_present(const McpServerConfig& server);

// Whether the text, trimmed, can name a whole-value reference: not empty,
// no "${" and no "}".
bool is_mcp_ref_name(std::string_view text);

}  // namespace mossvane
