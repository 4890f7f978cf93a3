// The sidebar's change-impact box and its details window through the view
// driver over a real repository: the analysis runs as a job and opens the
// window, the hand-offs fill the agent slot, a symbol opens its side's
// diff, the noisy names toggle, and Escape closes the window.
#include "source_control/change_impact_view.hpp"

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "source_control/impact_handoff.hpp"
#include "source_control/scm_sidebar.hpp"
#include "source_control/scm_test_support.hpp"
#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;

// Draws the whole sidebar in a fixed 380 by 780 window and works it through probe labels. A test
// fills p_.state, runs frames, then looks a label up with has or clicks it with tap. The draw
// closure reads the fixture's own state, so a change made between two frames shows in the next
// one.
class ChangeImpactView : public ::testing::Test {
 protected:
  testing::ViewDriver::Draw draw() {
    return [this] {
      begin_modal_frame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(380, 780));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      scm_sidebar(p_.state, p_.services, ScmSidebarContext{});
      ImGui::End();
    };
  }
  bool has(std::string_view label) const { return driver_.find(label).has_value(); }
  // Draws one more frame after the click, so what the click changed in the state is on screen
  // before the test looks. A failed click returns false without that frame.
  bool tap(std::string_view label) {
    if (!driver_.click(label, draw())) return false;
    driver_.frame(draw());
    return true;
  }

  testing::ViewDriver driver_;
  testing::ScmPanel p_;
};

// Takes one report from the analysis through the window, both hand-offs and a second analysis. The
// steps build on each other, since state left by one is used by the next.
TEST_F(ChangeImpactView, TheAnalysisOpensTheDetailsAndTheHandoffFillsTheSlot) {
  GitTestRepo repo;
  repo.write("src/lib.rs", "pub fn parse_config() -> u32 {\n    1\n}\n");
  repo.write("src/main.rs", "fn main() {\n    parse_config();\n}\n");
  repo.commit_all("rust");
  // This edit is left uncommitted and unstaged, so parse_config is the touched symbol and its diff
  // opens on the working-tree side, as checked below.
  repo.write("src/lib.rs", "pub fn parse_config() -> u32 {\n    2\n}\n");
  p_.state.workspace_root = repo.path();
  p_.state.status = std::make_shared<const GitStatusSnapshot>(read_git_status(repo.path()));
  driver_.frames(2, draw());
  ASSERT_TRUE(has("Analyze change impact"));
  EXPECT_FALSE(has("Impact details")) << "no report yet";

  ASSERT_TRUE(tap("Analyze change impact"));
  // The job's result reaches the state only through apply_through below, which leaves time to look
  // at the disabled button and the running label.
  EXPECT_EQ(p_.started(), 1);
  EXPECT_TRUE(has("Analyze change impact disabled"));
  EXPECT_TRUE(has("Analyzing"));
  ASSERT_TRUE(p_.apply_through<scm::ChangeImpactLoaded>());
  driver_.frames(2, draw());
  ASSERT_TRUE(p_.state.impact_report);
  EXPECT_TRUE(p_.state.impact_details_open) << "the report opens the window by itself";
  EXPECT_TRUE(has("Count High " + std::to_string(p_.state.impact_report->high)));
  EXPECT_TRUE(has("Count Med " + std::to_string(p_.state.impact_report->medium)));
  ASSERT_TRUE(has("Impact row parse_config")) << "the touched function is listed";

  // A symbol opens its file on the working-tree side; the window stays.
  ASSERT_TRUE(tap("Impact row parse_config"));
  ASSERT_TRUE(p_.state.focus);
  EXPECT_EQ(p_.state.focus->path, "src/lib.rs");
  EXPECT_FALSE(p_.state.focus->staged);
  EXPECT_TRUE(p_.state.impact_details_open);

  // The window's hand-off fills the slot and closes the window.
  ASSERT_TRUE(tap("Fix risks with agent"));
  ASSERT_TRUE(p_.state.pending_agent_request);
  EXPECT_EQ(p_.state.pending_agent_request->label, "Fix change-impact risks");
  EXPECT_NE(p_.state.pending_agent_request->prompt.find("`parse_config` in `src/lib.rs:1`"),
            std::string::npos)
      << p_.state.pending_agent_request->prompt;
  EXPECT_FALSE(p_.state.impact_details_open);
  driver_.frame(draw());
  EXPECT_FALSE(has("Fix risks with agent"));

  // The sidebar's own buttons.
  p_.state.pending_agent_request.reset();
  // The slot was emptied just above, so a request found now comes from this button. The label
  // without "disabled" also shows that impact_can_verify held for the report.
  ASSERT_TRUE(tap("Ask agent to verify"));
  ASSERT_TRUE(p_.state.pending_agent_request);
  EXPECT_EQ(p_.state.pending_agent_request->label, "Verify change impact");
  ASSERT_TRUE(tap("Impact details"));
  EXPECT_TRUE(p_.state.impact_details_open);
  driver_.frame(draw());
  ASSERT_TRUE(tap("Looks local"));
  EXPECT_FALSE(p_.state.impact_details_open);

  // Analysing again drops the old report at once.
  p_.state.impact_details_open = true;
  ASSERT_TRUE(tap("Analyze change impact"));
  EXPECT_FALSE(p_.state.impact_report);
  // The flag was set by hand before the click, so this shows that starting an analysis closes the
  // window.
  EXPECT_FALSE(p_.state.impact_details_open);
  EXPECT_TRUE(p_.state.impact_pending);
  ASSERT_TRUE(p_.apply_through<scm::ChangeImpactLoaded>());
  EXPECT_TRUE(p_.state.impact_report);
}

// Uses a report made by hand in place of the job's: its one item is noise and the other counts
// keep their defaults, which gives chips at 0 and a greyed verify button.
TEST_F(ChangeImpactView, NoiseOnlyDisablesVerifyTheToggleShowsNamesAndEscapeCloses) {
  GitTestRepo repo;
  repo.write("a.txt", "changed\n");
  p_.state.workspace_root = repo.path();
  p_.state.status = std::make_shared<const GitStatusSnapshot>(read_git_status(repo.path()));
  ChangeImpactReport r;
  r.scope = "uncommitted changes vs HEAD";
  r.summary = "Only common names.";
  ImpactItem noise;
  noise.name = "open";
  noise.path = "src/open.rs";
  noise.level = ImpactLevel::Noise;
  r.items = {noise};
  // The count is a field of its own and is not worked out from the items, so both must be set for
  // chip and toggle to agree.
  r.noise = 1;
  p_.state.impact_report = r;
  p_.state.impact_details_open = true;
  driver_.frames(2, draw());
  EXPECT_TRUE(has("Ask agent to verify disabled"));
  EXPECT_TRUE(has("Count Noise 1")) << "the noise chip shows when there is noise";
  EXPECT_TRUE(has("Count High 0"));
  EXPECT_FALSE(has("Impact row open")) << "noisy names wait behind the toggle";
  ASSERT_TRUE(tap("Noise toggle"));
  driver_.frame(draw());
  EXPECT_TRUE(p_.state.impact_show_noise);
  EXPECT_TRUE(has("Impact row open"));
  // The sidebar's disabled button starts nothing.
  ASSERT_TRUE(tap("Modal ask agent to verify"));
  // The tap succeeds because the label is on screen; what matters is that the slot stays empty.
  EXPECT_FALSE(p_.state.pending_agent_request);

  // The key closes the modal, and show_changes_scroll_area then clears the flag in the state.
  driver_.press(ImGuiKey_Escape, draw());
  driver_.frame(draw());
  EXPECT_FALSE(p_.state.impact_details_open);
  EXPECT_FALSE(has("Noise toggle"));
  EXPECT_TRUE(p_.state.impact_show_noise) << "the toggle outlives the window";
  EXPECT_TRUE(p_.state.impact_report) << "the report stays in the box";
}

}  // namespace
}  // namespace mossvane
