// The agent panel drawn through the window's host: the window's focus
// reaches the panel, the composer's "Remember..." opens the window's
// Remember dialog, and a transcript link inside the workspace becomes the
// hub's open-file request while one that leaves it does not.
#include "main/hosts/agent_panel_host.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "agent_panel/agent_ui.hpp"
#include "view_driver.hpp"
#include "widgets/activity_paint.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Runs the host against a bare app with a live session, one drawn frame per `draw` call.
class AgentPanelHost : public ::testing::Test {
 protected:
  AgentPanelHost() {
    // View memory belongs to no fixture member, so it is cleared at both ends to keep one test's
    // entries out of the next.
    view_memory_clear();
    app_.agent_panel.session = new_live_session(1);
    app_.agent_panel.gh_checked = true;
    app_.agent_panel.connections = ConnectionSnapshot{};
    app_.agent_panel.command_console_dismissed = true;
  }
  ~AgentPanelHost() override {
    // Runs while `app_` is still whole, since members are destroyed after this body; a test that
    // started no run has no runtime.
    if (app_.agent_panel.runtime) app_.agent_panel.runtime->shutdown();
    view_memory_clear();
  }

  void draw() {
    driver_.frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(520, 700));
      ImGui::Begin("##agent_column_host_test", nullptr, ImGuiWindowFlags_NoTitleBar);
      (void)draw_agent_panel_host(app_);
      ImGui::End();
    });
  }

  ViewDriver driver_;
  App app_;
};

TEST_F(AgentPanelHost, TheWindowsFocusSetsTheRepaintIntervalOfTheRun) {
  // Going back to false shows that the interval follows the focus both ways, 125 ms to 50 ms and
  // back.
  for (const bool focused : {false, true, false}) {
    app_.frame.window_focused = focused;
    draw();
    EXPECT_EQ(app_.agent_panel.session.repaint_interval_ms->load(),
              focused ? kFocusedRepaintMs : kUnfocusedRepaintMs);
    EXPECT_EQ(live_repaint_ms(), focused ? 50u : 125u);
  }
}

TEST_F(AgentPanelHost, RememberFromTheMenuOpensTheRememberDialog) {
  app_.agent_panel.remember_requested = true;
  draw();
  EXPECT_TRUE(app_.session.remember_open);
  // The request is used up by the draw, so the next frame does not ask again.
  EXPECT_FALSE(app_.agent_panel.remember_requested);
}

TEST_F(AgentPanelHost, ALinkInsideTheWorkspaceBecomesTheOpenFileRequest) {
  app_.workspace_view.workspace_path = std::filesystem::path("/home/dev/proj");
  TranscriptItem prompt;
  prompt.role = TurnRole::User;
  prompt.text = "hello";
  app_.agent_panel.session.transcript.push_back(prompt);
  // From /home/dev/proj this climbs to /home/etc/passwd, outside the workspace. It goes first,
  // while the slot is still empty, because the host does not clear the slot.
  store_pending_text("pending_mossvane_file", "../../etc/passwd");
  draw();
  EXPECT_FALSE(app_.hub.open_file_request.has_value());

  // The spaces around the path must be gone from the joined result.
  store_pending_text("pending_mossvane_file", " src/main.cpp ");
  draw();
  EXPECT_EQ(app_.hub.open_file_request, std::optional<std::string>("/home/dev/proj/src/main.cpp"));
}

}  // namespace
}  // namespace mossvane
