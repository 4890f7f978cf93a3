// The Agents tab drawn by the view driver over a real temporary workspace:
// a new agent's editor from "Create agent" disabled to an edited agent with
// its avatars unlocked, the class window keeping a short HEX with its
// warning, the delete confirmation moving between cards, and the route
// picker's unavailable saved route.
#include "agents_tab/agents_tab_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config_sandbox.hpp"
#include "drawn_glyphs.hpp"
#include "roster/roster.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

class AgentsTabView : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_default_roster(dir_.path())); }

  ViewDriver::Draw draw() {
    return [this] {
      jobs_.drain(state_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width_, 780));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      show_agents_tab(state_, jobs_.jobs(), services_, root_, frame_);
      ImGui::End();
    };
  }
  // Frames until `done` holds, the jobs given time between them.
  bool frames_until(const std::function<bool()>& done) { return driver_.frames_until(done, draw()); }
  std::size_t roster_size() const { return load_agent_roster(dir_.path()).size(); }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  std::optional<fs::path> root_ = dir_.path();
  AgentsTabState state_;
  AgentsTabServices services_;
  AgentsTabFrame frame_;
  testing::PanelTestJobs<AgentsTabState> jobs_;
  ViewDriver driver_;
  float width_ = 340;
};

TEST_F(AgentsTabView, ANewAgentIsCreatedFromTheEditorAndTurnsIntoAnEditedOne) {
  ASSERT_TRUE(frames_until([&] { return !state_.roster.empty(); }));
  const std::size_t before = roster_size();
  ASSERT_TRUE(driver_.click("New agent", draw()));
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("New agent"));
  EXPECT_TRUE(driver_.find("Create agent disabled"));
  EXPECT_TRUE(driver_.find("Name required"));
  EXPECT_TRUE(driver_.find("Save the agent to unlock avatar uploads."));

  ASSERT_TRUE(driver_.click("Agent name", draw()));
  driver_.type("Ada", draw());
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Create agent enabled"));
  EXPECT_TRUE(driver_.find("Unsaved changes"));
  ASSERT_TRUE(driver_.click("Create agent", draw()));
  ASSERT_TRUE(frames_until([&] { return roster_size() == before + 1 && !state_.busy; }));
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("Edit agent"));
  EXPECT_TRUE(driver_.find("Save changes disabled"));
  EXPECT_TRUE(driver_.find("No changes yet"));
  EXPECT_TRUE(driver_.find("Upload icon"));
  EXPECT_TRUE(driver_.find("Set error"));
  EXPECT_FALSE(driver_.find("Save the agent to unlock avatar uploads."));
  EXPECT_EQ(load_agent_roster(dir_.path()).back().display_name, "Ada");
}

// The agent editor in the least window (720 x 540): its Close, Save and
// Cancel stand inside the window; Escape and a click beside it close it as
// Close does, and with unsaved edits they ask first, where Escape keeps
// editing.
TEST_F(AgentsTabView, TheEditorFitsTheLeastWindowAndEscapeOrAClickBesideItCloses) {
  ImGui::GetIO().DisplaySize = ImVec2(720, 540);
  width_ = 300;
  ASSERT_TRUE(frames_until([&] { return !state_.roster.empty(); }));
  const std::string edit = "Edit " + state_.roster[0].display_name;
  const auto inside = [&](const char* label) {
    const auto item = driver_.find(label);
    return item && item->rect.x0 >= 0 && item->rect.y0 >= 0 && item->rect.x1 <= 720 && item->rect.y1 <= 540;
  };
  struct Row {
    const char* how;
    bool escape;  // else a click beside the window
  };
  for (const Row row : {Row{"Escape", true}, Row{"a click beside it", false}}) {
    ASSERT_TRUE(driver_.click(edit, draw())) << row.how;
    driver_.frames(3, draw());
    ASSERT_TRUE(state_.editor.open) << row.how;
    for (const char* label : {"Close agent editor", "Save changes", "Cancel agent editor"})
      EXPECT_TRUE(inside(label)) << label << " is out of the 720x540 window";
    if (row.escape) {
      driver_.press(ImGuiKey_Escape, draw());
    } else {
      ASSERT_TRUE(driver_.click_at(ImVec2(4, 536), draw()));
    }
    driver_.frame(draw());
    EXPECT_FALSE(state_.editor.open) << row.how << " left the editor open";
    driver_.frames(2, draw());
  }

  // With an unsaved name, Escape asks; Escape again keeps editing.
  ASSERT_TRUE(driver_.click(edit, draw()));
  driver_.frames(3, draw());
  ASSERT_TRUE(driver_.click("Agent name", draw()));
  driver_.type("x", draw());
  ASSERT_TRUE(driver_.click("Edit agent", draw()));  // out of the field, which keeps the text
  driver_.press(ImGuiKey_Escape, draw());
  driver_.frames(3, draw());
  EXPECT_TRUE(state_.editor.confirm_discard);
  EXPECT_TRUE(driver_.find("Save changes before closing?"));
  driver_.press(ImGuiKey_Escape, draw());
  driver_.frames(2, draw());
  EXPECT_FALSE(state_.editor.confirm_discard);
  EXPECT_TRUE(state_.editor.open);
}

TEST_F(AgentsTabView, TheClassWindowKeepsAShortHexAndWarns) {
  ASSERT_TRUE(frames_until([&] { return !state_.roster.empty(); }));
  ASSERT_TRUE(driver_.click("Manage classes", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Class defaults title"));
  EXPECT_TRUE(driver_.find("Save class defaults enabled"));
  state_.classes[0].color = "#5A";
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("HEX #5A"));
  EXPECT_TRUE(driver_.find("Use #RRGGBB"));
  EXPECT_TRUE(driver_.find("Save class defaults disabled"));
  EXPECT_TRUE(driver_.find("Every class needs a name and valid #RRGGBB color."));
  // Another class selected: the warning of the footer stays.
  ASSERT_TRUE(driver_.click("Class row scout", draw()));
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("Edit scout"));
  EXPECT_TRUE(driver_.find("Every class needs a name and valid #RRGGBB color."));
  ASSERT_TRUE(driver_.click("Cancel class defaults", draw()));
  driver_.frames(2, draw());
  EXPECT_FALSE(state_.class_manager_open);
  EXPECT_FALSE(driver_.find("Class defaults title"));
}

TEST_F(AgentsTabView, TheDeleteConfirmationMovesToTheSecondCard) {
  ASSERT_TRUE(frames_until([&] { return state_.roster.size() >= 2; }));
  const std::string first = state_.roster[0].display_name;
  const std::string second = state_.roster[1].display_name;
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Delete " + first, draw()));
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Confirm delete " + first));
  ASSERT_TRUE(driver_.click("Delete " + second, draw()));
  driver_.frame(draw());
  EXPECT_FALSE(driver_.find("Confirm delete " + first));
  EXPECT_TRUE(driver_.find("Edit " + first));
  EXPECT_TRUE(driver_.find("Confirm delete " + second));
  const std::size_t before = roster_size();
  ASSERT_TRUE(driver_.click("Confirm delete " + second, draw()));
  ASSERT_TRUE(frames_until([&] { return roster_size() == before - 1 && !state_.busy; }));
}

TEST_F(AgentsTabView, TheRoutePickerShowsAnUnavailableSavedRoute) {
  std::string route = "codex:m2";
  const std::vector<RouteOption> options = {{"codex", "Codex", "m1", true}, {"acct1", "Local", "llama", false}};
  auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("##route", nullptr, ImGuiWindowFlags_NoDecoration);
    show_model_route_block(route, options);
    ImGui::End();
  };
  driver_.frame(body);
  EXPECT_TRUE(driver_.find("Route picker Codex \xC2\xB7 m2"));
  ASSERT_TRUE(driver_.click("Route picker Codex \xC2\xB7 m2", body));
  driver_.frames(2, body);
  EXPECT_TRUE(driver_.find("Saved route unavailable: Codex \xC2\xB7 m2"));
  EXPECT_TRUE(driver_.find("Route group Codex"));
  EXPECT_TRUE(driver_.find("Route group Local"));
  EXPECT_TRUE(driver_.find("Route codex:m1"));
  ASSERT_TRUE(driver_.click("Route account:acct1:llama", body));
  EXPECT_EQ(route, "account:acct1:llama");
}

// As narrow as the sidebar at the window's smallest size: an agent's tier
// and "Manage classes" go under their card's title rather than over it.
TEST_F(AgentsTabView, CardTitlesGiveWayToWhatStandsAtTheirRightEnd) {
  width_ = 134;
  ASSERT_TRUE(frames_until([&] { return !state_.roster.empty(); }));
  driver_.frame(draw());
  const std::string lead = state_.roster[0].display_name;
  struct Row {
    std::string text, control, control_label;
  };
  const std::vector<Row> rows = {
      {"Class defaults", "Manage classes", "Manage classes"},
      {"Agent card " + lead, "Tier " + lead + " supervised", "supervised"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(testing::text_clear_of_control(driver_, row.text, row.control, row.control_label), "") << row.text;
  }
}

}  // namespace
}  // namespace mossvane
