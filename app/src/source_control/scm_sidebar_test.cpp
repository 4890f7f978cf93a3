// The Source Control sidebar through the view driver, over states built
// from real repositories: the status cards, the commit button, the banner,
// the sections and their confirmation, the branch picker, the findings and
// the leftover worktrees' removal.
#include "source_control/scm_sidebar.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <fstream>

#include "drawn_glyphs.hpp"
#include "git_repo.hpp"
#include "source_control/change_rows.hpp"
#include "source_control/scm_rules.hpp"
#include "source_control/scm_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GitTestRepo;
using testing::ScmPanel;
using testing::TempDir;

// Reads the repository at once on the calling thread, with no job involved, so a test can set up a
// state without waiting for a result. The snapshot is const: a test that wants another status
// makes a copy, changes it and puts the new pointer in the state.
std::shared_ptr<const GitStatusSnapshot> snapshot_of(const fs::path& folder) {
  return std::make_shared<const GitStatusSnapshot>(read_git_status(folder));
}

// The commit button's probed label includes this glyph as text while no commit runs. The
// "Committing" label has none.
const std::string kTick = glyph_text(0xE182);

// Draws the sidebar alone in a window of fixed height and finds its parts by their probed labels,
// which describe the last drawn frame. A test therefore changes the state first, draws, and only
// then looks. The context keeps its empty seams, so no review-notes row or graph panel takes room
// from the parts under test.
class ScmSidebarView : public ::testing::Test {
 protected:
  // The returned function captures `this` and reads width_ each time a frame runs, so a test can
  // change the width between frames without asking for a new function. It must not outlive the
  // fixture.
  testing::ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width_, 780));
      ImGui::Begin("##sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
      scm_sidebar(p_.state, p_.services, context_);
      ImGui::End();
    };
  }
  // Sets the folder and its status together, as after a finished read, but draws nothing. The
  // caller still has to run a frame before looking for a label.
  void show(const fs::path& repo) {
    p_.state.workspace_root = repo;
    p_.state.status = snapshot_of(repo);
  }
  // Clicks the item, then draws one more frame, so that what the click
  // changed is laid out before the next lookup.
  bool tap(std::string_view label) {
    // A failed click returns before the extra frame, so the labels of the last frame stay there
    // for the failure to be examined.
    if (!driver_.click(label, draw())) return false;
    driver_.frame(draw());
    return true;
  }
  bool has(std::string_view label) const { return driver_.find(label).has_value(); }
  // Whether any label starts with `prefix`.
  bool has_prefix(std::string_view prefix) const {
    for (const ProbedItem& item : driver_.items()) {
      // Searching backwards from position 0 can match only at the very start, so this tests for a
      // prefix without scanning the rest of the label.
      if (item.label.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  void refresh() {
    // Takes the place of the status job after git has changed the folder. It dereferences
    // workspace_root, so show() or an assignment must have set it before.
    p_.state.status = snapshot_of(*p_.state.workspace_root);
    driver_.frames(2, draw());
  }

  // Both has() and has_prefix() look in what this driver recorded, so a lookup before the first
  // frame has nothing to find.
  testing::ViewDriver driver_;
  ScmPanel p_;
  ScmSidebarContext context_;
  // Wide enough for rows of one line; the row test narrows it to 150 to get two lines.
  float width_ = 380;
};

// With no folder open no status will ever come: the pane says there is no
// repository instead of reading for ever.
TEST_F(ScmSidebarView, WithNoFolderOpenThePaneSaysThereIsNoRepository) {
  p_.state.workspace_root.reset();
  driver_.frames(3, draw());
  EXPECT_TRUE(has("Card No repository"));
  EXPECT_FALSE(has("Card Reading git status..."));
  EXPECT_FALSE(has("Commit message"));
}

// The root is set but the status is still null, which is what tells "reading" apart from "no
// repository". Once a snapshot is there, the same frame function draws the branch bar and the
// commit box instead of the card.
TEST_F(ScmSidebarView, OnlyTheReadingCardShowsBeforeTheFirstStatus) {
  GitTestRepo repo;
  p_.state.workspace_root = repo.path();
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Reading git status..."));
  EXPECT_FALSE(has("Commit message"));
  EXPECT_FALSE(has("Branch button"));
  show(repo.path());
  driver_.frame(draw());
  EXPECT_FALSE(has("Card Reading git status..."));
  EXPECT_TRUE(has("Commit message"));
  EXPECT_TRUE(has("Branch main"));
}

// Takes four snapshots that are no usable repository through the choice of card: git's own
// message, no message at all, exactly the missing-git text, and that text behind other words.
TEST_F(ScmSidebarView, TheCardFollowsWhereTheMissingGitTextStands) {
  TempDir plain;
  show(plain.path());  // a real read of a folder that is no repository: git's message
  ASSERT_FALSE(p_.state.status->is_repo);
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Git status unavailable"));
  EXPECT_FALSE(has("Commit message"));
  // A snapshot made by default has no error text, so nothing explains the missing repository and
  // the card makes the plain statement instead of showing a failure.
  p_.state.status = std::make_shared<GitStatusSnapshot>();
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Not a git repository"));

  auto missing = std::make_shared<GitStatusSnapshot>();
  missing->error = std::string(kGitNotInstalled);
  p_.state.status = missing;
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Git is not installed"));
  EXPECT_TRUE(has("Get Git"));
  EXPECT_TRUE(has("Check again"));

  auto other = std::make_shared<GitStatusSnapshot>();
  // The known text stands at the end of a longer message here. Merely containing it must not
  // choose the install card, because the failure may be another one that just quotes those words.
  other->error = "fatal: spawn said " + std::string(kGitNotInstalled);
  p_.state.status = other;
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Git status unavailable"));
  EXPECT_FALSE(has("Card Git is not installed"));
  ASSERT_TRUE(has("Retry git status"));
  EXPECT_FALSE(has("Get Git"));
  p_.state.workspace_root = plain.path();
  ASSERT_TRUE(tap("Retry git status"));
  // Checks only that the read has begun; its result is not awaited.
  EXPECT_TRUE(p_.state.status_running) << "a retry reads the status again";
}

// Takes away one condition at a time while the others hold, so each disabled state has a single
// cause: first nothing is staged, then the message is blank, then a commit is running.
TEST_F(ScmSidebarView, TheCommitButtonNeedsStagedChangesAMessageAndNoRunningCommit) {
  GitTestRepo repo;
  repo.write("a.txt", "a\n");
  show(repo.path());
  p_.state.commit_message = "a message";
  driver_.frame(draw());
  EXPECT_TRUE(has("Commit disabled " + kTick + " Commit")) << "nothing staged";
  EXPECT_TRUE(has("Commit hint Stage changes to commit\xE2\x80\xA6") == false);

  // Staging the one file moves the count in the label from none to (1). The state keeps its old
  // snapshot until refresh() reads the folder again.
  repo.git({"add", "a.txt"});
  refresh();
  EXPECT_TRUE(has("Commit enabled " + kTick + " Commit (1)"));
  // Spaces and a line break are not an empty string, so this fails if the button tests only for
  // emptiness. The box's hint needs a truly empty message, which is why the text is cleared next.
  p_.state.commit_message = "   \n ";
  driver_.frame(draw());
  EXPECT_TRUE(has("Commit disabled " + kTick + " Commit (1)")) << "a blank message";
  p_.state.commit_message.clear();
  driver_.frame(draw());
  EXPECT_TRUE(has("Commit hint Commit message (staged changes)\xE2\x80\xA6"));

  p_.state.commit_message = "Add a";
  // Set by hand to see the running label without racing a real job. It has to be false again
  // before the click below, or the button would stay disabled.
  p_.state.commit_running = true;
  driver_.frame(draw());
  EXPECT_TRUE(has("Commit disabled Committing\xE2\x80\xA6"));
  p_.state.commit_running = false;
  driver_.frame(draw());
  ASSERT_TRUE(tap("Commit"));
  EXPECT_TRUE(p_.state.commit_running);
  // The box is emptied by the commit's result, not by the click, so the result has to be applied
  // before the message is checked.
  ASSERT_TRUE(p_.apply_through<scm::CommitFinished>());
  EXPECT_EQ(p_.state.commit_message, "") << "a commit empties the box";
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add a\n");
}

// The changed file matters: on a clean tree a notice takes the one-line form and there would be no
// "Sync complete" card to find. Dismissing the error leaves the notice in the state, and the next
// frame shows it.
TEST_F(ScmSidebarView, AnErrorShowsBeforeTheNoticeAndDismissingItShowsTheNotice) {
  GitTestRepo repo;
  repo.write("a.txt", "changed\n");
  show(repo.path());
  p_.state.error = "push refused";
  p_.state.notice = "Pushed 1 commit to origin/main.";
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Source Control needs attention"));
  EXPECT_TRUE(has("Banner body push refused"));
  EXPECT_FALSE(has("Card Sync complete"));
  ASSERT_TRUE(tap("Dismiss error"));
  EXPECT_FALSE(p_.state.error);
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Sync complete"));
  EXPECT_TRUE(has("Banner body Pushed 1 commit to origin/main."));
}

// The repository has no changes, so the notice shrinks to a line and leaves room for "Working tree
// clean." The two are expected in the same frame.
TEST_F(ScmSidebarView, ANoticeOnACleanTreeIsOneLine) {
  GitTestRepo repo;
  show(repo.path());
  p_.state.notice = "Already in sync with origin/main.";
  driver_.frame(draw());
  EXPECT_TRUE(has("Notice line Already in sync with origin/main."));
  EXPECT_FALSE(has("Card Sync complete"));
  EXPECT_TRUE(has("Working tree clean."));
  ASSERT_TRUE(tap("Dismiss notice"));
  EXPECT_FALSE(p_.state.notice);
}

TEST_F(ScmSidebarView, TheWaitingSentenceComesAtFifteenSecondsNotFourteen) {
  GitTestRepo repo;
  show(repo.path());
  // The clock is shared with the lambda by pointer, so moving the value here changes what the
  // sidebar reads in its next frame. No real time passes, and the limit can be tested to the
  // second.
  auto now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1h);
  p_.services.now = [now] { return *now; };
  p_.state.sync_running = true;
  p_.state.sync_phase = 0;
  p_.state.sync_behind = 2;
  // The wait is measured from this moment: 14 seconds later the body has its first sentence alone,
  // and one more second brings it to exactly 15, which already counts as waiting.
  p_.state.sync_started_at = *now;
  *now += 14s;
  driver_.frame(draw());
  EXPECT_TRUE(has("Banner body Pulling 2 commits..."));
  EXPECT_TRUE(has("Syncing"));
  *now += 1s;
  driver_.frame(draw());
  EXPECT_TRUE(
      has("Banner body Pulling 2 commits...\nStill waiting after 15 seconds. Mossvane will stop this remote "
          "operation after 90 seconds and show what to check."));
}

// Follows the chain of two jobs. The click starts the probe, whose result arrives as RepoChanged;
// applying that starts the status read, whose result is StatusLoaded. The missing-git snapshot
// stays in the state until the last step replaces it.
TEST_F(ScmSidebarView, CheckAgainProbesGitOnAJobAndThenReadsTheStatus) {
  GitTestRepo repo;
  auto missing = std::make_shared<GitStatusSnapshot>();
  missing->error = std::string(kGitNotInstalled);
  p_.state.workspace_root = repo.path();
  p_.state.status = missing;
  driver_.frame(draw());
  ASSERT_TRUE(tap("Check again"));
  EXPECT_EQ(p_.started(), 1);
  EXPECT_FALSE(p_.state.status_running) << "the probe runs first, off the frame";
  ASSERT_TRUE(p_.apply_through<scm::RepoChanged>());
  EXPECT_TRUE(p_.state.status_running);
  ASSERT_TRUE(p_.apply_through<scm::StatusLoaded>());
  driver_.frame(draw());
  EXPECT_TRUE(has("Branch main")) << "git is there: the repository shows";
}

// Goes through the button's three forms by replacing the snapshot: no upstream gives Publish, an
// upstream with nothing to move gives Sync, and three commits ahead give the amber one.
TEST_F(ScmSidebarView, TheSyncButtonPublishesSyncsAndTurnsAmberWithCommitsToMove) {
  GitTestRepo repo;
  show(repo.path());
  driver_.frame(draw());
  EXPECT_TRUE(has("Publish")) << "no upstream";
  // The state holds a pointer to a const snapshot, so the upstream is set on a copy. The copy
  // keeps the real repository's other values.
  auto tracking = std::make_shared<GitStatusSnapshot>(*p_.state.status);
  tracking->upstream = "origin/main";
  p_.state.status = tracking;
  driver_.frame(draw());
  EXPECT_TRUE(has("Sync"));
  EXPECT_FALSE(has("Sync amber")) << "nothing to move draws the ordinary form";
  auto ahead = std::make_shared<GitStatusSnapshot>(*tracking);
  ahead->ahead = 3;
  p_.state.status = ahead;
  driver_.frame(draw());
  ASSERT_TRUE(has("Sync amber"));
  ASSERT_TRUE(tap("Sync amber"));
  EXPECT_TRUE(p_.state.sync_running);
  // The count is taken over when the sync starts, so the banner can go on naming it whatever a
  // later status says.
  EXPECT_EQ(p_.state.sync_ahead, 3u);
  EXPECT_TRUE(has("Syncing"));
  EXPECT_TRUE(has("Card Syncing with remote"));
  // The upstream exists only in the copied snapshot, so the real git command has nowhere to go.
  // Its failure comes back as an ordinary result and ends in the error banner.
  ASSERT_TRUE(p_.apply_through<scm::SyncFinished>());  // no remote: it fails and says so
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Source Control needs attention"));
}

// The content height of a section's scroll area in the last frame.
float section_content_height() {
  // ImGui works out a window's content size when the window begins, from what was laid out the
  // frame before. Callers draw two frames first. The value is -1 when no section's scroll area is
  // active, which no expected height comes near.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && std::string_view(w->Name).find("##section_rows") != std::string_view::npos)
      return w->ContentSize.y;
  }
  return -1;
}

// Uses 241 files, one more than the limit, so that a single row is held back. The numbers start at
// 1000 to give the names equal length, which makes their alphabetical order the numeric one.
TEST_F(ScmSidebarView, ASectionHoldsBackRowsPast240UntilAsked) {
  GitTestRepo repo;
  for (int i = 0; i < 241; ++i) repo.write("f" + std::to_string(1000 + i) + ".txt", "x\n");
  repo.git({"add", "-A"});
  show(repo.path());
  ASSERT_EQ(p_.state.status->staged.size(), 241u);
  driver_.frames(2, draw());
  // One row with the gap after it. The tolerance of half a step absorbs the missing last gap and
  // still tells 240 rows from 241.
  const float step = kChangeRowHeight + ImGui::GetStyle().ItemSpacing.y;
  EXPECT_NEAR(section_content_height(), 240 * step, step / 2);
  ASSERT_TRUE(has("Show more Show 1 more staged changes"));
  EXPECT_TRUE(has("Row staged f1000.txt"));
  // f1239 is the 240th file, so it is within the limit and counted in the height. It has no label
  // because it lies below the visible part of the scroll area.
  EXPECT_FALSE(has("Row staged f1239.txt")) << "rows out of sight are not built";
  ASSERT_TRUE(tap("Show more Show 1 more staged changes"));
  driver_.frames(2, draw());
  EXPECT_NEAR(section_content_height(), 241 * step, step / 2);
  EXPECT_FALSE(has_prefix("Show more"));
}

// In a pane as wide as the sidebar at the window's default size and at its
// least, a row shows its file name whole, before its folder: too narrow
// for the name beside the buttons, the row takes two lines. A row that
// cannot show all of its path shows it whole on hover.
TEST_F(ScmSidebarView, RowsKeepTheFileNameWholeAndShowTheWholePathOnHover) {
  GitTestRepo repo;
  const std::string deep = "src/components/navigation/sidebar_navigation_controller.cpp";
  repo.write("README.md", "a\n");
  repo.write(deep, "b\n");
  repo.git({"add", "-A"});
  show(repo.path());
  struct Case {
    float width;
    float row_height;
  };
  // The same two files are drawn at both widths. At 380 the long name must be whole; at 150 it may
  // be cut, but the row must still put its start before the folder.
  for (const Case& c : {Case{380, kChangeRowHeight}, Case{150, kTwoLineChangeRowHeight}}) {
    width_ = c.width;
    driver_.frames(2, draw());
    const auto row = driver_.find("Row staged README.md");
    ASSERT_TRUE(row) << c.width;
    EXPECT_FLOAT_EQ(row->rect.y1 - row->rect.y0, c.row_height) << c.width;
    const std::string in_row =
        testing::drawn_text_inside(testing::drawn_characters(*ImGui::GetDrawData()), row->rect);
    EXPECT_NE(in_row.find("README.md"), std::string::npos) << c.width << ": " << in_row;
    const auto deep_row = driver_.find("Row staged " + deep);
    ASSERT_TRUE(deep_row) << c.width;
    const std::string in_deep =
        testing::drawn_text_inside(testing::drawn_characters(*ImGui::GetDrawData()), deep_row->rect);
    EXPECT_EQ(in_deep.find("sidebar_navigation_controller.cpp") != std::string::npos, c.width > 300)
        << c.width << ": " << in_deep;
    // The name comes before its folder.
    EXPECT_LT(in_deep.find("sidebar"), in_deep.find("src")) << c.width << ": " << in_deep;
    // Hovered, the narrow row shows the whole path.
    driver_.move_to(ImVec2((deep_row->rect.x0 + deep_row->rect.x1) / 2, deep_row->rect.y0 + 6));
    driver_.frames(3, draw());
    // Searches far beyond the sidebar, since the hover text is not confined to the row or its
    // window.
    const std::string all = testing::drawn_text_inside(testing::drawn_characters(*ImGui::GetDrawData()),
                                                       Rect{0, 0, 1200, 800});
    if (c.width < 300) {
      EXPECT_NE(all.find(deep), std::string::npos) << c.width << ": " << all;
    }
    // Moves the pointer away from the sidebar, so that no hover text is left to mix with the row
    // text of the next width.
    driver_.move_to(ImVec2(1100, 700));
    driver_.frames(2, draw());
  }
}

// README.md is staged and then edited again, which puts it in both sections. The labels name the
// section, so each row is found separately and must focus its own side of the file.
TEST_F(ScmSidebarView, RowsStageUnstageAndOpenTheirSide) {
  GitTestRepo repo;
  repo.write("README.md", "edited\n");
  repo.git({"add", "README.md"});
  repo.write("README.md", "edited twice\n");
  repo.write("new.md", "new\n");
  show(repo.path());
  driver_.frame(draw());
  ASSERT_TRUE(has("Row staged README.md"));
  ASSERT_TRUE(has("Row worktree README.md"));
  EXPECT_TRUE(has("Unstage staged README.md"));
  EXPECT_FALSE(has("Discard staged README.md")) << "staged rows have no discard-type button";

  ASSERT_TRUE(tap("Row worktree README.md"));
  ASSERT_TRUE(p_.state.focus);
  EXPECT_FALSE(p_.state.focus->staged);
  ASSERT_TRUE(tap("Row staged README.md"));
  EXPECT_TRUE(p_.state.focus->staged);

  ASSERT_TRUE(tap("Stage worktree new.md"));
  // status_running is also false before the stage job has ended, so alone it would be satisfied at
  // once. Asking for at least two started jobs makes the wait last until the follow-up work has
  // begun.
  ASSERT_TRUE(
      p_.apply_until([&] { return p_.state.status && !p_.state.status_running && p_.started() >= 2; }));
  refresh();
  EXPECT_TRUE(has("Row staged new.md"));
  ASSERT_TRUE(tap("Unstage staged new.md"));
  ASSERT_TRUE(p_.apply_through<scm::RepoChanged>());
  refresh();
  EXPECT_FALSE(has("Row staged new.md"));
  EXPECT_TRUE(has("Row worktree new.md"));
}

// One slot holds the pending action, so asking for b.txt drops the question about a.txt. The
// committed files offer a restore, while the untracked one has nothing in git to go back to and
// offers deletion.
TEST_F(ScmSidebarView, ASecondDiscardReplacesTheConfirmationAndCancelDropsIt) {
  GitTestRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("two files");
  repo.write("a.txt", "changed a\n");
  repo.write("b.txt", "changed b\n");
  repo.write("new.txt", "untracked\n");
  show(repo.path());
  driver_.frame(draw());
  ASSERT_TRUE(tap("Discard worktree a.txt"));
  driver_.frame(draw());
  EXPECT_TRUE(has("Confirm line Discard changes in a.txt? This restores the file from Git."));
  ASSERT_TRUE(tap("Discard worktree b.txt"));
  driver_.frame(draw());
  EXPECT_TRUE(has("Confirm line Discard changes in b.txt? This restores the file from Git."));
  EXPECT_FALSE(has("Confirm line Discard changes in a.txt? This restores the file from Git."));
  ASSERT_TRUE(tap("Cancel file action"));
  EXPECT_FALSE(p_.state.pending_file_action);
  driver_.frame(draw());
  EXPECT_EQ(repo.read("b.txt"), "changed b\n") << "nothing ran";

  ASSERT_TRUE(tap("Discard worktree new.txt"));
  driver_.frame(draw());
  EXPECT_TRUE(has("Confirm line Delete new.txt? This removes the untracked file from disk.")) << [&] {
    std::string all;
    for (const ProbedItem& i : driver_.items()) all += i.label + "|" + std::to_string(i.rect.y0) + "\n";
    return all;
  }();
  // Opening the confirmation must leave the disk alone; only the confirm button starts the job.
  EXPECT_TRUE(fs::exists(repo / "new.txt"));
  ASSERT_TRUE(tap("Confirm Delete file"));
  ASSERT_TRUE(p_.apply_through<scm::RepoChanged>());
  EXPECT_FALSE(fs::exists(repo / "new.txt"));

  ASSERT_TRUE(tap("Discard worktree a.txt"));
  driver_.frame(draw());
  ASSERT_TRUE(tap("Confirm Discard changes"));
  ASSERT_TRUE(p_.apply_through<scm::RepoChanged>());
  // The content is the committed one, not the edit, which shows that the restore reached the disk.
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

// Adds the steps shared by the picker tests. ASSERT macros can be used only in functions that
// return void, so the helpers return nothing; a failure inside ends the helper and is recorded,
// but does not return from the test.
class BranchPicker : public ScmSidebarView {
 protected:
  void open_picker() {
    driver_.frame(draw());
    ASSERT_TRUE(tap("Branch button"));
    // The branch list is loaded by a job that the click starts. The result has to be applied
    // before its rows can be drawn.
    ASSERT_TRUE(p_.apply_through<scm::BranchesLoaded>());
    driver_.frames(2, draw());
    ASSERT_TRUE(has("Filter branches"));
  }
  void filter(std::string_view text) {
    // The click gives the field the keyboard focus; without it the typed text would go nowhere.
    ASSERT_TRUE(tap("Filter branches"));
    driver_.type(text, draw());
    driver_.frames(2, draw());
  }
};

// " Feat " has spaces around it and mixed case, yet must find both feature/a and FEAT-2: the
// filter is trimmed and ignores case. "main" does not contain it, so even the current branch is
// hidden.
TEST_F(BranchPicker, AFilterThatMatchesNothingSaysSoAndTheCurrentBranchIsChecked) {
  GitTestRepo repo;
  for (const char* b : {"feature/a", "FEAT-2", "hotfix"}) repo.git({"branch", b});
  show(repo.path());
  open_picker();
  EXPECT_TRUE(has("Current branch row main"));
  EXPECT_TRUE(has("Branch row feature/a"));
  filter(" Feat ");
  EXPECT_TRUE(has("Branch row feature/a"));
  EXPECT_TRUE(has("Branch row FEAT-2"));
  EXPECT_FALSE(has("Current branch row main"));
  // No branch contains "zzz", so the outcome is the same whether the new text replaces the earlier
  // one or is added to it.
  filter("zzz");
  EXPECT_TRUE(has("Picker No branches match this search"));

  ASSERT_TRUE(tap("Branch button"));  // closes, and resets the filter
  EXPECT_EQ(p_.state.branch_filter, "");
  driver_.frames(2, draw());
  EXPECT_FALSE(has("Filter branches"));
}

TEST_F(BranchPicker, NoBranchesFoundWithAnEmptyList) {
  GitTestRepo repo;
  show(repo.path());
  open_picker();
  // Cleared after the picker has opened, because opening loads the real list and would fill it
  // again. With no filter the text differs from the one for a search without a match.
  p_.state.branches.clear();
  driver_.frame(draw());
  EXPECT_TRUE(has("Picker No branches found"));
}

TEST_F(BranchPicker, CreatingTrimsTheNameAndABlankNameDoesNothing) {
  GitTestRepo repo;
  show(repo.path());
  open_picker();
  ASSERT_TRUE(tap("Create new branch"));
  driver_.frame(draw());
  ASSERT_TRUE(tap("New branch name"));
  driver_.type("   ", draw());
  // Opening the picker has already started a job, so the count is compared with its value just
  // before the click instead of with zero.
  const int before = p_.started();
  ASSERT_TRUE(tap("Create branch"));
  EXPECT_EQ(p_.started(), before) << "a blank name starts nothing";
  EXPECT_TRUE(p_.state.create_branch_open);

  ASSERT_TRUE(tap("New branch name"));
  // Spaces left in the field from the first attempt do no harm, since the name is trimmed at both
  // ends: git ends up on "topic".
  driver_.type(" topic ", draw());
  ASSERT_TRUE(tap("Create branch"));
  EXPECT_EQ(p_.state.new_branch_name, "");
  EXPECT_FALSE(p_.state.create_branch_open);
  ASSERT_TRUE(p_.apply_through<scm::RepoChanged>());
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "topic\n");
  driver_.frames(2, draw());
  EXPECT_FALSE(has("Filter branches")) << "the pop-up closed";
}

// With a detached head no branch is current, so main is listed like any other and the bar says
// "detached" in place of a name.
TEST_F(BranchPicker, ADetachedHeadChecksNoRow) {
  GitTestRepo repo;
  repo.git({"checkout", "--detach"});
  show(repo.path());
  driver_.frame(draw());
  EXPECT_TRUE(has("Branch detached"));
  open_picker();
  EXPECT_TRUE(has("Branch row main"));
  EXPECT_FALSE(has_prefix("Current branch row"));
}

// Whether a vertex of `colour` lies inside `rect` in the last frame.
bool painted_in(const Rect& rect, Rgba colour) {
  // The comparison is exact, alpha included, so a colour that was faded or blended on the way to
  // the vertex does not count. Text is found as well as shapes, because glyph corners carry the
  // text's colour.
  const ImU32 want = im_colour(colour);
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == want && v.pos.x >= rect.x0 && v.pos.x <= rect.x1 && v.pos.y >= rect.y0 &&
          v.pos.y <= rect.y1)
        return true;
    }
  }
  return false;
}

TEST_F(ScmSidebarView, FindingsColourBySeverityAndOpenTheStagedSide) {
  GitTestRepo repo;
  // README.md is staged and then modified again, so both sides exist and opening the staged one is
  // a real choice.
  repo.write("README.md", "staged\n");
  repo.git({"add", "README.md"});
  repo.write("README.md", "and modified\n");
  show(repo.path());
  // The first finding has no line number and a capital in its severity; the second has the exact
  // "high" and a path outside the repository. Its title holds a format specifier and ImGui's "##",
  // which would be swallowed if the title were used as a format or a label.
  p_.state.review_findings = {
      ReviewFinding{std::nullopt, "README.md", "High", "Loose check", "detail"},
      ReviewFinding{3, "/etc/passwd", "high", "Outside %s ##x", "detail"},
  };
  driver_.frame(draw());
  const auto weak = driver_.find("Finding badge HIGH");
  ASSERT_TRUE(weak);
  EXPECT_TRUE(painted_in(weak->rect, widget_colours().weak_text)) << "High with a capital is not high";
  EXPECT_FALSE(painted_in(weak->rect, kFindingHighRed));
  ASSERT_TRUE(has("Finding Outside %s ##x")) << "titles are drawn as they are";

  ASSERT_TRUE(tap("Finding Loose check"));
  ASSERT_TRUE(p_.state.focus);
  EXPECT_EQ(p_.state.focus->path, "README.md");
  EXPECT_TRUE(p_.state.focus->staged);

  // Cleared first, or the focus left by the other finding would hide whether this click set one.
  p_.state.focus.reset();
  ASSERT_TRUE(tap("Finding Outside %s ##x"));
  EXPECT_FALSE(p_.state.focus) << "a file outside the repository is listed, not opened";

  ASSERT_TRUE(tap("Clear findings"));
  EXPECT_TRUE(p_.state.review_findings.empty());
}

// Starts every test with a real worktree on its own branch, listed in the state by hand. It lies
// in a separate temporary folder, so it does not appear as a change in the repository.
class LeftoverSection : public ScmSidebarView {
 protected:
  void SetUp() override {
    tree_ = trees_ / "campaign-c2";
    // git creates the folder itself, so only its parent exists before this call.
    repo_.git({"worktree", "add", "-b", "mossvane/campaign-c2", tree_.string()});
    show(repo_.path());
    p_.state.leftover_worktrees = {LeftoverWorktree{tree_.string(), "mossvane/campaign-c2", "c2"}};
  }
  GitTestRepo repo_;
  TempDir trees_;
  fs::path tree_;
};

TEST_F(LeftoverSection, RemoveAsksAgainThenItsJobRemovesADirtyWorktreeAndItsBranch) {
  // Plain `git worktree remove` refuses a worktree with uncommitted changes, so this makes the
  // removal prove that it goes through in spite of them.
  std::ofstream(tree_ / "README.md") << "uncommitted work\n";
  driver_.frame(draw());
  ASSERT_TRUE(has("Orphan campaign worktrees"));
  ASSERT_TRUE(tap("Remove leftover campaign-c2 \xC2\xB7 c2"));
  EXPECT_EQ(p_.started(), 0) << "the first click only asks";
  driver_.frame(draw());
  EXPECT_TRUE(has("Leftover warning " + worktree_removal_warning(p_.state.leftover_worktrees[0])));
  EXPECT_NE(worktree_removal_warning(p_.state.leftover_worktrees[0]).find(tree_.string()), std::string::npos);
  ASSERT_TRUE(tap("Confirm leftover removal"));
  ASSERT_TRUE(p_.apply_through<scm::LeftoverRemoved>());
  EXPECT_FALSE(fs::exists(tree_));
  // rev-parse --verify exits with a code other than 0 when the ref does not exist, so the branch
  // went with the folder.
  EXPECT_NE(repo_.try_git({"rev-parse", "--verify", "refs/heads/mossvane/campaign-c2"}).code, 0);
  EXPECT_FALSE(p_.state.error);
}

TEST_F(LeftoverSection, ARefusedRemovalShowsInTheBanner) {
  // A lock resists even a single --force in git, which gives a refusal without touching file
  // permissions. The folder must still be there afterwards.
  repo_.git({"worktree", "lock", tree_.string()});
  driver_.frame(draw());
  ASSERT_TRUE(tap("Remove leftover campaign-c2 \xC2\xB7 c2"));
  driver_.frame(draw());
  ASSERT_TRUE(tap("Confirm leftover removal"));
  ASSERT_TRUE(p_.apply_through<scm::LeftoverRemoved>());
  driver_.frame(draw());
  EXPECT_TRUE(has_prefix("Banner body Couldn't remove orphan worktree " + tree_.string() + ": "));
  EXPECT_TRUE(fs::exists(tree_));
}

TEST_F(LeftoverSection, CancelKeepsTheWorktree) {
  driver_.frame(draw());
  ASSERT_TRUE(tap("Remove leftover campaign-c2 \xC2\xB7 c2"));
  driver_.frame(draw());
  ASSERT_TRUE(tap("Cancel leftover removal"));
  EXPECT_FALSE(p_.state.leftover_pending_removal);
  // Neither the first click nor Cancel may start a job.
  EXPECT_EQ(p_.started(), 0);
  p_.state.leftover_worktrees.clear();
  driver_.frame(draw());
  EXPECT_FALSE(has("Orphan campaign worktrees")) << "an empty list draws no section";
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// A press in the first frame that has the pointer over a row (the pointer
// came from one of another row's buttons) still opens that row's file: a
// quick move and click in the window is one such frame.
TEST_F(ScmSidebarView, APressInTheFirstFrameOverARowOpensItsFile) {
  GitTestRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("two files");
  repo.write("a.txt", "a changed\n");
  repo.write("b.txt", "b changed\n");
  // Staging a.txt puts the two files in different sections, so the pointer passes from a button in
  // one to a row in the other.
  repo.git({"add", "a.txt"});
  show(repo.path());
  driver_.frames(2, draw());
  // a.txt is staged, so its button is Unstage, whatever the variable is called.
  const auto stage = driver_.find("Unstage staged a.txt");
  const auto row = driver_.find("Row worktree b.txt");
  ASSERT_TRUE(stage && row);
  driver_.move_to(ImVec2((stage->rect.x0 + stage->rect.x1) / 2, (stage->rect.y0 + stage->rect.y1) / 2));
  // This frame makes the button the hovered item, so the row below has not been hovered when the
  // press comes.
  driver_.frame(draw());
  driver_.move_to(ImVec2((row->rect.x0 + row->rect.x1) / 2, (row->rect.y0 + row->rect.y1) / 2));
  // The move and the press are set by hand so that both reach the same frame; a frame drawn
  // between them would let the row become hovered first and hide the case.
  ImGui::GetIO().MouseDown[0] = true;
  driver_.frame(draw());
  ImGui::GetIO().MouseDown[0] = false;
  driver_.frame(draw());
  ASSERT_TRUE(p_.state.focus);
  EXPECT_EQ(p_.state.focus->path, "b.txt");
  EXPECT_FALSE(p_.state.focus->staged);
  EXPECT_TRUE(p_.state.review_open_request);

  // The row's own buttons still take the pointer over it.
  p_.state.focus.reset();
  ASSERT_TRUE(tap("Stage worktree b.txt"));
  EXPECT_FALSE(p_.state.focus) << "a button on the row does not open it";
}

}  // namespace
}  // namespace mossvane
