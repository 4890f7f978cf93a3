// MCP peers for tests: the pinned npm servers (server-everything and the
// SDK's examples, started with node by path), and a look at the process
// table to count the servers that really run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/config.hpp"

namespace mossvane::testing {

// third_party/test-peers/node_modules/...
std::filesystem::path test_peers_dir();
std::filesystem::path everything_server_js();
// An example of the SDK's dist/esm/examples/server folder, e.g.
// "simpleStreamableHttp.js".
std::filesystem::path sdk_server_example_js(std::string_view name);
// The node program found on PATH (absolute).
std::filesystem::path node_program();

// A stdio entry running server-everything; `marker` is appended as an
// extra argument so the process can be found in the process table.
McpServerConfig everything_stdio_config(const std::string& name, const std::string& marker);

// Live (not zombie) processes whose command line holds `marker` as one
// argument.
std::size_t count_processes_with_arg(std::string_view marker);
// Waits up to `limit_ms` for the count to become `expected`; the last count.
std::size_t wait_for_process_count(std::string_view marker, std::size_t expected, int limit_ms = 5000);

}  // namespace mossvane::testing
