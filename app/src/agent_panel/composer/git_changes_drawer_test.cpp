// The Git changes drawer in headless frames over real repositories: the
// toggle opens it, a row opens its file, a deleted file's row and the Diff
// button show the diff, ten conflicts show eight rows and a link to the
// rest, and without a status yet the header has no counts.
#include "agent_panel/composer/git_changes_drawer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "git_repo.hpp"
#include "view_driver.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ViewDriver;

// Runs the drawer in a window of fixed size through one stored draw function. That function reads
// `root_` and `snapshot_` anew in each frame, so a test changes what is shown by assigning a
// member and running more frames. Clicks are then checked through the request fields left on
// `panel_`.
class GitChangesDrawerView : public ::testing::Test {
 protected:
  GitChangesDrawerView() {
    draw_ = [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver_.fonts().text, driver_.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 700));
      ImGui::Begin("##drawer_test", nullptr, ImGuiWindowFlags_NoTitleBar);
      GitDrawerInputs in;
      in.accent = tt().accent;
      in.workspace_root = root_;
      // An unset optional becomes a null pointer, which is the drawer's "still loading" state.
      in.snapshot = snapshot_ ? &*snapshot_ : nullptr;
      draw_git_changes_drawer(panel_, in);
      ImGui::End();
    };
  }
  std::size_t probed_with(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& item : driver_.items())
      if (item.label.starts_with(prefix)) ++n;
    return n;
  }
  // Frames run first because the click looks for an item by the label recorded while drawing. It
  // works only on a closed drawer, as the toggle's label changes once open. A failed ASSERT here
  // leaves this helper, not the test that called it.
  void open_drawer() {
    driver_.frames(2, draw_);
    ASSERT_TRUE(driver_.click("Expand Git changes", draw_));
    driver_.frames(2, draw_);
    ASSERT_TRUE(driver_.find("Collapse Git changes"));
  }

  testing::GitTestRepo repo_;
  // Initialised from `repo_`, which therefore has to be declared before it.
  std::optional<fs::path> root_ = repo_.path();
  std::optional<GitStatusSnapshot> snapshot_;
  ViewDriver driver_;
  AgentPanel panel_;
  ViewDriver::Draw draw_;
};

TEST_F(GitChangesDrawerView, ARowOpensItsFileAndADeletedOneItsDiff) {
  repo_.write("src/kept.cpp", "one\ntwo\n");
  repo_.write("gone.txt", "bye\n");
  repo_.commit_all("start");
  // The edit is left unstaged while `git rm` stages its deletion, so the two files end up in
  // different groups with one entry each.
  repo_.write("src/kept.cpp", "one\nchanged\nthree\n");
  repo_.git({"rm", "-q", "gone.txt"});
  snapshot_ = read_git_status(repo_.path());
  ASSERT_FALSE(snapshot_->error) << *snapshot_->error;

  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("drawer files:2 files"));
  EXPECT_TRUE(driver_.find("drawer branch:main"));
  EXPECT_FALSE(driver_.find("drawer row:src/kept.cpp")) << "closed until opened";
  open_drawer();
  EXPECT_TRUE(driver_.find("drawer group:Staged 1"));
  EXPECT_TRUE(driver_.find("drawer group:Working tree 1"));
  EXPECT_TRUE(driver_.find("drawer letter:D gone.txt"));
  EXPECT_TRUE(driver_.find("drawer letter:M src/kept.cpp"));

  ASSERT_TRUE(driver_.click("drawer row:src/kept.cpp", draw_));
  ASSERT_TRUE(panel_.open_file_request);
  EXPECT_TRUE(fs::equivalent(*panel_.open_file_request, repo_.path() / "src" / "kept.cpp"));
  EXPECT_FALSE(panel_.diff_preview_request);

  // Cleared so that the next check sees only what the following click did.
  panel_.open_file_request.reset();
  ASSERT_TRUE(driver_.click("drawer row:gone.txt", draw_));
  EXPECT_FALSE(panel_.open_file_request) << "a deleted file opens its diff, not the editor";
  // The second value differs with the group: true for the staged deletion, false for the working
  // tree edit further down.
  EXPECT_EQ(panel_.diff_preview_request, (AgentPanel::DiffPreviewRequest{"gone.txt", true}));

  panel_.diff_preview_request.reset();
  ASSERT_TRUE(driver_.click("drawer diff:src/kept.cpp", draw_));
  EXPECT_EQ(panel_.diff_preview_request, (AgentPanel::DiffPreviewRequest{"src/kept.cpp", false}));
  EXPECT_FALSE(panel_.open_file_request) << "the button keeps its click from the row";
}

TEST_F(GitChangesDrawerView, TenConflictsShowEightRowsAndTheRestInSourceControl) {
  // Both branches rewrite the same ten files from a common base, so the merge stops with a
  // conflict in each. Git reports that as a failure, which is why the merge goes through `try_git`
  // with its result dropped.
  for (int i = 0; i < 10; ++i) repo_.write("f" + std::to_string(i) + ".txt", "base\n");
  repo_.commit_all("base");
  repo_.git({"checkout", "-q", "-b", "other"});
  for (int i = 0; i < 10; ++i) repo_.write("f" + std::to_string(i) + ".txt", "theirs\n");
  repo_.commit_all("theirs");
  repo_.git({"checkout", "-q", "main"});
  for (int i = 0; i < 10; ++i) repo_.write("f" + std::to_string(i) + ".txt", "ours\n");
  repo_.commit_all("ours");
  (void)repo_.try_git({"merge", "other"});
  snapshot_ = read_git_status(repo_.path());
  ASSERT_EQ(snapshot_->conflicted.size(), 10u);

  open_drawer();
  // Eight rows and the "2 more" in the link make up the ten, while the group header still counts
  // all of them.
  EXPECT_EQ(probed_with("drawer row:"), 8u);
  EXPECT_EQ(probed_with("drawer group:"), 1u);
  EXPECT_TRUE(driver_.find("drawer group:Conflicts 10"));
  EXPECT_TRUE(driver_.find("\xEE\x81\xAC 2 more in Source Control"));
  ASSERT_TRUE(driver_.click(snapshot_->conflicted.front().path.insert(0, "drawer row:"), draw_));
  EXPECT_FALSE(panel_.open_file_request);
  ASSERT_TRUE(panel_.diff_preview_request);
  ASSERT_TRUE(driver_.click("drawer remainder", draw_));
  EXPECT_TRUE(panel_.source_control_review_request);
}

TEST_F(GitChangesDrawerView, WithoutAStatusYetTheHeaderHasNoCountsAndTheDrawerSaysSo) {
  // `snapshot_` has not been assigned yet, so these checks cover the loading state.
  open_drawer();
  EXPECT_EQ(probed_with("drawer files:"), 0u);
  EXPECT_EQ(probed_with("drawer branch:"), 0u);
  EXPECT_EQ(probed_with("drawer added:"), 0u);
  EXPECT_TRUE(driver_.find("Loading Git status..."));
  EXPECT_EQ(probed_with("drawer row:"), 0u);

  // Outside a repository.
  snapshot_ = GitStatusSnapshot{};
  // The drawer is not opened again: its flag lives in the window's storage and lasts across
  // frames, so only the body's message changes.
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Not a Git repository."));
  // Clean.
  snapshot_ = read_git_status(repo_.path());
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("No Git changes."));
  // A total of zero is shown, unlike the missing total at the start of this test.
  EXPECT_TRUE(driver_.find("drawer files:0 files"));
}

}  // namespace
}  // namespace mossvane
