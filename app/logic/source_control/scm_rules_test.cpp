// The Source Control views' rules as tables: status letters, refs, avatars,
// chips, the sync text, the branch filter, the row rules and the findings'
// locations and paths.
#include "source_control/scm_rules.hpp"

#include <gtest/gtest.h>

#include "widgets/colour.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Every row pairs a letter with its colour and word. 'D' and '!' share red but not a word, while
// '?' and 'T' have no word of their own and get the grey "changed" fallback.
TEST(ScmRules, StatusLettersHaveAColourAndAWord) {
  struct Case {
    char letter;
    const char* colour;
    const char* word;
  };
  const Case cases[] = {
      {'!', "#d05757", "conflict"},  {'D', "#d05757", "deleted"}, {'A', "#3fae5a", "added"},
      {'U', "#3fae5a", "untracked"}, {'C', "#4a9ed6", "copied"},  {'R', "#4a9ed6", "renamed"},
      {'M', "#d8a200", "modified"},  {'?', "#a0a0a0", "changed"}, {'T', "#a0a0a0", "changed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_hex_color(git_status_color(c.letter)), c.colour) << c.letter;
    // The expected hex strings hold no alpha, so opacity needs its own check.
    EXPECT_EQ(git_status_color(c.letter).a, 255) << c.letter;
    EXPECT_EQ(git_status_word(c.letter), c.word) << c.letter;
  }
}

TEST(ScmRules, TheLanePaletteParsesAndWraps) {
  EXPECT_EQ(format_hex_color(lane_color(0)), "#4a9ed6");
  // Index 7 is the last of the eight lanes, so this and index 0 pin both ends of the palette.
  EXPECT_EQ(format_hex_color(lane_color(7)), "#9aa0e0");
  // 9 mod 8 is 1, so lane 9 draws in the colour of lane 1.
  EXPECT_EQ(lane_color(9), lane_color(1));
  // The one hex parser: with or without the hash, and what it refuses.
  EXPECT_EQ(parse_hex_color("#3fae5a"), parse_hex_color("3fae5a"));
  // Five digits are too few, and six characters that are not hex digits are refused just the same.
  EXPECT_FALSE(parse_hex_color("3fae5"));
  EXPECT_FALSE(parse_hex_color("zzzzzz"));
}

TEST(ScmRules, ShortHashesAndCommitCounts) {
  EXPECT_EQ(short_commit_hash("0123456789abcdef0123456789abcdef01234567"), "0123456");
  // A hash shorter than seven characters comes back whole rather than padded.
  EXPECT_EQ(short_commit_hash("abc"), "abc");
  // Only a count of exactly 1 takes the singular, so zero reads as a plural.
  EXPECT_EQ(commit_count_text(0), "0 commits");
  EXPECT_EQ(commit_count_text(1), "1 commit");
  EXPECT_EQ(commit_count_text(3), "3 commits");
  EXPECT_EQ(branch_count_text(0), "0 branches");
  EXPECT_EQ(branch_count_text(1), "1 branch");
  EXPECT_EQ(branch_count_text(2), "2 branches");
}

TEST(ScmRules, VisibleRefsDropHeadsAndPutTheCurrentBranchFirst) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // "HEAD -> main" survives while plain "HEAD" and "origin/HEAD" go, so the drop rule looks at the
  // whole entry or its "/HEAD" ending, not at a leading "HEAD". In the third case the current
  // branch moves from third place to first and the other refs keep their order.
  const Case cases[] = {
      {{"HEAD -> main", "origin/main", "origin/HEAD", "tag: release"},
       {"HEAD -> main", "origin/main", "tag: release"}},
      {{"HEAD"}, {}},
      {{"origin/main", "tag: v1", "HEAD -> topic", "local"},
       {"HEAD -> topic", "origin/main", "tag: v1", "local"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_refs(c.in), c.out);
}

TEST(ScmRules, RefKindsColoursAndNames) {
  struct Case {
    const char* ref;
    RefKind kind;
    const char* colour;
    const char* name;
  };
  // A slash anywhere is enough for RemoteBranch, so "feature/x" is classed like
  // "origin/feature/x". The last case fixes the order of the checks: the "HEAD -> " prefix wins,
  // and since only one prefix is cut, the name keeps its "tag: ".
  const Case cases[] = {
      {"HEAD -> main", RefKind::CurrentBranch, "#3fae5a", "main"},
      {"HEAD", RefKind::Head, "#3fae5a", "HEAD"},
      {"tag: release", RefKind::Tag, "#d8a200", "release"},
      {"origin/feature/x", RefKind::RemoteBranch, "#56b6c2", "origin/feature/x"},
      {"feature/x", RefKind::RemoteBranch, "#56b6c2", "feature/x"},
      {"main", RefKind::LocalBranch, "#4a9ed6", "main"},
      {"", RefKind::LocalBranch, "#4a9ed6", ""},
      {"HEAD -> tag: x", RefKind::CurrentBranch, "#3fae5a", "tag: x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ref_kind(c.ref), c.kind) << c.ref;
    EXPECT_EQ(format_hex_color(ref_color(ref_kind(c.ref))), c.colour) << c.ref;
    EXPECT_EQ(ref_display_name(c.ref), c.name) << c.ref;
  }
}

TEST(ScmRules, AvatarInitialsColoursAndTheCentredCrop) {
  EXPECT_EQ(avatar_initials("two words"), "TW");
  EXPECT_EQ(avatar_initials("Name"), "N");
  // Blanks alone hold no word, so there is no initial to show.
  EXPECT_EQ(avatar_initials("  "), "");
  EXPECT_EQ(avatar_initials(""), "");
  // The third word adds nothing; initials stop at two.
  EXPECT_EQ(avatar_initials("ada lovelace byron"), "AL");
  EXPECT_EQ(avatar_initials("\xC3\xA9mile zola"), "\xC3\xA9Z");  // a non-ASCII first letter stays whole
  EXPECT_EQ(avatar_color_index("Ada"), avatar_color_index("Ada"));
  // (0×31+'a')=97, (97×31+'b')=3105 mod 256=33 → 33 mod 8 = 1.
  EXPECT_EQ(avatar_color_index("ab"), 1u);
  // With no bytes to fold in, the running value stays 0.
  EXPECT_EQ(avatar_color_index(""), 0u);

  // The centred square of a 200 by 100 image is 100 wide, half the width, so a quarter is cut from
  // either side and u runs from 0.25 to 0.75.
  const UvRect wide = avatar_crop(200, 100);
  EXPECT_FLOAT_EQ(wide.u0, 0.25f);
  EXPECT_FLOAT_EQ(wide.u1, 0.75f);
  EXPECT_FLOAT_EQ(wide.v0, 0.0f);
  EXPECT_FLOAT_EQ(wide.v1, 1.0f);
  // Here the square covers 100 of 400 rows, or 0.25 of the height; (1 - 0.25) / 2 = 0.375 is cut
  // above and below.
  const UvRect tall = avatar_crop(100, 400);
  EXPECT_FLOAT_EQ(tall.v0, 0.375f);
  EXPECT_FLOAT_EQ(tall.v1, 0.625f);
  // A square image must give exactly the default full range, hence the plain comparison instead of
  // a float tolerance.
  EXPECT_EQ(avatar_crop(64, 64), UvRect{});
}

TEST(ScmRules, LinkedChipsKeepTheTextBeforeTheFirstDash) {
  EXPECT_EQ(linked_chip_text("abc-def-1"), "abc");
  EXPECT_EQ(linked_chip_text("abc"), "abc");
  // A leading dash leaves nothing before it, so the chip text is empty.
  EXPECT_EQ(linked_chip_text("-abc"), "");
}

TEST(ScmRules, SyncStatusText) {
  struct Case {
    std::uint8_t phase;
    std::uint32_t behind, ahead;
    const char* text;
  };
  // Phase 0 reads only `behind` and phase 1 only `ahead`: the first case ignores its 5 and the
  // fifth its 4. A zero drops the count from the text, and phase 2 uses neither number.
  const Case cases[] = {
      {0, 2, 5, "Pulling 2 commits..."}, {0, 1, 0, "Pulling 1 commit..."},
      {0, 0, 3, "Pulling..."},           {1, 0, 3, "Pushing 3 commits..."},
      {1, 4, 0, "Pushing..."},           {2, 1, 1, "Publishing this branch..."},
  };
  for (const Case& c : cases) EXPECT_EQ(sync_status_text(c.phase, c.behind, c.ahead), c.text);
}

TEST(ScmRules, TheWaitingSentenceComesAtFifteenSeconds) {
  SourceControlState s;
  // A fixed start time and explicit offsets keep the test independent of the real clock.
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  s.sync_running = true;
  s.sync_started_at = t0;
  s.sync_phase = 1;
  s.sync_ahead = 3;
  // At 14.9 seconds the extra sentence must still be absent; at exactly 15 it must be there, so
  // the limit is inclusive.
  EXPECT_EQ(sync_banner_body(s, t0 + 14s + 900ms), "Pushing 3 commits...");
  EXPECT_EQ(sync_button_hover(s, t0 + 14s), "Pushing 3 commits...");
  EXPECT_EQ(
      sync_banner_body(s, t0 + 15s),
      "Pushing 3 commits...\nStill waiting after 15 seconds. Mossvane will stop this remote operation after "
      "90 seconds and show what to check.");
  // The hover words its waiting text differently from the banner, so only a fragment of it is
  // looked for.
  EXPECT_NE(sync_button_hover(s, t0 + 15s).find("stop this sync after 90 seconds"), std::string::npos);
}

TEST(ScmRules, TheBranchFilterIsTrimmedAndIgnoresCase) {
  const std::vector<std::string> branches = {"main", "feature/a", "FEAT-2", "hotfix"};
  // The filter becomes "feat" after trimming, which matches "feature/a" and "FEAT-2". The result
  // holds positions in `branches`, not names.
  EXPECT_EQ(filter_branches(branches, " Feat "), (std::vector<std::size_t>{1, 2}));
  // A filter of blanks trims to nothing and therefore shows every branch.
  EXPECT_EQ(filter_branches(branches, "   "), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_TRUE(filter_branches(branches, "nothing").empty());
}

TEST(ScmRules, CardsFollowTheSnapshot) {
  EXPECT_EQ(scm_card(nullptr), ScmCard::Reading);
  GitStatusSnapshot s;
  // A snapshot with neither a repository nor an error is an answer in itself, unlike the null
  // pointer above, which means no status has been read yet.
  EXPECT_EQ(scm_card(&s), ScmCard::NotARepository);
  s.error = "Git is not installed, or is not on PATH (spawn failed)";
  EXPECT_EQ(scm_card(&s), ScmCard::GitMissing);
  // The not-installed text counts only at the start of the error; after "fatal: " it is an
  // ordinary git failure.
  s.error = "fatal: Git is not installed, or is not on PATH";
  EXPECT_EQ(scm_card(&s), ScmCard::GitFailed);
  // The error from the step above is still set, which shows that `is_repo` is tested first.
  s.is_repo = true;
  EXPECT_EQ(scm_card(&s), ScmCard::Repository);
  // No folder open: no repository, whatever an earlier folder left.
  EXPECT_EQ(scm_card(nullptr, false), ScmCard::NoFolder);
  EXPECT_EQ(scm_card(&s, false), ScmCard::NoFolder);
}

TEST(ScmRules, TheCommitButton) {
  EXPECT_EQ(commit_button_label(0, false, "T"), "T Commit");
  EXPECT_EQ(commit_button_label(2, false, "T"), "T Commit (2)");
  // The running label drops both the tick and the count.
  EXPECT_EQ(commit_button_label(2, true, "T"), "Committing\xE2\x80\xA6");
  EXPECT_FALSE(commit_enabled(0, "a message", false));
  // A message of blanks, tabs and newlines counts as empty, even with files staged.
  EXPECT_FALSE(commit_enabled(2, " \n\t ", false));
  EXPECT_FALSE(commit_enabled(2, "a message", true));
  EXPECT_TRUE(commit_enabled(2, "a message", false));
}

TEST(ScmRules, SectionLettersAndTitles) {
  GitStatusEntry e;
  e.index_status = 'A';
  e.worktree_status = '?';
  EXPECT_EQ(section_row_letter(ChangeSection::Staged, e), 'A');
  // An untracked '?' in the working tree is shown as 'U' in the changes section; other letters,
  // such as the 'M' below, pass through.
  EXPECT_EQ(section_row_letter(ChangeSection::Changes, e), 'U');
  e.worktree_status = 'M';
  EXPECT_EQ(section_row_letter(ChangeSection::Changes, e), 'M');
  // The last two sections have fixed letters: the entry still says 'A' and 'M', yet the rows show
  // 'U' and '!'.
  EXPECT_EQ(section_row_letter(ChangeSection::Untracked, e), 'U');
  EXPECT_EQ(section_row_letter(ChangeSection::Conflicts, e), '!');
  EXPECT_EQ(show_more_label(1, ChangeSection::Staged), "Show 1 more staged changes");
  EXPECT_EQ(show_more_label(9, ChangeSection::Conflicts), "Show 9 more merge conflicts");
}

TEST(ScmRules, ARowPathSplitsIntoNameAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  // The name is cut after the last slash of either kind, but the folder only at the last "/". So
  // "a/b\c.txt" gives "c.txt" and "a", and its "b" appears in neither part.
  const Case cases[] = {
      {"docs/a/b.md", "b.md", "docs/a"},
      {"README.md", "README.md", ""},
      {"dir\\file.txt", "file.txt", ""},
      {"a/b\\c.txt", "c.txt", "a"},
      {"dir/", "", "dir"},
  };
  for (const Case& c : cases) {
    const PathParts p = split_row_path(c.path);
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.folder, c.folder) << c.path;
  }
}

TEST(ScmRules, TheDiscardTypeButtonTakesTheFirstRuleThatHolds) {
  GitStatusEntry plain;
  GitStatusEntry renamed;
  // The old path is what allows an undo; the letter 'R' without it falls through to a plain
  // discard.
  renamed.orig_path = "old.txt";
  struct Case {
    ChangeSection kind;
    const GitStatusEntry* entry;
    char letter;
    const char* hover;
    FileActionKind action;
  };
  // The untracked section wins even over a rename with an old path. A 'D' changes only the hover
  // text, since restoring a deleted file is still the Discard action.
  const Case cases[] = {
      {ChangeSection::Untracked, &renamed, 'R', "Delete untracked file", FileActionKind::DeleteUntracked},
      {ChangeSection::Changes, &renamed, 'R', "Undo rename and restore the old path",
       FileActionKind::UndoRename},
      {ChangeSection::Changes, &plain, 'R', "Discard working-tree changes", FileActionKind::Discard},
      {ChangeSection::Changes, &plain, 'D', "Restore deleted file from Git", FileActionKind::Discard},
      {ChangeSection::Conflicts, &plain, '!', "Discard working-tree changes", FileActionKind::Discard},
  };
  for (const Case& c : cases) {
    const DiscardChoice d = discard_choice(c.kind, *c.entry, c.letter);
    EXPECT_EQ(d.hover, c.hover);
    EXPECT_EQ(d.kind, c.action);
  }
  EXPECT_EQ(pending_action_line({"src/main.c", std::nullopt, FileActionKind::Discard}),
            "Discard changes in src/main.c? This restores the file from Git.");
  EXPECT_EQ(pending_action_line({"new.txt", std::nullopt, FileActionKind::DeleteUntracked}),
            "Delete new.txt? This removes the untracked file from disk.");
  EXPECT_EQ(file_action_texts(FileActionKind::UndoRename).confirm, "Undo rename");
}

TEST(ScmRules, RowReviewMarksAndCountedNotes) {
  SourceControlState s;
  // A file note's key is the side, a tab and the path; a hunk note's key adds another tab and a
  // number.
  s.file_review_notes["worktree\ta.txt"] = {"   ", ReviewMark::Commented};
  s.file_review_notes["staged\tb.txt"] = {"ok", ReviewMark::Approved};
  s.hunk_review_notes["worktree\tc.txt\t1"] = {"", ReviewMark::Rejected};
  EXPECT_FALSE(row_review_mark(s.file_review_notes, ChangeSection::Changes, "a.txt").shown());
  const RowReviewMark b = row_review_mark(s.file_review_notes, ChangeSection::Staged, "b.txt");
  EXPECT_EQ(b.badge, ReviewMark::Approved);
  EXPECT_TRUE(b.comment);
  // The note on b.txt belongs to the staged side, so the same path among the changes shows no
  // mark.
  EXPECT_FALSE(row_review_mark(s.file_review_notes, ChangeSection::Changes, "b.txt").shown());
  // The approved b.txt and the rejected hunk count, the latter despite its blank comment. The note
  // on a.txt is comment-only and blank, so it does not.
  EXPECT_EQ(counted_review_notes(s), 2u);
}

TEST(ScmRules, Findings) {
  const Rgba weak = rgb(1, 2, 3);
  EXPECT_EQ(finding_color("high", weak), kFindingHighRed);
  EXPECT_EQ(finding_color("medium", weak), kScmAmber);
  // The match is exact: "High" gets the weak colour, although its badge reads the same as that of
  // "high".
  EXPECT_EQ(finding_color("High", weak), weak);
  EXPECT_EQ(finding_badge_text("High"), "HIGH");
  // The literal is split because a hex escape takes in all hex digits that follow, and the 'd'
  // would become part of "\xA9". The two bytes of the accented letter must come through unchanged.
  EXPECT_EQ(finding_badge_text("m\xC3\xA9"
                               "d"),
            "M\xC3\xA9"
            "D");
  ReviewFinding f;
  f.file = "src/a.c";
  EXPECT_EQ(finding_location(f), "src/a.c");
  f.line = 12;
  EXPECT_EQ(finding_location(f), "src/a.c:12");
  EXPECT_EQ(findings_count_text(1), "1 item");
  EXPECT_EQ(findings_count_text(3), "3 items");

  struct Case {
    const char* file;
    bool openable;
  };
  // A ".." counts only as a whole component, between slashes of either kind, so "src/..hidden"
  // passes and "src\..\..\x" does not. Drive and server paths are refused on every platform.
  const Case cases[] = {
      {"src/a.c", true},      {"./src/a.c", true},       {"/etc/passwd", false}, {"../outside.txt", false},
      {"src/../../x", false}, {"src\\..\\..\\x", false}, {"C:\\x", false},       {"", false},
      {"src/..hidden", true}, {"\\\\server\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(finding_file_openable(c.file, "/w/repo"), c.openable) << c.file;

  GitStatusSnapshot snap;
  GitStatusEntry e;
  e.path = "src/a.c";
  snap.staged.push_back(e);
  snap.unstaged.push_back(e);
  // The file is in both lists here, and the staged side wins.
  EXPECT_TRUE(finding_opens_staged(snap, "src/a.c"));
  EXPECT_FALSE(finding_opens_staged(snap, "src/b.c"));
}

TEST(ScmRules, LeftoverRowLabels) {
  EXPECT_EQ(leftover_label({"/w/.mossvane/worktrees/campaign-c2", "mossvane/campaign-c2", "c2"}),
            "campaign-c2 \xC2\xB7 c2");
  // Without a campaign id the label falls back to the branch name.
  EXPECT_EQ(leftover_label({"/w/.mossvane/worktrees/campaign-", "mossvane/campaign-", std::nullopt}),
            "campaign- \xC2\xB7 mossvane/campaign-");
  // The bytes FF FE are not valid UTF-8, so the folder name gives way to the fixed word.
  EXPECT_EQ(leftover_label({"/w/\xFF\xFE", "mossvane/campaign-c3", "c3"}), "worktree \xC2\xB7 c3");
}

}  // namespace
}  // namespace mossvane
