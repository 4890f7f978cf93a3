// A project's MCP server, trusted and started in the window as a person
// would, is offered to the model in the next run: its tools are in the
// request's tool list under their "mcp__<server>__<tool>" names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "mcp/config.hpp"
#include "mcp_peers.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

TEST(McpOfferedWindow, AServerTrustedAndStartedIsInTheNextRequestsTools) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "node"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  if (!fs::exists(mossvane::testing::everything_server_js()))
    GTEST_SKIP() << "server-everything is not installed (scripts/install-deps); window not checked";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Hello there.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write(".git/info/exclude", ".mcp.json\n.mossvane/\n");
  ASSERT_TRUE(mossvane::save_mcp_config(
      ws.path(), {mossvane::testing::everything_stdio_config("everything", "mcp-offered-window-test")}));
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json",
                                     R"({"onboarding_done": true, "chat_focus_mode": false})");
  mossvane::Json account = {{"id", "local-1"},
                            {"provider", "ollama"},
                            {"mode", "Local"},
                            {"label", "Local"},
                            {"base_url", server.chat_base_url()},
                            {"models", {"scripted"}},
                            {"default_model", "scripted"},
                            {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json",
                                     mossvane::Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "mcp_offered_script.sh", {ws.path().string(), out.string(), "everything", "Say hello"}, dir.path(), out,
      {}, run));
  const std::string listed = file_contents(out / "tools.txt");
  ASSERT_NE(listed.find("Tool echo"), std::string::npos) << listed;

  // The run's first request offers the server's tools by their full names.
  mossvane::Json body;
  for (const mossvane::testing::ModelRequest& request : server.requests()) {
    if (request.body.find("Say hello") != std::string::npos) {
      body = request.json();
      break;
    }
  }
  ASSERT_TRUE(body.is_object()) << "no request carried the prompt\n" << run.log;
  std::vector<std::string> names;
  if (body.contains("tools")) {
    for (const mossvane::Json& tool : body.at("tools")) {
      if (tool.contains("function")) names.push_back(tool.at("function").value("name", ""));
    }
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "mcp__everything__echo"), names.end())
      << body.dump(2).substr(0, 4000);
}

}  // namespace
