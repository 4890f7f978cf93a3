/*
 * Runs the MCP jobs against temporary workspaces and compares the outcomes they hand back, down to
 * the exact failure texts. The tests cover starting a server and caching its tools, signing in,
 * replaying recorded results from an extension folder, and delivering a call's outcome over a
 * channel. Starting a server touches process-wide state, namely the active workspace and the
 * running clients, so that test resets both before it ends.
 */
#include "mcp/jobs.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "config_sandbox.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/trust.hpp"
#include "mcp/workspace_servers.hpp"
#include "mcp_peers.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(McpJobs, StartListsAndCachesTheToolsOfATrustedServerOnly) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  // The process id makes the marker unique to this run, so counting processes by argument does not
  // pick up a server started by a parallel run.
  const std::string marker = "mossvane-job-everything-" + std::to_string(::getpid());
  const McpServerConfig server = testing::everything_stdio_config("everything", marker);
  ASSERT_TRUE(save_mcp_config(dir.path(), {server}));
  set_active_workspace(dir.path());

  // Before the server is trusted, a start must neither cache tools nor leave a process behind.
  run_mcp_start("everything");
  EXPECT_TRUE(load_mcp_config(dir.path()).value().at(0).tools.empty());
  EXPECT_EQ(testing::count_processes_with_arg(marker), 0u);

  ASSERT_TRUE(trust_mcp_server(dir.path(), server));
  run_mcp_start("everything");
  const auto tools = load_mcp_config(dir.path()).value().at(0).tools;
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(tools[0].name, "echo");
  // The started server keeps running in the manager.
  EXPECT_EQ(testing::count_processes_with_arg(marker), 1u);
  shutdown_mcp_clients();
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);
  // The active workspace outlives the test, so it is cleared to keep later tests from working in
  // this test's folder.
  set_active_workspace(std::nullopt);
}

TEST(McpJobs, ConnectIsOnlyForRemoteServers) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  ASSERT_TRUE(save_mcp_config(dir.path(), {testing::everything_stdio_config("local", "x")}));
  EXPECT_EQ(mcp_sign_in_job(dir.path(), "local", nullptr),
            McpOutcome::failure(
                "'local' is not a remote HTTP MCP server \u2014 Connect is for servers like Higgsfield."));
  EXPECT_EQ(mcp_sign_in_job(dir.path(), "other", nullptr),
            McpOutcome::failure("MCP server 'other' is not configured"));
}

TEST(McpJobs, RecordedResultsAreReadFromTheExtensionFolderOnly) {
  testing::TempDir dir;
  const fs::path ext = dir.path() / "ext";
  fs::create_directories(ext / "fixtures");
  std::ofstream(ext / "fixtures" / "answer.txt") << "recorded answer";
  std::ofstream(dir.path() / "outside.txt") << "private";
  // The link sits inside the folder but points out of it, so a check of the path's text alone
  // would let it through.
  fs::create_symlink(dir.path() / "outside.txt", ext / "fixtures" / "link.txt");

  McpCallRequest call;
  call.root = dir.path();
  call.extension_dir = ext;
  call.fixture = fs::path("fixtures/answer.txt");
  EXPECT_EQ(extension_mcp_call(call), McpOutcome::success("recorded answer"));

  call.fixture = fs::path("fixtures/none.txt");
  EXPECT_EQ(extension_mcp_call(call), McpOutcome::failure((ext / "fixtures/none.txt").string() +
                                                          " is missing from the extension folder."));

  for (const char* escape : {"../outside.txt", "fixtures/link.txt"}) {
    call.fixture = fs::path(escape);
    const McpOutcome refused = extension_mcp_call(call);
    EXPECT_FALSE(refused.ok) << escape;
    EXPECT_EQ(refused.text.find("private"), std::string::npos);
  }
  // Joining a folder with an absolute path yields the absolute path itself, so this would reach
  // the outside file without any "..".
  call.fixture = dir.path() / "outside.txt";  // absolute
  EXPECT_FALSE(extension_mcp_call(call).ok);
}

TEST(McpJobs, ARecordedResultIsReadUpToItsCap) {
  testing::TempDir dir;
  const fs::path ext = dir.path() / "ext";
  fs::create_directories(ext);
  McpCallRequest call;
  call.root = dir.path();
  call.extension_dir = ext;
  call.fixture = fs::path("fixture.json");
  // The cap is inclusive: a file of exactly that size is returned whole, and one byte more is
  // refused rather than cut short.
  for (const std::size_t size : {kMcpFixtureMaxBytes, kMcpFixtureMaxBytes + 1}) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the call reads them.
    std::ofstream(ext / "fixture.json", std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    const McpOutcome outcome = extension_mcp_call(call);
    if (size == kMcpFixtureMaxBytes) {
      ASSERT_TRUE(outcome.ok) << outcome.text;
      EXPECT_EQ(outcome.text.size(), size);
    } else {
      EXPECT_EQ(outcome, McpOutcome::failure((ext / "fixture.json").string() + ": larger than 524288 bytes"));
    }
  }
  fs::remove(ext / "fixture.json");
}

TEST(McpJobs, TheCallJobSendsItsOutcome) {
  testing::TempDir dir;
  auto [sender, receiver] = make_channel<McpOutcome>();
  McpCallRequest call;
  call.root = dir.path();
  call.server = "absent";
  call.tool = "t";
  // The job runs on this thread and has sent its outcome by the time it returns, so a receive that
  // does not wait is enough.
  run_mcp_call_job(call, sender, nullptr);
  auto got = receiver.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(*got.value, McpOutcome::failure("MCP server 'absent' is not configured"));
}

}  // namespace
}  // namespace mossvane
