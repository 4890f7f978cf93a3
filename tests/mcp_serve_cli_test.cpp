// `mossvane-headless mcp-serve` as a process: it prints the URL of the local
// MCP endpoint for the workspace, answers an outside agent's `tools/list`
// there, and ends cleanly when asked to stop.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/json.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The child's first line of output, waiting at most 30 seconds for it.
std::string first_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

TEST(McpServeCli, PrintsItsUrlServesTheWorkspaceAndStopsOnTerm) {
  testing::TempDir ws;
  ProcessLaunch launch;
  launch.program = testing::headless_bin();
  // A range of its own, away from the desktop's default one.
  const int base = 41000 + static_cast<int>(::getpid() % 2000) * 10;
  launch.args = {"mcp-serve", "--workspace", ws.path().string(), "--ports",
                 std::to_string(base) + "-" + std::to_string(base + 9)};
  auto child = ChildProcess::spawn(launch);
  ASSERT_TRUE(child) << child.error().text();

  const std::string url = first_line(child->stdout_fd());
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  ASSERT_TRUE(url.ends_with("/mcp")) << url;

  // An outside agent's request, from another program.
  ProcessLaunch post;
  post.program = "python3";
  post.args = {"-c",
               "import sys, urllib.request\n"
               "r = urllib.request.Request(sys.argv[1], data=b'{\"jsonrpc\":\"2.0\",\"id\":1,"
               "\"method\":\"tools/list\"}', headers={'Content-Type': 'application/json'})\n"
               "print(urllib.request.urlopen(r, timeout=20).read().decode())\n",
               url};
  const testing::ProgramRun listed = testing::run_program(post);
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json answer = Json::parse(listed.out);
  ASSERT_EQ(answer.at("result").at("tools").size(), 16u) << listed.out;
  EXPECT_EQ(answer.at("result").at("tools").front().at("name"), "fernvale_prepare");

  child->signal(SIGTERM);
  EXPECT_EQ(child->wait().exit_code, 0);
}

}  // namespace
}  // namespace mossvane
