// The Capabilities page and rail drawn by the view driver over a real
// temporary workspace: the chip counts with the hooks file, a secret saved
// through the masked field, and a skill from a local bare repository that
// installs only once the trust box is ticked.
#include "skills_tab/capabilities_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "config_sandbox.hpp"
#include "drawn_glyphs.hpp"
#include "git_repo.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_secrets.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "skills_tab/modal_position.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

class CapabilitiesView : public ::testing::Test {
 protected:
  ViewDriver::Draw draw() {
    return [this] {
      jobs_.drain(state_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 1600));
      ImGui::Begin("##rail", nullptr, ImGuiWindowFlags_NoDecoration);
      show_section_chips(state_);
      const RailListReport report = show_skills_list(state_, "");
      apply_rail_selection(state_, report.drawn, report.clicked);
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(300, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 1600));
      ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration);
      show_skills_page(state_, jobs_.jobs(), services_, root_, "grok");
      ImGui::End();
    };
  }
  bool frames_until(const std::function<bool()>& done) { return driver_.frames_until(done, draw(), std::chrono::seconds(15)); }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  std::optional<fs::path> root_ = dir_.path();
  SkillsTabState state_;
  CapabilityServices services_ = default_capability_services();
  testing::PanelTestJobs<SkillsTabState> jobs_;
  ViewDriver driver_{ImVec2(1200, 1600)};
};

TEST_F(CapabilitiesView, TheEnvelopeChipCountsTheHooksAndTheTwoFixedRows) {
  dir_.write(".mossvane/hooks.json",
             R"({"hooks":[{"event":"PreToolUse","command":"true"},{"event":"Stop","command":"true"},)"
             R"({"event":"SessionStart","command":"true"}]})");
  ASSERT_TRUE(frames_until([&] { return driver_.find("Chip Envelope 5").has_value(); }));
  EXPECT_TRUE(driver_.find("Chip Skills 0"));
  ASSERT_TRUE(driver_.click("Chip Envelope 5", draw()));
  driver_.frames(2, draw());
  EXPECT_EQ(state_.section, static_cast<std::uint8_t>(CapabilitiesSection::Envelope));
  // The host rule selected the first row, so the pane explains it.
  EXPECT_EQ(state_.selected_id, "permission");
  EXPECT_TRUE(driver_.find("Hooks  3/3 enabled  \xC2\xB7  waiting for allow"));
  EXPECT_TRUE(driver_.find("Capability row PreToolUse 1"));
}

TEST_F(CapabilitiesView, AHooksFileThatDoesNotParseShowsItsErrorWhereTheHooksWouldBe) {
  // A map where the list of hooks belongs.
  dir_.write(".mossvane/hooks.json", R"({"hooks": {"event": "Stop", "command": "true"}})");
  state_.section = static_cast<std::uint8_t>(CapabilitiesSection::Envelope);
  ASSERT_TRUE(frames_until([&] { return state_.hooks_file_error.has_value(); }));
  driver_.frames(2, draw());
  const std::string path = (dir_.path() / ".mossvane" / "hooks.json").string();
  EXPECT_TRUE(driver_.find("hooks file error:" + *state_.hooks_file_error));
  EXPECT_EQ(state_.hooks_file_error->rfind(path + ": ", 0), 0u) << *state_.hooks_file_error;
  EXPECT_GT(state_.hooks_file_error->size(), path.size() + 2);

  // The same for the MCP list.
  dir_.write(".mossvane/mcp.json", R"({"servers": {"name": "x"}})");
  state_.section = static_cast<std::uint8_t>(CapabilitiesSection::Mcp);
  ASSERT_TRUE(frames_until([&] { return state_.mcp_file_error.has_value(); }));
  driver_.frames(2, draw());
  EXPECT_TRUE(driver_.find("mcp file error:" + *state_.mcp_file_error));
}

TEST_F(CapabilitiesView, ASavedSecretLeavesTheMaskedFieldEmptyAndIsListed) {
  state_.section = static_cast<std::uint8_t>(CapabilitiesSection::Secrets);
  ASSERT_TRUE(frames_until([&] { return state_.loaded_workspace.has_value(); }));
  ASSERT_TRUE(driver_.click("Secret name", draw()));
  driver_.type("API_TOKEN", draw());
  ASSERT_TRUE(driver_.click("Secret value", draw()));
  driver_.type("s3cr3t", draw());
  EXPECT_EQ(state_.secret_value_input, "s3cr3t");
  ASSERT_TRUE(driver_.click("Save##secret", draw()));
  EXPECT_TRUE(state_.secret_value_input.empty());
  EXPECT_EQ(state_.secret_name_input, "API_TOKEN");
  ASSERT_TRUE(frames_until([&] { return driver_.find("Capability row API_TOKEN").has_value(); }));
  EXPECT_EQ(read_mcp_secret("API_TOKEN"), "s3cr3t");
  EXPECT_TRUE(driver_.find("Chip Secrets 1"));
}

// A skill folder of this computer previews and installs as a repository
// does; the steps are numbered as they stand, with or without the
// compatibility step.
TEST_F(CapabilitiesView, ALocalSkillFolderInstallsAndTheStepsCountInOrder) {
  const fs::path folder = dir_.path().parent_path() / (dir_.path().filename().string() + "-local-skill");
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "SKILL.md");
    out << "---\nname: Tidy Imports\ndescription: Sorts the imports\n---\nRun isort.\n";
  }
  // The window's default size, where the grown dialog is taller than the
  // room below where it opens.
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  state_.add_capability_requested = true;
  ASSERT_TRUE(frames_until([&] { return driver_.find("Capability source").has_value(); }));
  for (const char* title : {"1 \xC2\xB7 Paste a source", "2 \xC2\xB7 Ask AI for setup guidance",
                            "3 \xC2\xB7 Preview & install"})
    EXPECT_TRUE(driver_.find(title)) << title;
  ASSERT_TRUE(driver_.click("Capability source", draw()));
  driver_.type(folder.string(), draw());
  driver_.frame(draw());
  for (const char* title : {"1 \xC2\xB7 Paste a source", "2 \xC2\xB7 Compatibility",
                            "3 \xC2\xB7 Ask AI for setup guidance", "4 \xC2\xB7 Preview & install"})
    EXPECT_TRUE(driver_.find(title)) << title;
  // Grown by three steps, the window takes its new height and place in the
  // next frames, as the toolkit sizes a window by what it held before.
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Preview skill"));
  EXPECT_LE(driver_.find("Preview skill")->rect.y1, 800.0f);
  ASSERT_TRUE(driver_.click("Preview skill", draw()));
  ASSERT_TRUE(frames_until([&] { return !state_.preview_running; }));
  ASSERT_TRUE(state_.preview) << state_.share_status.text.value_or("");
  EXPECT_EQ(state_.preview->name, "Tidy Imports");
  EXPECT_EQ(state_.preview->source_kind, "folder");
  // Grown by the source's steps and the preview past the room below where
  // it opened, the window rises to stay on the screen, and so does the
  // button that installs.
  driver_.frames(3, draw());
  const float screen_h = ImGui::GetIO().DisplaySize.y;
  const Rect window = driver_.find("Add a capability window")->rect;
  EXPECT_GT(window.height(), screen_h - initial_modal_position(1200, screen_h).y);
  EXPECT_GE(window.y0, 0.0f);
  EXPECT_LE(window.y1, screen_h - kModalScreenMargin + 0.5f);
  ASSERT_TRUE(driver_.click("I trust this workspace and its installed capabilities", draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(driver_.find("Install skill"));
  EXPECT_LE(driver_.find("Install skill")->rect.y1, window.y1);
  ASSERT_TRUE(driver_.click("Install skill", draw()));
  ASSERT_TRUE(frames_until([&] { return !state_.install_running; }));
  EXPECT_TRUE(fs::exists(dir_.path() / ".mossvane/skills/tidy-imports/SKILL.md"))
      << state_.share_status.text.value_or("");
  fs::remove_all(folder);
}

TEST_F(CapabilitiesView, InstallWaitsForTheTrustBox) {
  testing::GitTestRepo repo;
  repo.write("SKILL.md", "---\nname: Lint Helper\ndescription: Runs the linter\n---\nRun make lint.\n");
  repo.commit_all("skill");
  const fs::path bare = dir_.path().parent_path() / (dir_.path().filename().string() + "-skill.git");
  repo.git({"clone", "--bare", "-q", repo.path().string(), bare.string()});
  state_.add_capability_requested = true;
  ASSERT_TRUE(frames_until([&] { return driver_.find("Capability source").has_value(); }));
  ASSERT_TRUE(driver_.click("Capability source", draw()));
  driver_.type(bare.string(), draw());
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Preview skill", draw()));
  ASSERT_TRUE(frames_until([&] { return !state_.preview_running; }));
  ASSERT_TRUE(state_.preview) << state_.share_status.text.value_or("");
  EXPECT_EQ(state_.preview->name, "Lint Helper");
  driver_.frame(draw());
  EXPECT_TRUE(driver_.find("Check \"I trust this workspace\" (step 2) to enable install."));
  ASSERT_TRUE(driver_.click("Install skill", draw()));
  EXPECT_FALSE(state_.install_running);
  ASSERT_TRUE(driver_.click("I trust this workspace and its installed capabilities", draw()));
  EXPECT_TRUE(state_.workspace_trusted);
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Install skill", draw()));
  EXPECT_TRUE(state_.install_running);
  ASSERT_TRUE(frames_until([&] { return driver_.find("Installed: lint-helper").has_value(); }))
      << state_.share_status.text.value_or("");
  ASSERT_TRUE(frames_until([&] { return driver_.find("Capability row Lint Helper").has_value(); }))
      << state_.skills.size();
  EXPECT_TRUE(fs::exists(dir_.path() / ".mossvane/skills/lint-helper/SKILL.md"));
  fs::remove_all(bare);
}

TEST_F(CapabilitiesView, TheWindowDraggedPastTheRightEdgeKeepsItsGripOnScreen) {
  state_.add_capability_requested = true;
  ASSERT_TRUE(frames_until([&] { return driver_.find("Add a capability window").has_value(); }));
  const Rect start = driver_.find("Add a capability window")->rect;
  // Drag the title strip far past the right edge, as a hand would.
  ImVec2 at(start.x0 + 40, start.y0 + 10);
  driver_.move_to(at);
  driver_.frame(draw());
  ImGui::GetIO().MouseDown[0] = true;
  driver_.frame(draw());
  for (int i = 0; i < 12; ++i) {
    at.x += 200;
    driver_.move_to(at);
    driver_.frame(draw());
  }
  ImGui::GetIO().MouseDown[0] = false;
  driver_.frames(2, draw());
  const Rect moved = driver_.find("Add a capability window")->rect;
  EXPECT_GT(moved.x0, start.x0);
  EXPECT_FLOAT_EQ(moved.x0, 1200.0f - 120.0f);
  EXPECT_FLOAT_EQ(moved.y0, start.y0);
  // Closing and reopening puts it where it was left.
  state_.add_capability_requested = false;
  driver_.frame(draw());
  EXPECT_FALSE(driver_.find("Add a capability window"));
  state_.add_capability_requested = true;
  driver_.frame(draw());
  EXPECT_FLOAT_EQ(driver_.find("Add a capability window")->rect.x0, moved.x0);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The rail and the page as narrow as the window at its smallest size: a
// long skill name is cut before the level badge, the heading before its
// level and the trail before Reload; nothing is drawn under them.
class NarrowCapabilities : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw draw() {
    return [this] {
      jobs_.drain(state_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(134, 800));
      ImGui::Begin("##narrow_rail", nullptr, ImGuiWindowFlags_NoDecoration);
      const RailListReport report = show_skills_list(state_, "");
      apply_rail_selection(state_, report.drawn, report.clicked);
      ImGui::End();
      ImGui::SetNextWindowPos(ImVec2(134, 0));
      ImGui::SetNextWindowSize(ImVec2(160, 800));
      ImGui::Begin("##narrow_page", nullptr, ImGuiWindowFlags_NoDecoration);
      show_skills_page(state_, jobs_.jobs(), services_, root_, "grok");
      ImGui::End();
    };
  }

  testing::ConfigSandbox sandbox_;
  testing::TempDir dir_;
  std::optional<std::filesystem::path> root_ = dir_.path();
  SkillsTabState state_;
  CapabilityServices services_ = default_capability_services();
  testing::PanelTestJobs<SkillsTabState> jobs_;
  testing::ViewDriver driver_{ImVec2(800, 800)};
};

TEST_F(NarrowCapabilities, ALongSkillNameGivesWayToItsBadgeLevelAndReload) {
  const std::string name = "author-extension-kit";
  dir_.write(".mossvane/skills/" + name + "/SKILL.md",
             "---\nname: " + name + "\ndescription: Builds extensions\n---\nScaffold one.\n");
  const bool listed = driver_.frames_until_found("Capability row " + name, draw(), std::chrono::seconds(15));
  ASSERT_TRUE(listed);
  ASSERT_TRUE(driver_.click("Capability row " + name, draw()));
  driver_.frames(2, draw());
  ASSERT_TRUE(state_.selected_id.has_value());

  struct Row {
    std::string text, control, control_label;
  };
  const std::vector<Row> rows = {
      {"Capability title " + name, "Capability badge " + name, "Lv 1"},
      {name, "Lv 1", "Lv 1"},
      {"Selected capability", "Reload", "Reload"},
  };
  for (const Row& row : rows) {
    // Cut, not gone, and strictly beside its badge or button.
    EXPECT_EQ(testing::text_clear_of_control(driver_, row.text, row.control, row.control_label, false), "")
        << row.text;
  }
}

}  // namespace
}  // namespace mossvane
