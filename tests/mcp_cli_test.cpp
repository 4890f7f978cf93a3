// `mossvane-headless mcp-list`, `mcp-call` and `mcp-trust` as processes
// against server-everything.
#include <gtest/gtest.h>

#include <string>

#include "config_sandbox.hpp"
#include "mcp/config.hpp"
#include "mcp/jobs.hpp"
#include "mcp_peers.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Each test saves a server in a temporary workspace, sees a call refused, grants access, and
// repeats the very same call, so the grant is what makes the difference. The commands are separate
// processes that share no memory: trust and tokens have to pass through the sandboxed
// configuration folder, which is why the sandbox is set up first.
TEST(McpCli, AServerIsCalledOnlyAfterItIsTrusted) {
  testing::ConfigSandbox sandbox;  // the trust records go to its folder, which the program inherits
  testing::TempDir dir;
  // The process id keeps this marker apart from those of other test processes, so the count of
  // leftover servers at the end is not disturbed by them.
  const std::string marker = "mossvane-cli-everything-" + std::to_string(::getpid());
  ASSERT_TRUE(save_mcp_config(dir.path(), {testing::everything_stdio_config("everything", marker)}));
  const std::string ws = dir.path().string();

  auto listed = testing::run_headless({"mcp-list", "--workspace", ws});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "everything\tstdio\tenabled\tuntrusted\n");

  auto refused =
      testing::run_headless({"mcp-call", "--workspace", ws, "everything", "echo", R"({"message":"x"})"});
  EXPECT_EQ(refused.status, 1);
  // rfind with position 0 matches at the very start or not at all, so this is a prefix test that
  // leaves the rest of the message free.
  EXPECT_EQ(refused.out.rfind("failed\nMCP server 'everything' is not trusted on this machine", 0), 0u)
      << refused.out;

  auto trusted = testing::run_headless({"mcp-trust", "--workspace", ws, "everything"});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.out.rfind("ok\ntrusted MCP server 'everything'\nCommand: ", 0), 0u) << trusted.out;

  auto called =
      testing::run_headless({"mcp-call", "--workspace", ws, "everything", "echo", R"({"message":"x"})"});
  EXPECT_EQ(called.status, 0) << called.err;
  EXPECT_EQ(called.out, "ok\nEcho: x\n");

  // With a server's name added, mcp-list prints that server's tools in place of the table of
  // servers.
  auto tools = testing::run_headless({"mcp-list", "--workspace", ws, "everything"});
  ASSERT_EQ(tools.status, 0) << tools.err;
  EXPECT_NE(tools.out.find("echo\tEchoes back the input string\n"), std::string::npos) << tools.out;
  // Nothing outlives the commands.
  EXPECT_EQ(testing::wait_for_process_count(marker, 0), 0u);

  // The tool name and its arguments are left out: that is a usage error, 2, where a refused call
  // gave 1.
  auto usage = testing::run_headless({"mcp-call", "--workspace", ws, "everything"});
  EXPECT_EQ(usage.status, 2);
}

TEST(McpCli, CallsAnOAuthServerWithTheTokenTheSignInStored) {
  testing::ConfigSandbox sandbox;
  // The program has no keyring here: the token reaches it through the
  // secrets file of the shared configuration folder.
  sandbox.store().set_unavailable(true);
  testing::TempDir dir;
  testing::SdkOAuthServer peer;
  ASSERT_TRUE(peer.ready());
  ASSERT_TRUE(save_mcp_config(dir.path(), {peer.config("demo")}));
  const std::string ws = dir.path().string();

  // No token is stored yet, so the refusal is the server's own 401 and not the trust message of
  // the test above.
  auto refused = testing::run_headless({"mcp-call", "--workspace", ws, "demo", "greet", R"({"name":"Bo"})"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out.rfind("failed\nMCP HTTP 401: ", 0), 0u) << refused.out;

  testing::FollowingBrowser browser;
  // The sign-in runs inside the test process, while the call after it is made by the driver, which
  // has to find the stored token by itself.
  const McpOutcome signed_in = mcp_sign_in_job(dir.path(), "demo", nullptr, browser.opener());
  // Joined before the assertion, since a failed assertion returns from the test at once.
  browser.join();
  ASSERT_TRUE(signed_in.ok) << signed_in;

  auto called = testing::run_headless({"mcp-call", "--workspace", ws, "demo", "greet", R"({"name":"Bo"})"});
  EXPECT_EQ(called.status, 0) << called.err;
  EXPECT_EQ(called.out, "ok\nHello, Bo!\n");
}

}  // namespace
}  // namespace mossvane
