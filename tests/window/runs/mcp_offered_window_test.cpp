// A project's MCP server, trusted and started in the window as a person
// would, is offered to the model in the next run: its tools are in the
// request's tool list under their "mcp__<server>__<tool>" names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "mcp/config.hpp"
#include "mcp_peers.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(McpOfferedWindow, AServerTrustedAndStartedIsInTheNextRequestsTools) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "node");
  if (!std::filesystem::exists(mossvane::testing::everything_server_js()))
    GTEST_SKIP() << "server-everything is not installed (scripts/install-deps); window not checked";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Hello there.").finish("stop").done());
  WindowFixture window;
  window.project().write(".git/info/exclude", ".mcp.json\n.mossvane/\n");
  ASSERT_TRUE(mossvane::save_mcp_config(
      window.project_path(), {mossvane::testing::everything_stdio_config("everything", "mcp-offered-window-test")}));
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  ASSERT_NO_FATAL_FAILURE(window.run("mcp_offered_script.sh", {"everything", "Say hello"}));
  const std::string listed = file_contents(window.out() / "tools.txt");
  ASSERT_NE(listed.find("Tool echo"), std::string::npos) << listed;

  // The run's first request offers the server's tools by their full names.
  mossvane::Json body;
  for (const mossvane::testing::ModelRequest& request : server.requests()) {
    if (request.body.find("Say hello") != std::string::npos) {
      body = request.json();
      break;
    }
  }
  ASSERT_TRUE(body.is_object()) << "no request carried the prompt\n" << window.log();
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
