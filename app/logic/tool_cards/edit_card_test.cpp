/*
 * Checks the edit card rules on small literal results: splitting, the patch choice, recovery lines
 * and theme tints. Each test calls the functions directly and shares no state with the others.
 */
#include "tool_cards/edit_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

TEST(EditCard, SummaryAndDiffLines) {
  std::string text = "Edited src/a.c (+125 -125)\n";
  // Each pass adds two lines, so 125 passes give 250. That exceeds kDiffRowsShown, proving that
  // the split itself does not cap the rows.
  for (int i = 0; i < 125; ++i) text += "- old\r\n+ new\n";
  const EditDiff d = split_edit_diff(text);
  EXPECT_EQ(d.summary, "Edited src/a.c (+125 -125)");
  ASSERT_EQ(d.lines.size(), 250u);
  EXPECT_EQ(d.lines[0], "- old");
  EXPECT_EQ(d.lines[249], "+ new");
  const EditDiff only = split_edit_diff("Wrote a.c");
  EXPECT_EQ(only.summary, "Wrote a.c");
  EXPECT_TRUE(only.lines.empty());
  EXPECT_TRUE(split_edit_diff("").lines.empty());
}

TEST(EditCard, PatchChoice) {
  struct Row {
    const char* text;
    PatchCardChoice choice;
  };
  // The second row has a numbered line yet changed nothing, as the rejection outranks it. The
  // deletion row has none and still counts as a patch.
  const Row rows[] = {
      {"  \n[error] path escapes the workspace", PatchCardChoice::NothingChanged},
      {"ApplyPatch REJECTED: hunk 1 does not match\n3\tcontext", PatchCardChoice::NothingChanged},
      {"MultiEdit: edit 2 failed: old_string not found", PatchCardChoice::NothingChanged},
      {"MultiEdit: no numbered lines here", PatchCardChoice::NothingChanged},
      {"Patch applied: 1 file deleted", PatchCardChoice::Patch},
      {"MultiEdit: applied 2 edits to a.c", PatchCardChoice::Patch},
      {"Done.\nPost-edit context (a.c):\n4\tint x;\n", PatchCardChoice::Patch},
  };
  for (const Row& row : rows) EXPECT_EQ(patch_card_choice(row.text), row.choice) << row.text;
}

TEST(EditCard, RecoveryLinesSkipBlankOnes) {
  std::string text;
  // Each pass writes one step, an empty line and a line of spaces; only the step survives, with
  // its indentation.
  for (int i = 0; i < 20; ++i) text += "  step " + std::to_string(i) + "\n\n   \n";
  const std::vector<std::string_view> lines = recovery_lines(text);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "  step 0");
}

TEST(EditCard, TintsFollowTheTheme) {
  EXPECT_EQ(diff_added_tint(true), scale_color(rgb(96, 200, 120), 0.16f));
  EXPECT_EQ(diff_removed_tint(false), scale_color(rgb(224, 112, 112), 0.13f));
}

}  // namespace
}  // namespace mossvane
