/*
 * Runs the trust prompt against an mcp.json saved in a temporary folder. Jobs run inline, so each
 * result already waits in the channel when the test drains it.
 */
#include "agent_panel/mcp_trust_prompt.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "mcp/trust.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The transport is left at its default, which the tests rely on being stdio.
McpServerConfig stdio(std::string name, std::string command, std::vector<std::string> args,
                      bool enabled = true) {
  McpServerConfig s;
  s.name = std::move(name);
  s.command = std::move(command);
  s.args = std::move(args);
  s.enabled = enabled;
  return s;
}

// The job has finished by the time this spawn returns true, so no test needs to wait.
McpTrustSpawn inline_spawn() {
  return [](std::function<void()> job) {
    job();
    return true;
  };
}

class McpTrust : public ::testing::Test {
 protected:
  McpTrust() {
    // Of the four servers saved, two qualify for the question: "docs" is not stdio and "off" is
    // disabled.
    McpServerConfig http;
    http.name = "docs";
    http.transport = McpTransport::Http;
    http.url = "https://docs.example/mcp";
    EXPECT_TRUE(
        save_mcp_config(root.path(), {stdio("files", "npx", {"-y", "files-server"}),
                                      stdio("db", "python3", {"db.py"}), stdio("off", "x", {}, false), http})
            .has_value());
  }
  testing::ConfigSandbox sandbox;
  testing::TempDir root;
  McpTrustPrompt prompt;
};

TEST_F(McpTrust, TheTickedServersAreTrustedAndTheOthersAskedAgain) {
  start_mcp_trust_check(prompt, root.path(), inline_spawn());
  ASSERT_TRUE(drain_mcp_trust(prompt));
  ASSERT_TRUE(prompt.open);
  ASSERT_EQ(prompt.rows.size(), 2u);
  EXPECT_EQ(prompt.rows[0].server.name, "files");
  EXPECT_EQ(mcp_command_line(prompt.rows[0].server), "npx -y files-server");
  // Rows follow the order of the file, so this unticks "db" and leaves "files" to be recorded.
  prompt.rows[1].ticked = false;
  trust_and_run(prompt, inline_spawn());
  ASSERT_TRUE(drain_mcp_trust(prompt));
  EXPECT_FALSE(prompt.open);
  EXPECT_EQ(prompt.decided, McpTrustChoice::TrustAndRun);
  EXPECT_TRUE(mcp_server_is_trusted(root.path(), stdio("files", "npx", {"-y", "files-server"})));
  EXPECT_FALSE(mcp_server_is_trusted(root.path(), stdio("db", "python3", {"db.py"})));

  // The next run asks only about the one left out.
  McpTrustPrompt again;
  // A new prompt starts with no rows, so what it lists comes from the store alone.
  start_mcp_trust_check(again, root.path(), inline_spawn());
  ASSERT_TRUE(drain_mcp_trust(again));
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0].server.name, "db");
  run_without_servers(again);
  EXPECT_EQ(again.decided, McpTrustChoice::RunWithout);
  // Running without the servers writes no trust record, so "db" would be asked about again.
  EXPECT_FALSE(mcp_server_is_trusted(root.path(), stdio("db", "python3", {"db.py"})));
}

TEST_F(McpTrust, NothingToAskLetsTheRunStart) {
  testing::TempDir empty;
  // With no server to list, the job still reports, and draining that empty result decides the run.
  start_mcp_trust_check(prompt, empty.path(), inline_spawn());
  ASSERT_TRUE(drain_mcp_trust(prompt));
  EXPECT_FALSE(prompt.open);
  EXPECT_EQ(prompt.decided, McpTrustChoice::TrustAndRun);
}

}  // namespace
}  // namespace mossvane
