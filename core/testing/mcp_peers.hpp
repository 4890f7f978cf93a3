// MCP peers for tests: the pinned npm servers (server-everything and the
// SDK's examples, started with node by path), and a look at the process
// table to count the servers that really run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "mcp/config.hpp"
#include "net/loopback_sign_in.hpp"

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

// A free TCP port on 127.0.0.1 (bound and released again).
int free_loopback_port();

// A node program listening on loopback: started with extra environment,
// ready once its port accepts connections; killed with its group when
// dropped.
class NodeServer {
 public:
  // `env` is added to ours. Waits up to ~15 s for `wait_port` to accept.
  NodeServer(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
             std::vector<int> wait_ports);
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;
  ~NodeServer() = default;
  bool ready() const { return ready_; }

 private:
  ChildProcess child_;
  bool ready_ = false;
};

// server-everything over streamable HTTP on `port`; its URL is
// "http://127.0.0.1:<port>/mcp".
std::unique_ptr<NodeServer> start_everything_http(int port);

// The SDK's OAuth example ("simpleStreamableHttp.js --oauth"): an MCP server
// that wants a bearer token and its authorization server, each on a free
// loopback port.
class SdkOAuthServer {
 public:
  SdkOAuthServer();
  bool ready() const { return server_->ready(); }
  // An HTTP entry named `name` for the example's MCP endpoint (reached as
  // "localhost", the name its authorization server issues tokens for).
  McpServerConfig config(const std::string& name) const;

 private:
  int mcp_port_ = 0;
  int auth_port_ = 0;
  std::unique_ptr<NodeServer> server_;
};

// Plays the browser of a sign-in: each opened address is fetched on a thread
// of its own (the callback is only served once the sign-in waits for it),
// and the authorization server's redirect is followed to the callback.
class FollowingBrowser {
 public:
  FollowingBrowser() = default;
  FollowingBrowser(const FollowingBrowser&) = delete;
  FollowingBrowser& operator=(const FollowingBrowser&) = delete;
  ~FollowingBrowser() { join(); }
  // Records the address and starts following it.
  UrlOpener opener();
  // Waits for every started visit to end.
  void join();
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::vector<std::string> opened_;
  std::vector<std::thread> threads_;
};

// Live (not zombie) processes whose command line holds `marker` as one
// argument.
std::size_t count_processes_with_arg(std::string_view marker);
// Waits up to `limit_ms` for the count to become `expected`; the last count.
std::size_t wait_for_process_count(std::string_view marker, std::size_t expected, int limit_ms = 5000);

}  // namespace mossvane::testing
