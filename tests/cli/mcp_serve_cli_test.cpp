// `mossvane-headless mcp-serve` as a process: it prints the URL of the local
// MCP endpoint for the workspace, answers an outside agent's `tools/list`
// there, and ends cleanly when asked to stop.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "config_sandbox.hpp"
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
  EXPECT_EQ(answer.at("result").at("tools").front().at("name"), "mossvane_prepare");

  child->signal(SIGTERM);
  EXPECT_EQ(child->wait().exit_code, 0);
}

// `mcp-serve` on a range of its own, for the workspace `ws`.
struct ServeProcess {
  explicit ServeProcess(const std::filesystem::path& ws) {
    ProcessLaunch launch;
    launch.program = testing::headless_bin();
    const int base = 43000 + static_cast<int>(::getpid() % 2000) * 10;
    launch.args = {"mcp-serve", "--workspace", ws.string(), "--ports",
                   std::to_string(base) + "-" + std::to_string(base + 9)};
    auto spawned = ChildProcess::spawn(launch);
    if (!spawned) return;
    child.emplace(std::move(*spawned));
    url = first_line(child->stdout_fd());
  }
  ~ServeProcess() {
    if (child && !child->try_wait()) {
      child->signal(SIGKILL);
      child->wait();
    }
  }
  std::optional<ChildProcess> child;
  std::string url;
};

// curl posting a tool call, as the user `uid` (through setpriv) or as the
// owner; the body, then the status on a line of its own.
testing::ProgramRun post_as(std::optional<int> uid, const std::string& url, const std::string& body) {
  ProcessLaunch launch;
  std::vector<std::string> curl = {"-sS",
                                   "-m",
                                   "60",
                                   "-H",
                                   "Content-Type: application/json",
                                   "--data-binary",
                                   body,
                                   "-w",
                                   "\n%{http_code}",
                                   url};
  if (uid) {
    launch.program = "setpriv";
    launch.args = {"--reuid=" + std::to_string(*uid), "--regid=" + std::to_string(*uid), "--clear-groups",
                   "curl"};
    launch.args.insert(launch.args.end(), curl.begin(), curl.end());
  } else {
    launch.program = "curl";
    launch.args = curl;
  }
  return testing::run_program(launch);
}

std::string verify_call(const std::string& command) {
  Json call = Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Verify"}})");
  call["params"]["arguments"] = Json::object({{"command", command}});
  return call.dump();
}

TEST(McpServeCli, RefusesOtherUsersAndServesItsOwner) {
  if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "setpriv is not installed, so no other user can be played";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a program as another user here";
  testing::ConfigSandbox config;
  testing::TempDir ws;
  ServeProcess serve(ws.path());
  ASSERT_TRUE(serve.url.starts_with("http://127.0.0.1:")) << serve.url;

  const std::string call = verify_call("touch marker.txt");
  const testing::ProgramRun refused = post_as(65534, serve.url, call);
  ASSERT_EQ(refused.status, 0) << refused.err;
  EXPECT_TRUE(refused.out.ends_with("\n403")) << refused.out;
  EXPECT_FALSE(std::filesystem::exists(ws.path() / "marker.txt"));

  const testing::ProgramRun served = post_as(std::nullopt, serve.url, call);
  EXPECT_TRUE(served.out.ends_with("\n200")) << served.out << served.err;
  EXPECT_NE(served.out.find("PASS"), std::string::npos) << served.out;
  EXPECT_TRUE(std::filesystem::exists(ws.path() / "marker.txt"));
}

// The operator chose the OS sandbox in the window's settings: an outside
// agent's command is held to it (its write outside the workspace refused)
// instead of running under the advisory sandbox.
TEST(McpServeCli, ToolsRunUnderTheOperatorsSandboxSetting) {
  if (std::system(
          "bwrap --ro-bind / / --unshare-net --unshare-pid --dev /dev --proc /proc true >/dev/null 2>&1") !=
      0)
    GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  testing::ConfigSandbox config;
  std::filesystem::create_directories(config.config_dir());
  std::ofstream(config.file("settings.json")) << R"({"sandbox_mode":"os"})";
  testing::TempDir ws;
  // Outside the workspace, on a real disk (not the sandbox's scratch /tmp).
  const std::filesystem::path outside =
      std::filesystem::current_path() / ("mcp-serve-escape-" + std::to_string(::getpid()) + ".txt");
  ServeProcess serve(ws.path());
  ASSERT_TRUE(serve.url.starts_with("http://127.0.0.1:")) << serve.url;
  const testing::ProgramRun ran =
      post_as(std::nullopt, serve.url, verify_call("touch marker.txt && touch '" + outside.string() + "'"));
  EXPECT_TRUE(ran.out.ends_with("\n200")) << ran.out << ran.err;
  // Refused as a read-only file system, or, from a checkout under /tmp, as a
  // folder the sandbox's own /tmp does not have.
  EXPECT_NE(ran.out.find("touch: cannot touch"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("FAIL"), std::string::npos) << ran.out;
  EXPECT_TRUE(std::filesystem::exists(ws.path() / "marker.txt")) << ran.out;
  EXPECT_FALSE(std::filesystem::exists(outside)) << ran.out;
  std::error_code ec;
  std::filesystem::remove(outside, ec);
}

// A stop does not wait for the verification a client is running.
TEST(McpServeCli, TermEndsTheServerWhileACallRuns) {
  testing::ConfigSandbox config;
  testing::TempDir ws;
  ServeProcess serve(ws.path());
  ASSERT_TRUE(serve.url.starts_with("http://127.0.0.1:")) << serve.url;
  std::thread client(
      [&] { (void)post_as(std::nullopt, serve.url, verify_call("touch started; sleep 300")); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(ws.path() / "started") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(ws.path() / "started"));
  serve.child->signal(SIGTERM);
  // Long before the sleep would end.
  std::optional<ExitStatus> ended;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(ended = serve.child->try_wait()) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 0);
  client.join();
}

}  // namespace
}  // namespace mossvane
