// Per-user trust of MCP server definitions that came with a workspace.
//
// A stdio server is a program the workspace's mcp.json names, so it starts
// only after the operator accepted that exact definition on this machine:
// a trust record of the kind "mcp-stdio-server:" + the server's name, keyed
// by the workspace and the SHA-256 of the definition as written (name,
// transport, command, arguments, environment before expansion). An http
// server is only contacted, but an entry whose headers or environment refer
// to "${secret:...}" or "${env:...}" would send the operator's secrets to
// the URL the file names, so such an entry is expanded only under a record
// of the whole entry (kind "mcp-http-server:" + name, SHA-256 of name,
// transport, URL, headers and environment as written). Any change asks
// again. A stdio server's record also covers the files inside the workspace
// its command and arguments name (store/command_files.hpp): `sh tools/srv.sh`
// trusted once asks again after tools/srv.sh changed. The Copilot route and
// the MCP client share these records.
//
// Threads: any worker thread (reads and writes the per-user trust file).
// Failures: `trust_mcp_server` returns the store's error; the checks count
// an unreadable store as "not trusted".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "mcp/config.hpp"

namespace mossvane {

// "mcp-stdio-server:" + name for stdio servers, "mcp-http-server:" + name
// for http servers.
std::string mcp_trust_kind(const McpServerConfig& server);

// Lower-case hex SHA-256 of what the record covers (see above).
std::string mcp_server_definition_sha256(const McpServerConfig& server);

// What the record of a server holds: the definition's SHA-256, for a stdio
// server combined with the files it names inside `root`.
std::string mcp_server_trust_sha256(const std::filesystem::path& root, const McpServerConfig& server);

// Whether using the server needs a trust record: every stdio server, and an
// http server whose headers or environment hold a reference.
bool mcp_server_needs_trust(const McpServerConfig& server);

// True when no record is needed or the matching record exists. Reads and
// hashes the files the server names and the trust store: a job's or a
// run's thread, never the interface thread.
bool mcp_server_is_trusted(const std::filesystem::path& root, const McpServerConfig& server);

// Records the definition as trusted for `root` (replacing an earlier record
// of the same server).
Status trust_mcp_server(const std::filesystem::path& root, const McpServerConfig& server);

// The names of the secrets and variables the entry's headers and
// environment refer to ("secret:NAME", "env:NAME"), in order, each once.
std::vector<std::string> mcp_referenced_names(const McpServerConfig& server);

// What the operator is asked to trust: for stdio the command line and the
// names of the configured variables (never their values); for http the URL
// and the referenced names. One line per item.
std::string describe_mcp_server_for_trust(const McpServerConfig& server);

// The refusal when an untrusted server is called with nobody to ask.
std::string mcp_untrusted_text(const std::filesystem::path& root, const McpServerConfig& server);

}  // namespace mossvane
