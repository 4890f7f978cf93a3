// The Change Review pane through the view driver over real repositories:
// its four states, the list of all changes, opening a file from its card,
// the coloured rows, the navigator and Alt+↓, and the large-diff notice.
#include "source_control/change_review.hpp"

#include <gtest/gtest.h>

#include "drawn_glyphs.hpp"
#include "git_repo.hpp"
#include "source_control/file_cards.hpp"
#include "source_control/file_diff.hpp"
#include "source_control/review_list.hpp"
#include "source_control/review_notes.hpp"
#include "source_control/scm_test_support.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::ScmPanel;

// Fixture that draws the pane in a fixed 1000 by 700 window and lets each test play the outside
// world. Nothing refreshes by itself: a test calls `show` to give the pane a new status, and
// `apply_through` to deliver the result of a started job. Between the two, a frame can be drawn to
// see the waiting state. Tests that need exact rows fill `p_.state` by hand instead and use no
// repository.
class ChangeReviewView : public ::testing::Test {
 protected:
  ChangeReviewView() { lend_file_diffs(p_.services); }
  // The lambda captures the fixture, not its state, so every frame sees what the test has changed
  // since the last one. The window's origin and size are relied on elsewhere: the card margin is
  // computed from the width 1000, a card counts as out of view below y = 700, and the popover test
  // presses at (990, 690).
  testing::ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("##review", nullptr, ImGuiWindowFlags_NoDecoration);
      show_change_review(p_.state, p_.services, &driver_.input());
      ImGui::End();
    };
  }
  // Reads the status on the spot rather than on a job. Call it again after each change to the
  // repository, or the pane keeps drawing the old snapshot. It does not touch diffs already
  // loaded; a test that needs stale ones gone calls `drop_stale_diffs` afterwards.
  void show(const fs::path& repo) {
    p_.state.workspace_root = repo;
    p_.state.status = std::make_shared<const GitStatusSnapshot>(read_git_status(repo));
  }
  bool has(std::string_view label) const { return driver_.find(label).has_value(); }
  // For labels whose tail the test does not know or care about, such as the text of a removed line
  // or the row counts in a notice.
  bool has_prefix(std::string_view prefix) const {
    for (const ProbedItem& item : driver_.items())
      if (item.label.starts_with(prefix)) return true;
    return false;
  }

  testing::ViewDriver driver_;
  ScmPanel p_;
};

TEST_F(ChangeReviewView, TheFourStates) {
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Not a git repository")) << "before the first status read";
  EXPECT_FALSE(has("Close Change Review"));

  GitTestRepo repo;
  show(repo.path());
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Nothing to review"));
  EXPECT_TRUE(has("Refresh git status"));

  // One edited tracked file and one untracked file: both count in the summary, and both get a card
  // on the worktree side.
  repo.write("README.md", "changed\n");
  repo.write("new.txt", "n\n");
  show(repo.path());
  driver_.frame(draw());
  EXPECT_TRUE(has("Summary 2 files"));
  EXPECT_TRUE(has("Card worktree README.md"));
  EXPECT_TRUE(has("Card worktree new.txt"));

  // A card opens its preview; the preview's button focuses the file.
  ASSERT_TRUE(driver_.click("Card worktree README.md", draw()));
  // The click only starts the diff job. Its result has to be applied and a frame drawn before the
  // preview's button exists to be clicked.
  ASSERT_TRUE(p_.apply_through<scm::FileDiffLoaded>());
  driver_.frame(draw());
  ASSERT_TRUE(driver_.click("Open full diff README.md", draw()));
  driver_.frame(draw());
  ASSERT_TRUE(p_.state.focus);
  EXPECT_EQ(p_.state.focus->path, "README.md");
  EXPECT_TRUE(p_.state.review_open_request);
  driver_.frame(draw());
  EXPECT_TRUE(has("Review title README.md"));
  EXPECT_TRUE(has("Added changed"));
  EXPECT_TRUE(has_prefix("Removed ")) << "the first commit's README line is shown removed";
  // The removed line and the added line that replaces it stand next to each other, so the
  // navigator counts them as one change, not two.
  EXPECT_TRUE(has("Navigator Change 1 of 1"));

  ASSERT_TRUE(driver_.click("Close diff", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(p_.state.focus);
  EXPECT_TRUE(has("Summary 2 files")) << "closing the file returns to the list";

  // With the file gone from the working tree, its diff job ends in `FileDiffFailed`. The pane must
  // then show a card in place of the rows.
  fs::remove(repo / "README.md");
  show(repo.path());
  open_change_review_file(p_.state, p_.services, "README.md", false);
  ASSERT_TRUE(p_.apply_through<scm::FileDiffFailed>());
  driver_.frame(draw());
  EXPECT_TRUE(has("Card Could not render this diff"));
}

// A card's side word and counts stand at the right end of its frame, inside
// the margin its contents keep, whole rather than cut at the frame's edge.
TEST_F(ChangeReviewView, ACardsSideWordAndCountsEndInsideItsFrame) {
  GitTestRepo repo;
  repo.write("README.md", "changed\nmore\n");
  show(repo.path());
  driver_.frames(2, draw());
  // The right edge of the window's content. The 8 taken off below is the margin inside the card,
  // and 0.5 allows for rounding: with a window padding of 8, nothing may end beyond 984.5.
  const float content_right = 1000 - ImGui::GetStyle().WindowPadding.x;
  const std::optional<ProbedItem> card = driver_.find("Card worktree README.md");
  ASSERT_TRUE(card);
  EXPECT_LE(card->rect.x1, content_right - 8 + 0.5f);
  // Set when the expected side label is met. Without it the loop would pass even if no side label
  // were drawn at all.
  bool side = false;
  for (const ProbedItem& item : driver_.items()) {
    if (!item.label.starts_with("Card side ")) continue;
    side = side || item.label == "Card side working tree";
    EXPECT_LE(item.rect.x1, content_right - 8 + 0.5f) << item.label;
    EXPECT_GE(item.rect.x0, card->rect.x0) << item.label;
  }
  EXPECT_TRUE(side);
}

// Expanding a card starts one job; its preview comes from the cache from
// then on, also after collapsing; a long diff's preview is capped at 700
// rows and offers no full-diff switch; each side keeps its own card.
// In a column as narrow as the smallest window gives it, the title is cut
// before the refresh and close buttons instead of running under them.
TEST_F(ChangeReviewView, ANarrowColumnCutsTheTitleBeforeItsButtons) {
  GitTestRepo repo;
  show(repo.path());
  // A window id of its own keeps this layout apart from the one `draw` uses. At 160 points the
  // title and both buttons cannot all fit at full width.
  const auto narrow = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(160, 400));
    ImGui::Begin("##narrow_review", nullptr, ImGuiWindowFlags_NoDecoration);
    show_change_review(p_.state, p_.services, &driver_.input());
    ImGui::End();
  };
  driver_.frames(2, narrow);
  for (const char* button : {"Refresh git status", "Close Change Review"}) {
    const std::optional<ProbedItem> item = driver_.find(button);
    ASSERT_TRUE(item) << button;
    EXPECT_LE(item->rect.x1, 160.0f) << button;
    // Looks at the glyphs really drawn, because the button's rectangle alone would not show title
    // text running beneath it.
    EXPECT_EQ(testing::drawn_over(testing::drawn_glyphs(), item->rect, 1), "") << button;
  }
}

TEST_F(ChangeReviewView, ExpandingACardStartsOneJobAndThePreviewIsCapped) {
  GitTestRepo repo;
  std::string long_text;
  // The committed version is empty, so every line is an addition in a single hunk, and the diff
  // ends up just past the preview's cap.
  for (int i = 0; i < 701; ++i) long_text += "line " + std::to_string(i) + "\n";
  repo.write("long.txt", "");
  repo.commit_all("empty long");
  repo.write("long.txt", long_text);
  repo.write("both.txt", "staged\n");
  // Staging here fixes the index at one line, and the write that follows adds a second line in the
  // working tree only. The file is therefore listed twice: the staged diff adds "staged" and the
  // worktree diff adds "and more".
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "staged\nand more\n");
  show(repo.path());
  driver_.frame(draw());
  EXPECT_EQ(p_.started(), 0) << "collapsed cards cost no job";
  EXPECT_TRUE(has("Card staged both.txt"));
  ASSERT_TRUE(has("Card worktree both.txt"));

  ASSERT_TRUE(driver_.click("Card worktree long.txt", draw()));
  driver_.frame(draw());
  EXPECT_EQ(p_.started(), 1);
  EXPECT_TRUE(has("Card Computing diff..."));
  ASSERT_TRUE(p_.apply_through<scm::FileDiffLoaded>());
  // Two frames on purpose: if the expanded card asked again while its preview is loaded, the job
  // count below would rise above 1.
  driver_.frame(draw());
  driver_.frame(draw());
  EXPECT_EQ(p_.started(), 1) << "a loaded preview is read from the cache";
  // 701 added lines and the hunk header: 702 rows.
  EXPECT_TRUE(has("Large diff Large diff: showing 700 of 702 rows"));
  EXPECT_FALSE(has("Show full diff")) << "previews never offer the full diff";
  EXPECT_TRUE(has("Preview added line 0"));
  EXPECT_FALSE(has("Preview added line 600")) << "rows below the 420-point area are not laid out";
  const auto area = driver_.find("Preview long.txt");
  ASSERT_TRUE(area);
  // At `kDiffRowHeight` of 18 points, 700 rows would take 12,600 points, so the area must stop at
  // its maximum height and scroll.
  EXPECT_NEAR(area->rect.y1 - area->rect.y0, kInlinePreviewHeight, 0.5f) << "700 rows are more than 420 points";
  EXPECT_FALSE(p_.state.focus) << "a preview never touches the focused file";

  ASSERT_TRUE(driver_.click("Card worktree long.txt", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(has("Preview long.txt"));
  ASSERT_TRUE(driver_.click("Card worktree long.txt", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(has("Preview long.txt")) << "re-expanding is immediate";
  EXPECT_EQ(p_.started(), 1);

  // Same path, other side: the loaded preview is looked up by side as well as path, so this click
  // costs a second job.
  ASSERT_TRUE(driver_.click("Card staged both.txt", draw()));
  driver_.frame(draw());
  EXPECT_EQ(p_.started(), 2) << "the staged side has a preview of its own";
  ASSERT_TRUE(p_.apply_through<scm::FileDiffLoaded>());
  driver_.frame(draw());
  EXPECT_TRUE(has("Preview both.txt"));
  EXPECT_FALSE(has("Preview added and more")) << "the worktree side's card stays collapsed";

  // The focus takes over the card's side, here staged. The full diff and the preview share the
  // cache, so the title appears with no job applied in between and the count stays at 2.
  ASSERT_TRUE(driver_.click("Open full diff both.txt", draw()));
  driver_.frame(draw());
  ASSERT_TRUE(p_.state.focus);
  EXPECT_EQ(p_.state.focus->path, "both.txt");
  EXPECT_TRUE(p_.state.focus->staged);
  EXPECT_TRUE(has("Review title both.txt")) << "the staged diff was cached by the preview";
  EXPECT_EQ(p_.started(), 2);
}

// An expanded card scrolled out of view asks for no preview: a change that
// makes its preview stale starts no job until the card is on screen again.
TEST_F(ChangeReviewView, OnlyExpandedCardsInViewAskForTheirPreview) {
  GitTestRepo repo;
  std::string long_text;
  for (int i = 0; i < 800; ++i) long_text += "row " + std::to_string(i) + "\n";
  for (int i = 0; i < 6; ++i) repo.write("m" + std::to_string(i) + ".txt", "m\n");
  repo.write("z.txt", "z\n");
  repo.write("a.txt", "");
  repo.commit_all("files");
  // Staged files are listed before worktree ones, so this file's card comes first. Its tall
  // preview, followed by the cards of the six small files, is what pushes z.txt off the screen.
  repo.write("a.txt", long_text);
  repo.git({"add", "a.txt"});
  for (int i = 0; i < 6; ++i) repo.write("m" + std::to_string(i) + ".txt", "m changed\n");
  repo.write("z.txt", "z changed\n");
  show(repo.path());
  driver_.frame(draw());
  // z.txt is expanded first, while its card can still be clicked; it stays expanded when the
  // preview above it opens.
  ASSERT_TRUE(driver_.click("Card worktree z.txt", draw()));
  ASSERT_TRUE(p_.apply_through<scm::FileDiffLoaded>());
  ASSERT_TRUE(driver_.click("Card staged a.txt", draw()));
  ASSERT_TRUE(p_.apply_through<scm::FileDiffLoaded>());
  driver_.frames(2, draw());
  ASSERT_EQ(p_.started(), 2);
  const auto z = driver_.find("Card worktree z.txt");
  ASSERT_TRUE(z);
  // Checks the layout the rest of the test depends on: if z.txt were still in view, it would
  // rightly ask for its preview and the count below would mean nothing.
  ASSERT_GT(z->rect.y0, 700.0f) << "the staged file's long preview pushed z.txt's card out of view";

  // The working-tree side changes: z.txt's preview is stale, a.txt's not.
  repo.write("z.txt", "z changed again\n");
  show(repo.path());
  drop_stale_diffs(p_.state);
  driver_.frames(2, draw());
  // This also shows that a.txt's preview survived: its card is in view, so had its diff been
  // dropped too, a third job would have started.
  EXPECT_EQ(p_.started(), 2) << "the card out of view waits";
  // Collapsing the first card moves z.txt back up into view. It is still expanded and has no
  // preview, so it starts the job it held back.
  ASSERT_TRUE(driver_.click("Card staged a.txt", draw()));
  driver_.frame(draw());
  EXPECT_EQ(p_.started(), 3) << "back on screen, it asks";
}

TEST_F(ChangeReviewView, AltDownJumpsAndTheNavigatorStopsAtTheEnds) {
  SourceControlState& s = p_.state;
  // An empty snapshot is enough, but it must be there: with none the pane shows the "Not a git
  // repository" card instead of the focused diff.
  s.status = std::make_shared<GitStatusSnapshot>();
  s.focus = ChangeReviewFocus{"a.txt", false, std::nullopt, std::nullopt};
  // At 18 points a row, row 10 starts 180 points down and is visible at once, while row 150 starts
  // 2,700 points down, far below the 700-point window. Only a jump can bring it into view.
  std::vector<DiffLine> rows(200, DiffLine{DiffLineKind::Context, 1u, 1u, "same"});
  rows[10] = DiffLine{DiffLineKind::Added, 11u, std::nullopt, "first"};
  rows[150] = DiffLine{DiffLineKind::Removed, 150u, std::nullopt, "second"};
  set_loaded_diff(s, rows, {}, true);
  driver_.frame(draw());
  EXPECT_TRUE(has("Navigator Change 1 of 2"));
  EXPECT_TRUE(has("Added first"));
  EXPECT_FALSE(has("Removed second")) << "rows far below the view are not laid out";
  // The key press reaches the pane through the `driver_.input()` list that `draw` hands to it.
  driver_.press(InputKey::Down, draw(), InputMods{false, false, true, false});
  driver_.frame(draw());
  // The index counts from 0 and the label from 1, so index 1 reads "Change 2 of 2".
  EXPECT_EQ(s.current_change, 1u);
  EXPECT_TRUE(has("Navigator Change 2 of 2"));
  EXPECT_TRUE(has("Removed second")) << "the jump scrolled the second change into view";
  // The next button is disabled at the last change.
  driver_.click("Next change", draw());
  driver_.frame(draw());
  EXPECT_EQ(s.current_change, 1u);
  ASSERT_TRUE(driver_.click("Previous change", draw()));
  driver_.frame(draw());
  EXPECT_EQ(s.current_change, 0u);
}

TEST_F(ChangeReviewView, MoreThanTwentyThousandRowsGiveTheNotice) {
  SourceControlState& s = p_.state;
  s.status = std::make_shared<GitStatusSnapshot>();
  s.focus = ChangeReviewFocus{"big.txt", false, std::nullopt, std::nullopt};
  // Exactly at the limit for a focused file, which is much higher than the 700 rows of a preview.
  // One more row is added below to cross it.
  std::vector<DiffLine> rows(20'000, DiffLine{DiffLineKind::Added, 1u, std::nullopt, "x"});
  set_loaded_diff(s, rows, {}, true);
  driver_.frame(draw());
  EXPECT_FALSE(has_prefix("Large diff")) << "exactly 20,000 rows need no notice";
  rows.push_back(DiffLine{DiffLineKind::Added, 2u, std::nullopt, "y"});
  set_loaded_diff(s, rows, {}, true);
  driver_.frame(draw());
  EXPECT_TRUE(has("Large diff Large diff: showing 20000 of 20001 rows"));
  ASSERT_TRUE(driver_.click("Show full diff", draw()));
  driver_.frame(draw());
  // The switch lives in the state, so later frames draw all 20,001 rows and drop the notice.
  EXPECT_TRUE(s.show_full_diff);
  EXPECT_FALSE(has_prefix("Large diff"));
}

TEST_F(ChangeReviewView, HunkPopoverAndFileReviewKeepOnlyNotesThatCount) {
  SourceControlState& s = p_.state;
  s.status = std::make_shared<GitStatusSnapshot>();
  s.focus = ChangeReviewFocus{"a.txt", false, std::nullopt, std::nullopt};
  const std::string header = "@@ -1,2 +1,2 @@ fn main";
  set_loaded_diff(s,
                  {DiffLine{DiffLineKind::HunkHeader, std::nullopt, std::nullopt, header},
                   DiffLine{DiffLineKind::Removed, 1u, std::nullopt, "old"},
                   DiffLine{DiffLineKind::Added, 1u, std::nullopt, "new"}},
                  {}, true);
  driver_.frame(draw());
  // A hunk's note is filed under its side, path and header text. `open_hunk_review` holds the same
  // key, which ties the open popover to its note.
  const std::string key = hunk_note_key(false, "a.txt", header);
  ASSERT_TRUE(driver_.click("Hunk review", draw()));
  driver_.frame(draw());
  EXPECT_EQ(s.open_hunk_review, key);
  EXPECT_TRUE(has("Popover Hunk review"));
  EXPECT_TRUE(s.hunk_review_notes.empty()) << "an untouched note is not kept";

  // Approve twice: no decision and no comment, so no note.
  ASSERT_TRUE(driver_.click("Hunk Approve", draw()));
  driver_.frame(draw());
  ASSERT_TRUE(s.hunk_review_notes.contains(key));
  EXPECT_EQ(s.hunk_review_notes.at(key).mark, ReviewMark::Approved);
  EXPECT_EQ(s.open_hunk_review, key) << "a click inside keeps the popover";
  // The button's label gains " on" while its mark is set, so the second click has to look for the
  // new name. Taking the mark off leaves a note with neither mark nor comment, and it is removed
  // from the map.
  ASSERT_TRUE(driver_.click("Hunk Approve on", draw()));
  driver_.frame(draw());
  EXPECT_FALSE(s.hunk_review_notes.contains(key));

  ASSERT_TRUE(driver_.click("Hunk Reject", draw()));
  driver_.frame(draw());
  EXPECT_EQ(s.hunk_review_notes.at(key).mark, ReviewMark::Rejected);
  driver_.frame(draw());
  EXPECT_TRUE(has("Hunk review noted"));
  // A press far from the popover and its button closes it; the note stays.
  ASSERT_TRUE(driver_.click_at(ImVec2(990, 690), draw()));
  driver_.frame(draw());
  EXPECT_FALSE(s.open_hunk_review);
  EXPECT_TRUE(s.hunk_review_notes.contains(key));

  // The file's own note, on its side.
  ASSERT_TRUE(has("File review Optional: leave blank for AI-only review, or add guidance for this file."));
  // File notes and hunk notes are kept in separate maps: the rejected hunk's note still exists
  // here, yet the file has none.
  EXPECT_TRUE(s.file_review_notes.empty());
  ASSERT_TRUE(driver_.click("File Approve", draw()));
  driver_.frame(draw());
  EXPECT_EQ(s.file_review_notes.at(file_note_key(false, "a.txt")).mark, ReviewMark::Approved);
  EXPECT_TRUE(has("File review File marked approved for the agent."));
  ASSERT_TRUE(driver_.click("Clear file review", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(s.file_review_notes.empty());
}

TEST(ReviewList, ConflictsFirstPartlyStagedTwiceAndNoDuplicates) {
  // The snapshot is made by hand with overlaps between its lists, to pin down which entry wins. An
  // entry is a duplicate only if both its path and its side are already listed.
  GitStatusSnapshot snap;
  snap.conflicted = {{"c.txt", std::nullopt, std::nullopt, std::nullopt, 'U', 'U'}};
  snap.staged = {{"both.txt", std::nullopt, 1u, 0u, 'M', '.'}, {"c.txt", std::nullopt, std::nullopt, std::nullopt, 'A', '.'}};
  snap.unstaged = {{"both.txt", std::nullopt, 2u, 1u, '.', 'M'}, {"c.txt", std::nullopt, std::nullopt, std::nullopt, '.', 'M'}};
  snap.untracked = {{"both.txt", std::nullopt, std::nullopt, std::nullopt, '?', '?'},
                    {"u.txt", std::nullopt, std::nullopt, std::nullopt, '?', '?'}};
  std::vector<std::tuple<std::string, bool, char>> got;
  for (const ReviewListEntry& e : review_list_entries(snap)) got.emplace_back(e.path, e.staged, e.letter);
  // The conflict puts c.txt first with '!', on the worktree side. Its staged entry is another side
  // and stays, while its unstaged one is dropped. both.txt appears staged and unstaged, so its
  // untracked entry is dropped. u.txt has no rival and its '?' is shown as 'U'.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, bool, char>>{{"c.txt", false, '!'},
                                                                   {"both.txt", true, 'M'},
                                                                   {"c.txt", true, 'A'},
                                                                   {"both.txt", false, 'M'},
                                                                   {"u.txt", false, 'U'}}));
  // Both kinds of slash separate folders. A path that ends in a slash has nothing after it, so it
  // is returned whole instead of as an empty name.
  EXPECT_EQ(review_file_name("src/a/b.rs"), "b.rs");
  EXPECT_EQ(review_file_name("src\\win.rs"), "win.rs");
  EXPECT_EQ(review_file_name("dir/"), "dir/");
  EXPECT_EQ(review_file_name("plain"), "plain");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(DiffCountChip, AddedInGreenDeletedInVioletAndAClickIsReported) {
  testing::ViewDriver driver;
  bool clicked = false;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("chips", nullptr, ImGuiWindowFlags_NoDecoration);
    diff_count_chip("+12", true);
    ImGui::SameLine();
    // Once true, `clicked` stays true: a click may take several frames to play out, and a later
    // frame without one must not erase it.
    clicked = diff_count_chip("-3", false).clicked || clicked;
    ImGui::End();
  };
  driver.frame(draw);
  const auto added = driver.find("Diff count added +12");
  ASSERT_TRUE(added);
  EXPECT_GE(added->rect.y1 - added->rect.y0, 20.0f);
  // ImGui's draw data is valid only until the next frame begins, so the vertices are read before
  // the click below draws again.
  const ImDrawList& list = *ImGui::GetDrawData()->CmdLists[0];
  bool green = false, violet = false;
  for (const ImDrawVert& v : list.VtxBuffer) {
    // Vertex colours are compared exactly, so this expects the chip's tint at a strength of 0.12.
    // Changing the colour or the strength in the chip means changing it here too.
    green = green || v.col == im_colour(scale_color(rgb(0x3F, 0xAE, 0x5A), 0.12f));
    violet = violet || v.col == im_colour(scale_color(rgb(0x72, 0x7A, 0xFF), 0.12f));
  }
  EXPECT_TRUE(green);
  EXPECT_TRUE(violet);
  ASSERT_TRUE(driver.click("Diff count deleted -3", draw));
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The sidebar's review-notes row: the Ask AI menu's two entries, the linked
// missions read on a job before the request lands, and Send notes.
TEST(ReviewNotesRow, AskAiAndSendNotes) {
  GitTestRepo repo;
  repo.write("README.md", "changed\n");
  testing::ScmPanel p;
  p.state.workspace_root = repo.path();
  p.state.status = std::make_shared<const GitStatusSnapshot>(read_git_status(repo.path()));
  testing::ViewDriver driver;
  const testing::ViewDriver::Draw draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("##row", nullptr, ImGuiWindowFlags_NoDecoration);
    // The note count is worked out afresh in each frame, so the row follows the notes the test
    // adds further down.
    show_review_notes_row(p.state, p.services, true, *p.state.status, counted_notes(p.state));
    ImGui::End();
  };
  driver.frame(draw);
  EXPECT_FALSE(driver.find("Send notes")) << "no notes, no Send notes";
  ASSERT_TRUE(driver.click("Ask AI", draw));
  driver.frame(draw);
  ASSERT_TRUE(driver.click("Review with AI", draw));
  // With no linked missions there is nothing to read first, so the click fills the request
  // directly and no job has to be applied.
  ASSERT_TRUE(p.state.pending_agent_request);
  EXPECT_EQ(p.state.pending_agent_request->label, "Review with AI");
  EXPECT_TRUE(p.state.pending_agent_request->plan);
  driver.frame(draw);
  EXPECT_FALSE(driver.find("Draft PR notes")) << "the menu closes after a click";

  // With a linked id the block is read on a job; the slot fills when the
  // result is applied.
  p.state.pending_agent_request.reset();
  p.state.linked_mission_run_ids = {"qst_missing"};
  ASSERT_TRUE(driver.click("Ask AI", draw));
  driver.frame(draw);
  ASSERT_TRUE(driver.click("Draft PR notes", draw));
  EXPECT_FALSE(p.state.pending_agent_request);
  EXPECT_EQ(p.started(), 1);
  ASSERT_TRUE(p.apply_through<scm::AgentRequestReady>());
  ASSERT_TRUE(p.state.pending_agent_request);
  EXPECT_EQ(p.state.pending_agent_request->label, "Prepare PR with AI");
  // Nothing was stored for this id in the repository, yet the prompt still lists it.
  EXPECT_NE(p.state.pending_agent_request->prompt.find("- Mission/run `qst_missing`\n"), std::string::npos);

  // The spaces around the comment are deliberate: the prompt must carry it trimmed, as "Comment:
  // ok".
  p.state.file_review_notes[file_note_key(false, "README.md")] = ReviewNote{" ok ", ReviewMark::Approved};
  driver.frame(draw);
  EXPECT_TRUE(driver.find("Notes 1 note"));
  ASSERT_TRUE(driver.click("Send notes", draw));
  ASSERT_TRUE(p.state.pending_agent_request);
  // The slot still held the "Prepare PR with AI" request, so the new label shows that sending
  // notes replaces a waiting request.
  EXPECT_EQ(p.state.pending_agent_request->label, "Review feedback");
  EXPECT_NE(p.state.pending_agent_request->prompt.find("- File `README.md` (working tree): approved\n  Comment: ok"),
            std::string::npos);
  ASSERT_TRUE(driver.click("Clear notes", draw));
  EXPECT_TRUE(p.state.file_review_notes.empty());
}

}  // namespace
}  // namespace mossvane
