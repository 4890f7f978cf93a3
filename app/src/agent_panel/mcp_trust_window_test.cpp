// The MCP trust window in headless frames: unticking one server and
// trusting the rest records only the ticked one.
#include "agent_panel/mcp_trust_window.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "mcp/trust.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Goes from a saved config through the check and two clicks to the stored trust, so the window and
// the prompt logic are tested together.
TEST(McpTrustWindow, TrustAndRunRecordsTheTickedServers) {
  testing::ConfigSandbox sandbox;
  testing::TempDir root;
  McpServerConfig a;
  a.name = "files";
  a.command = "npx";
  a.args = {"files-server"};
  McpServerConfig b = a;
  b.name = "db";
  b.command = "python3";
  ASSERT_TRUE(save_mcp_config(root.path(), {a, b}).has_value());
  // Runs the job at once on the calling thread, so its result is there for the next drain and the
  // test needs no waiting.
  const McpTrustSpawn spawn = [](std::function<void()> job) {
    job();
    return true;
  };
  McpTrustPrompt prompt;
  start_mcp_trust_check(prompt, root.path(), spawn);
  ViewDriver driver;
  const ViewDriver::Draw draw = [&] {
    // The window takes its colours from the widget theme, so the theme is set before it is drawn.
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver.fonts().text, driver.fonts().mono});
    (void)drain_mcp_trust(prompt);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("##trust_test", nullptr, ImGuiWindowFlags_NoTitleBar);
    show_mcp_trust_window(prompt, spawn);
    ImGui::End();
  };
  // The rows are laid out first, since the click finds its target by the probed server name.
  driver.frames(2, draw);
  ASSERT_TRUE(driver.click("db", draw));
  EXPECT_FALSE(prompt.rows[1].ticked);
  ASSERT_TRUE(driver.click("Trust and run", draw));
  // One more frame runs drain_mcp_trust again after the click.
  driver.frames(1, draw);
  EXPECT_EQ(prompt.decided, McpTrustChoice::TrustAndRun);
  EXPECT_TRUE(mcp_server_is_trusted(root.path(), a));
  EXPECT_FALSE(mcp_server_is_trusted(root.path(), b));
}

}  // namespace
}  // namespace mossvane
