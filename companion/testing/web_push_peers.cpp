#include "web_push_peers.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "base/process.hpp"
#include "checkout_paths.hpp"
#include "mcp_peers.hpp"

namespace mossvane::testing {

namespace {

std::vector<std::string> run_peer(ProcessLaunch launch, const Json& requests) {
  launch.stdin_mode = StdinMode::Bytes;
  launch.stdin_bytes = dump_json(requests);
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto result = run_process(launch, options);
  EXPECT_TRUE(result) << launch.program << ": " << (result ? "" : result.error().message);
  if (!result) return {};
  EXPECT_TRUE(result->status.success()) << launch.program << " failed: " << result->stderr_bytes;
  std::vector<std::string> lines;
  std::istringstream out(result->stdout_bytes);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), requests.size()) << result->stderr_bytes;
  return lines;
}

}  // namespace

std::vector<std::string> run_python_push_peer(const Json& requests) {
  ProcessLaunch launch;
  launch.program = "/usr/bin/python3";
  launch.args = {(source_dir() / "companion" / "testing" / "web_push_peer.py").string()};
  return run_peer(std::move(launch), requests);
}

std::vector<std::string> run_node_push_peer(const Json& requests) {
  ProcessLaunch launch;
  launch.program = node_program().string();
  launch.args = {(source_dir() / "companion" / "testing" / "web_push_peer.js").string()};
  launch.set_env = {{"TEST_PEERS_MODULES", test_peers_dir().string()}};
  return run_peer(std::move(launch), requests);
}

std::filesystem::path web_push_testing_server_js() {
  return test_peers_dir() / "web-push-testing" / "src" / "bin" / "server.js";
}

}  // namespace mossvane::testing
