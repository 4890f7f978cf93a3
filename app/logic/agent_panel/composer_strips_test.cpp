// The composer strips' decisions: the Git changes drawer's groups, its
// remainder, header totals, letters and what a row click asks for, read
// from real repositories and from snapshots at the edges; the resume row's
// title and the project start card's pulse.
#include "agent_panel/composer_strips.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "git/status.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Builds a status entry by hand. '.' marks a side without a change, and the counts default to
// unknown, which the code under test treats differently from a known 0.
GitStatusEntry entry(std::string path, char index = '.', char worktree = '.',
                     std::optional<std::uint32_t> added = std::nullopt,
                     std::optional<std::uint32_t> deleted = std::nullopt) {
  GitStatusEntry e;
  e.path = std::move(path);
  e.index_status = index;
  e.worktree_status = worktree;
  e.additions = added;
  e.deletions = deleted;
  return e;
}

// Gives `n` entries named stem0.txt, stem1.txt and so on, each with known counts of 1 added and 0
// deleted.
std::vector<GitStatusEntry> files(const std::string& stem, int n, char index, char worktree) {
  std::vector<GitStatusEntry> out;
  for (int i = 0; i < n; ++i) out.push_back(entry(stem + std::to_string(i) + ".txt", index, worktree, 1, 0));
  return out;
}

// A drawer group reduced to plain values. The real group holds pointers into a snapshot, which
// could not be written down as an expected result.
struct Shape {
  ChangeGroupKind kind;
  std::size_t length;
  std::size_t rows;
  bool operator==(const Shape&) const = default;
};

// Keeps the drawing order, so comparing two results also checks which group comes first.
std::vector<Shape> shape(const DrawerModel& m) {
  std::vector<Shape> out;
  for (const DrawerGroup& g : m.groups) out.push_back({g.kind, g.length, g.rows.size()});
  return out;
}

// Ten files changed on both sides of a merge.
GitStatusSnapshot ten_conflicts(const testing::GitTestRepo& repo) {
  // The base commit must precede the branch: both sides then rewrite the same line of a common
  // ancestor, and Git cannot merge any of the ten files by itself. The merge is expected to stop
  // with conflicts, which is why its outcome is discarded and the status is read from the
  // unfinished merge.
  for (int i = 0; i < 10; ++i) repo.write("f" + std::to_string(i) + ".txt", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "other"});
  for (int i = 0; i < 10; ++i) repo.write("f" + std::to_string(i) + ".txt", "theirs\n");
  repo.commit_all("theirs");
  repo.git({"checkout", "-q", "main"});
  for (int i = 0; i < 10; ++i) repo.write("f" + std::to_string(i) + ".txt", "ours\n");
  repo.commit_all("ours");
  (void)repo.try_git({"merge", "other"});
  return read_git_status(repo.path());
}

// Runs the drawer on the status of a real merge, so the conflict list comes from Git and not from
// hand-made entries. Ten conflicts against eight rows leave a remainder of two.
TEST(GitChangesDrawer, TenConflictsOfARealMergeShowEightRowsAndTwoMore) {
  testing::GitTestRepo repo;
  const GitStatusSnapshot s = ten_conflicts(repo);
  // Stops here if the status could not be read, since the later checks would then fail for a
  // misleading reason.
  ASSERT_FALSE(s.error) << *s.error;
  ASSERT_EQ(s.conflicted.size(), 10u);
  const DrawerModel m = git_drawer_model(&s);
  EXPECT_EQ(m.body, DrawerBody::Groups);
  EXPECT_EQ(m.total, 10u);
  EXPECT_EQ(m.branch, "main");
  EXPECT_EQ(shape(m), (std::vector<Shape>{{ChangeGroupKind::Conflict, 10, 8}}));
  EXPECT_EQ(m.remainder, 2u);
  // The three bytes are the UTF-8 form of code point 0xE06C, the glyph the remainder line starts
  // with.
  EXPECT_EQ(drawer_remainder_text(m.remainder), "\xEE\x81\xAC 2 more in Source Control");
  for (const GitStatusEntry* e : m.groups[0].rows)
    EXPECT_EQ(drawer_status_letter(ChangeGroupKind::Conflict, *e), '!');

  // A conflicted row opens its diff, never the editor.
  AgentPanel panel;
  // The row pointer leads into `s`, so the snapshot has to outlive the model and this call.
  drawer_row_clicked(panel, ChangeGroupKind::Conflict, *m.groups[0].rows[0], repo.path(), s);
  EXPECT_FALSE(panel.open_file_request);
  ASSERT_TRUE(panel.diff_preview_request);
  EXPECT_EQ(panel.diff_preview_request->path, m.groups[0].rows[0]->path);
  EXPECT_FALSE(panel.diff_preview_request->staged);
}

TEST(GitChangesDrawer, GroupsAndBodiesAtTheEdges) {
  // Twelve files across three groups, sized so that the row limit falls inside the second group
  // and leaves the third with no rows. No branch is set, which exercises the "HEAD" fallback.
  GitStatusSnapshot five_and_five;
  five_and_five.is_repo = true;
  five_and_five.staged = files("s", 5, 'M', '.');
  five_and_five.unstaged = files("w", 5, '.', 'M');
  five_and_five.untracked = files("u", 2, '?', '?');
  // Left as constructed: the expected NotRepo body relies on `is_repo` starting out false.
  GitStatusSnapshot not_repo;
  GitStatusSnapshot clean;
  clean.is_repo = true;
  clean.branch = "topic";
  GitStatusSnapshot one_each;
  // The staged and working lists stay empty, to show that empty groups in the middle of the order
  // are left out.
  one_each.is_repo = true;
  one_each.conflicted = files("c", 1, 'U', 'U');
  one_each.untracked = files("u", 1, '?', '?');

  // In the twelve-file case staged takes 5 rows and working the last 3. Two working and two
  // untracked files stay undrawn, giving a remainder of 12 - 8 = 4. The working group still
  // reports its full length of 5, and untracked has no group at all.
  const struct {
    const char* name;
    const GitStatusSnapshot* snapshot;
    DrawerBody body;
    std::optional<std::size_t> total;
    std::string branch;
    std::vector<Shape> groups;
    std::size_t remainder;
  } cases[] = {
      {"no snapshot yet", nullptr, DrawerBody::Loading, std::nullopt, "", {}, 0},
      {"not a repository", &not_repo, DrawerBody::NotRepo, 0, "HEAD", {}, 0},
      {"nothing changed", &clean, DrawerBody::Clean, 0, "topic", {}, 0},
      {"5 staged + 5 working + 2 untracked",
       &five_and_five,
       DrawerBody::Groups,
       12,
       "HEAD",
       {{ChangeGroupKind::Staged, 5, 5}, {ChangeGroupKind::Working, 5, 3}},
       4},
      {"a conflict before an untracked file",
       &one_each,
       DrawerBody::Groups,
       2,
       "HEAD",
       {{ChangeGroupKind::Conflict, 1, 1}, {ChangeGroupKind::Untracked, 1, 1}},
       0},
  };
  for (const auto& c : cases) {
    const DrawerModel m = git_drawer_model(c.snapshot);
    EXPECT_EQ(m.body, c.body) << c.name;
    EXPECT_EQ(m.total, c.total) << c.name;
    EXPECT_EQ(m.branch, c.branch) << c.name;
    EXPECT_EQ(shape(m), c.groups) << c.name;
    EXPECT_EQ(m.remainder, c.remainder) << c.name;
  }
  // Differs from the snapshots above, where an empty list still gives a known total of 0.
  EXPECT_FALSE(git_drawer_model(nullptr).line_totals) << "no counts without a snapshot";
  EXPECT_EQ(drawer_files_pill(1), "1 file");
  // Zero takes the plural; 1 is the one count with the singular.
  EXPECT_EQ(drawer_files_pill(0), "0 files");
  EXPECT_EQ(drawer_files_pill(12), "12 files");
}

TEST(GitChangesDrawer, LineTotalsCountOnlyEntriesWithBothCountsAndSaturate) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // In "both sides summed", the entry with 9 deletions but no added count contributes nothing, so
  // the deleted sum is 1 + 2 = 3 and not 12. In "saturating", added goes from kMax - 1 past the
  // limit with the 5, is held at kMax and stays there after another kMax. Deleted starts at kMax
  // and must not move either.
  const struct {
    const char* name;
    std::vector<GitStatusEntry> staged, unstaged;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> totals;
  } cases[] = {
      {"none known", {entry("a", 'M', '.', 3, std::nullopt)}, {entry("b", '.', 'M')}, std::nullopt},
      {"zeros are known", {entry("a", 'M', '.', 0, 0)}, {}, std::make_pair(0u, 0u)},
      {"both sides summed",
       {entry("a", 'M', '.', 3, 1)},
       {entry("b", '.', 'M', 4, 2), entry("c", '.', 'M', std::nullopt, 9)},
       std::make_pair(7u, 3u)},
      {"saturating",
       {entry("a", 'M', '.', kMax - 1, kMax)},
       {entry("b", '.', 'M', 5, kMax), entry("c", '.', 'M', kMax, 1)},
       std::make_pair(kMax, kMax)},
  };
  for (const auto& c : cases) {
    GitStatusSnapshot s;
    s.is_repo = true;
    s.staged = c.staged;
    s.unstaged = c.unstaged;
    // Calls the totals function directly, without the model, so the result depends on the lists
    // alone.
    EXPECT_EQ(drawer_line_totals(s), c.totals) << c.name;
  }
}

TEST(GitChangesDrawer, LettersAndTheirColours) {
  const Rgba red = rgb(208, 87, 87), green = rgb(63, 174, 90), blue = rgb(74, 158, 214),
             amber = rgb(216, 162, 0), grey = rgb(160, 160, 160);
  // Both status sides are given so that reading the wrong one shows up: a staged 'R' with a
  // working 'M' must give 'R'. A conflict ignores both sides and gives '!'. 'T' has no colour of
  // its own and checks the grey default.
  const struct {
    ChangeGroupKind kind;
    char index, worktree;
    char letter;
    Rgba colour;
  } cases[] = {
      {ChangeGroupKind::Staged, 'A', '.', 'A', green},    {ChangeGroupKind::Staged, 'R', 'M', 'R', blue},
      {ChangeGroupKind::Staged, 'D', '.', 'D', red},      {ChangeGroupKind::Working, 'M', 'M', 'M', amber},
      {ChangeGroupKind::Working, '.', '?', 'U', green},   {ChangeGroupKind::Working, '.', 'T', 'T', grey},
      {ChangeGroupKind::Untracked, '?', '?', 'U', green}, {ChangeGroupKind::Conflict, 'U', 'U', '!', red},
      {ChangeGroupKind::Staged, 'C', '.', 'C', blue},
  };
  for (const auto& c : cases) {
    // The colour is looked up from the returned letter, not the expected one, so the two functions
    // are checked as the drawer chains them.
    const char letter = drawer_status_letter(c.kind, entry("x", c.index, c.worktree));
    EXPECT_EQ(letter, c.letter) << c.index << c.worktree;
    EXPECT_EQ(drawer_letter_colour(letter), c.colour) << letter;
  }
  // The badge: channels × 0.14 at alpha 36, × 0.65 at alpha 166.
  EXPECT_EQ(drawer_badge_fill(red), (Rgba{29, 12, 12, 36}));
  // Red is (208, 87, 87): 208 × 0.65 = 135.2 gives 135, while 87 × 0.65 = 56.55 rounds up to 57.
  // Plain truncation would give 56 and fail.
  EXPECT_EQ(drawer_badge_stroke(red), (Rgba{135, 57, 57, 166}));
}

TEST(GitChangesDrawer, RowTexts) {
  // Counts that are known but both 0, together with an original path: this must give the "from"
  // hover text and yet no chips.
  GitStatusEntry renamed = entry("src/new_name.cpp", 'R', '.', 0, 0);
  renamed.orig_path = "src/old_name.cpp";
  // The deep folder has 100 characters and is cut to 72: 28 from the front, one ellipsis and 43
  // from the end. The "/a" case has a separator at position 0, so it gets a name but no folder. In
  // the untracked case one count is 0 and the other is not, so both chips appear, "-0" included.
  const struct {
    const char* name;
    ChangeGroupKind kind;
    GitStatusEntry e;
    std::string file;
    std::optional<std::string> folder;
    std::string hover, button;
    std::optional<std::pair<std::string, std::string>> chips;
    float right;
  } cases[] = {
      {"bare name", ChangeGroupKind::Working, entry("README", '.', 'M', 3, 1), "README", std::nullopt,
       "README", "Diff", std::make_pair("+3", "-1"), 116},
      {"leading separator", ChangeGroupKind::Working, entry("/a", '.', 'M'), "a", std::nullopt, "/a", "Diff",
       std::nullopt, 52},
      {"rename without line changes", ChangeGroupKind::Staged, renamed, "new_name.cpp", "src",
       "src/new_name.cpp (from src/old_name.cpp)", "Diff", std::nullopt, 52},
      {"untracked, backslash", ChangeGroupKind::Untracked, entry("docs\\guide.md", '?', '?', 7, 0),
       "guide.md", "docs", "docs\\guide.md", "Preview", std::make_pair("+7", "-0"), 116},
      {"deep folder cut in the middle", ChangeGroupKind::Working,
       entry(std::string(100, 'd') + "/f.txt", '.', 'M'), "f.txt",
       std::string(28, 'd') + "\xE2\x80\xA6" + std::string(43, 'd'), std::string(100, 'd') + "/f.txt", "Diff",
       std::nullopt, 52},
  };
  for (const auto& c : cases) {
    const DrawerRowText t = drawer_row_text(c.kind, c.e);
    EXPECT_EQ(t.name, c.file) << c.name;
    EXPECT_EQ(t.folder, c.folder) << c.name;
    EXPECT_EQ(t.hover, c.hover) << c.name;
    EXPECT_EQ(t.button, c.button) << c.name;
    EXPECT_EQ(t.button_hover, "Open " + c.e.path) << c.name;
    EXPECT_EQ(t.chips, c.chips) << c.name;
    EXPECT_EQ(t.right_width, c.right) << c.name;
  }
}

TEST(GitChangesDrawer, HeaderLabelsAreCutInTheMiddle) {
  EXPECT_EQ(drawer_project_label("/home/me/project"), "\xEE\x89\x96 project");
  // 31 characters become 22: the first 8, the ellipsis and the last 13. The icon and the space
  // after it are not counted towards the limit.
  EXPECT_EQ(drawer_project_label("/home/me/a-very-long-project-folder-name"),
            "\xEE\x89\x96 a-very-l\xE2\x80\xA6t-folder-name");
  EXPECT_EQ(drawer_branch_label("main"), "\xEE\x89\xB8 main");
  // 10 + 1 + 17 = 28 characters, again without the icon.
  EXPECT_EQ(drawer_branch_label(std::string(40, 'b')),
            "\xEE\x89\xB8 " + std::string(10, 'b') + "\xE2\x80\xA6" + std::string(17, 'b'));
}

// Uses a workspace below the repository's top folder, where joining a status path to the workspace
// would name the wrong file.
TEST(GitChangesDrawer, RowClicksOpenTheFileOrItsDiff) {
  testing::GitTestRepo repo;
  repo.write("kept.txt", "one\n");
  repo.write("gone.txt", "two\n");
  repo.write("sub/staged.txt", "three\n");
  repo.commit_all("start");
  // One file is put in each state the clicks need: kept.txt changed but not staged, gone.txt
  // deleted in the index by `git rm`, sub/staged.txt changed and added, and fresh.txt never added.
  repo.write("kept.txt", "one changed\n");
  repo.git({"rm", "-q", "gone.txt"});
  repo.write("sub/staged.txt", "three changed\n");
  repo.git({"add", "sub/staged.txt"});
  repo.write("fresh.txt", "new\n");
  // The workspace is a folder inside the repository: the status's paths
  // are the repository's.
  const GitStatusSnapshot s = read_git_status(repo.path() / "sub");
  ASSERT_FALSE(s.error) << *s.error;
  // Returns a copy of the entry. ASSERT macros cannot be used in a function that returns a value,
  // so a missing path is recorded with ADD_FAILURE and a blank entry lets the test go on.
  const auto find = [&](const std::vector<GitStatusEntry>& list, const std::string& path) {
    for (const GitStatusEntry& e : list)
      if (e.path == path) return e;
    ADD_FAILURE() << path << " not in the status";
    return GitStatusEntry{};
  };
  const fs::path ws = repo.path() / "sub";
  {
    AgentPanel panel;
    // kept.txt lies above the workspace "sub", so the expected file can be reached only through
    // the snapshot's repository root.
    drawer_row_clicked(panel, ChangeGroupKind::Working, find(s.unstaged, "kept.txt"), ws, s);
    ASSERT_TRUE(panel.open_file_request);
    // Compares the files themselves and not their spelling, because the repository root in the
    // status may be written differently from the test's own path.
    EXPECT_TRUE(fs::equivalent(*panel.open_file_request, repo.path() / "kept.txt"));
    EXPECT_FALSE(panel.diff_preview_request);
  }
  {
    AgentPanel panel;
    // The index side holds 'D', so the click turns into a diff request, marked staged because of
    // the row's kind.
    drawer_row_clicked(panel, ChangeGroupKind::Staged, find(s.staged, "gone.txt"), ws, s);
    EXPECT_FALSE(panel.open_file_request) << "a deleted file has nothing to open";
    EXPECT_EQ(panel.diff_preview_request, (AgentPanel::DiffPreviewRequest{"gone.txt", true}));
  }
  {
    AgentPanel panel;
    // An ordinary file with no workspace leaves both requests unset. The same panel is then used
    // for two diff clicks, and the second replaces the first.
    drawer_row_clicked(panel, ChangeGroupKind::Untracked, find(s.untracked, "fresh.txt"), std::nullopt, s);
    EXPECT_FALSE(panel.open_file_request) << "nothing without a workspace";
    EXPECT_FALSE(panel.diff_preview_request);
    drawer_diff_clicked(panel, ChangeGroupKind::Staged, find(s.staged, "sub/staged.txt"));
    EXPECT_EQ(panel.diff_preview_request, (AgentPanel::DiffPreviewRequest{"sub/staged.txt", true}));
    drawer_diff_clicked(panel, ChangeGroupKind::Untracked, find(s.untracked, "fresh.txt"));
    EXPECT_EQ(panel.diff_preview_request, (AgentPanel::DiffPreviewRequest{"fresh.txt", false}))
        << "the last request of a frame wins";
  }
}

// The files-touched card names a file as the run's edit did: relative to a
// workspace that is a folder inside the repository, or whole.
TEST(GitChangesDrawer, ATouchedFilesDiffButtonOpensThatFilesDiff) {
  // Sets up a file for each outcome: changed, staged, both at once, untracked, and clean.txt,
  // which is committed and untouched and therefore in no list.
  testing::GitTestRepo repo;
  repo.write("kept.txt", "one\n");
  repo.write("clean.txt", "same\n");
  repo.write("sub/staged.txt", "two\n");
  repo.write("sub/both.txt", "three\n");
  repo.commit_all("start");
  repo.write("kept.txt", "one changed\n");
  repo.write("sub/staged.txt", "two changed\n");
  repo.write("sub/both.txt", "three staged\n");
  repo.git({"add", "sub/staged.txt", "sub/both.txt"});
  // Written again after the `git add`, so both.txt is in the staged and the working list at once
  // and the search order decides which diff opens.
  repo.write("sub/both.txt", "three staged, then changed\n");
  repo.write("fresh.txt", "new\n");
  const GitStatusSnapshot s = read_git_status(repo.path() / "sub");
  ASSERT_FALSE(s.error) << *s.error;
  // The workspace below is built from this root, and an empty one would make it a relative path
  // that matches nothing.
  ASSERT_FALSE(s.repo_root.empty());
  // The status names the repository by its real path; the workspace is
  // given the same way, as the window opens it.
  const std::optional<fs::path> ws = s.repo_root / "sub";
  using Want = std::optional<AgentPanel::DiffPreviewRequest>;
  // "./staged.txt" and "../fresh.txt" check that dots are collapsed before comparing; the kept.txt
  // row checks a whole path. A clean file and one that does not exist are handled alike: neither
  // is listed, so the whole review is asked for.
  const struct {
    std::string path;
    Want want;  // none: the whole review
  } rows[] = {
      {"staged.txt", AgentPanel::DiffPreviewRequest{"sub/staged.txt", true}},
      {"./staged.txt", AgentPanel::DiffPreviewRequest{"sub/staged.txt", true}},
      {"both.txt", AgentPanel::DiffPreviewRequest{"sub/both.txt", false}},  // working changes first
      {(s.repo_root / "kept.txt").string(), AgentPanel::DiffPreviewRequest{"kept.txt", false}},
      {"../fresh.txt", AgentPanel::DiffPreviewRequest{"fresh.txt", false}},
      {"../clean.txt", std::nullopt},
      {"missing.txt", std::nullopt},
  };
  for (const auto& r : rows) {
    // A new panel for each row, since requests are set and never cleared by the click and would
    // carry over.
    AgentPanel panel;
    touched_file_diff_clicked(panel, r.path, ws, &s);
    EXPECT_EQ(panel.diff_preview_request, r.want) << r.path;
    // Exactly one of the two requests may be set: a single file's diff or the whole review.
    EXPECT_EQ(panel.review_changes_requested, !r.want.has_value()) << r.path;
  }
  AgentPanel before_status;
  // Without a snapshot there is nothing to search, even though the path and workspace are good.
  touched_file_diff_clicked(before_status, "staged.txt", ws, nullptr);
  EXPECT_FALSE(before_status.diff_preview_request);
  EXPECT_TRUE(before_status.review_changes_requested);
}

TEST(ComposerStrips, ResumeTitleIsCutInTheMiddleAtTwentySixCharacters) {
  // Cutting 40 characters to 26 keeps the first 10 and the last 15 around the ellipsis. The title
  // below has exactly 26 and must come back whole, which pins the limit as inclusive.
  const std::string forty = "Migrate the billing service to new queue";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(resume_row_title(forty),
            "Migrate th\xE2\x80\xA6"
            "ce to new queue");
  EXPECT_EQ(resume_row_title("Fix the login form's focus"), "Fix the login form's focus");  // 26
  // Characters, not bytes: 30 two-byte letters are cut between letters.
  std::string wide;
  // 60 bytes but 30 characters. Counting bytes would cut at other places and could split a letter,
  // leaving invalid UTF-8.
  for (int i = 0; i < 30; ++i) wide += "\xC3\xA9";
  std::string cut;
  for (int i = 0; i < 10; ++i) cut += "\xC3\xA9";
  cut += "\xE2\x80\xA6";
  for (int i = 0; i < 15; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(resume_row_title(wide), cut);
}

TEST(ComposerStrips, ProjectStartPulse) {
  EXPECT_FALSE(project_start_pulse(true, true, 1.0)) << "suppressed";
  EXPECT_FALSE(project_start_pulse(false, false, 1.0)) << "a run is active";
  EXPECT_EQ(project_start_button_fill(std::nullopt), 1.0f);
  const double pi = 3.14159265358979323846;
  // The sine peaks where 1.4 t = π / 2, at about 1.12 seconds. There u = 1, so fill is 0.12 + 0.16
  // = 0.28, stroke is 0.35 + 0.5 = 0.85 and the button gets 0.72 + 0.28 × 0.85 = 0.958.
  const std::optional<StartPulse> top = project_start_pulse(false, true, (pi / 2) / 1.4);
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->fill, 0.28f, 1e-5);
  EXPECT_NEAR(top->stroke, 0.85f, 1e-5);
  EXPECT_NEAR(project_start_button_fill(top), 0.958f, 1e-5);
  // The lowest point, at about 3.37 seconds, has u = 0 and leaves the base values: 0.12, 0.35 and
  // 0.72 + 0.28 × 0.35 = 0.818. The comparisons allow a small tolerance because the doubles are
  // narrowed to float.
  const std::optional<StartPulse> bottom = project_start_pulse(false, true, (3 * pi / 2) / 1.4);
  ASSERT_TRUE(bottom);
  EXPECT_NEAR(bottom->fill, 0.12f, 1e-5);
  EXPECT_NEAR(bottom->stroke, 0.35f, 1e-5);
  EXPECT_NEAR(project_start_button_fill(bottom), 0.818f, 1e-5);
}

}  // namespace
}  // namespace mossvane
