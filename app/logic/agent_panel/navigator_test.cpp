/*
 * Checks prompt listing, jumping and the grouping of transcript items on small sessions built by
 * hand. The expected positions depend on the order in which items are pushed, so adding one in the
 * middle shifts the numbers after it. The last test pins the grouping and visibility rules that
 * jumping relies on to count units.
 */
#include "agent_panel/navigator.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agent_panel/transcript/activity_units.hpp"

namespace mossvane {
namespace {

TranscriptItem navigator_item(TurnRole role, std::string text) {
  TranscriptItem t;
  t.role = role;
  t.text = std::move(text);
  return t;
}

// Empty `args` become an absent value, not an empty string.
TranscriptItem tool(std::string name, std::string args = "") {
  TranscriptItem t = navigator_item(TurnRole::Tool, "");
  t.tool =
      TurnTool{"id", std::move(name), "", "", true, 1, args.empty() ? std::nullopt : std::optional(args)};
  return t;
}

// Five transcript items yield only positions 4 and 2: the blank one at 1 and the harness texts at
// 0 and 3 drop out. The folded prompt comes last because folded items are older.
TEST(PromptNavigator, ListsOperatorPromptsNewestFirst) {
  LiveSession s;
  s.folded_transcript.push_back(navigator_item(TurnRole::User, "folded prompt"));
  s.folded_transcript.push_back(navigator_item(TurnRole::Assistant, "a"));
  s.transcript.push_back(navigator_item(TurnRole::User, "Before we wrap up, list the changes"));
  s.transcript.push_back(navigator_item(TurnRole::User, "   "));
  TranscriptItem image_only = navigator_item(TurnRole::User, "");
  // Without this image the item would be as blank as the one before it and would not be listed.
  image_only.images.push_back("data:,x");
  s.transcript.push_back(image_only);
  s.transcript.push_back(navigator_item(TurnRole::User, "You are running the mission x"));
  s.transcript.push_back(navigator_item(TurnRole::User, "latest"));
  EXPECT_EQ(list_prompt_jumps(s),
            (std::vector<PromptJump>{
                {PromptList::Transcript, 4}, {PromptList::Transcript, 2}, {PromptList::Folded, 0}}));
  LiveSession harness_only;
  harness_only.transcript.push_back(navigator_item(TurnRole::User, "Before we wrap up, list the changes"));
  EXPECT_TRUE(list_prompt_jumps(harness_only).empty());
}

TEST(PromptNavigator, JumpsUnfoldAndShift) {
  auto make = [] {
    LiveSession s;
    for (int i = 0; i < 10; ++i)
      s.folded_transcript.push_back(navigator_item(TurnRole::User, "f" + std::to_string(i)));
    for (int i = 0; i < 20; ++i)
      s.transcript.push_back(navigator_item(TurnRole::User, "t" + std::to_string(i)));
    return s;
  };
  LiveSession a = make();
  jump_to_prompt(a, PromptList::Transcript, 3);
  EXPECT_TRUE(a.folded_transcript.empty());
  ASSERT_EQ(a.transcript.size(), 30u);
  // Ten folded items now stand in front, so 3 becomes 10 + 3.
  EXPECT_EQ(a.scroll_to_index, 13u);
  EXPECT_EQ(a.highlight_index, 13u);
  EXPECT_TRUE(std::isinf(a.highlight_deadline));
  EXPECT_TRUE(a.show_all_transcript);

  LiveSession b = make();
  jump_to_prompt(b, PromptList::Folded, 3);
  // A folded position needs no shift, since the folded items become the start of the merged
  // transcript.
  EXPECT_EQ(b.scroll_to_index, 3u);
  EXPECT_EQ(b.transcript[3].text, "f3");
}

TEST(PromptNavigator, ShowAllOnlyForFarPrompts) {
  auto groups = [](int n) {
    LiveSession s;
    for (int i = 0; i < n; ++i) {
      s.transcript.push_back(navigator_item(TurnRole::User, "p"));
      s.transcript.push_back(tool("Read"));
      s.transcript.push_back(tool("Grep"));  // one unit with the Read
    }
    return s;
  };
  // 35 prompts of two units each: 70 units.
  LiveSession seventy = groups(35);
  jump_to_prompt(seventy, PromptList::Transcript, 0);
  // 70 units do not exceed the limit of 76, so even the oldest prompt is shown without expanding.
  EXPECT_FALSE(seventy.show_all_transcript);
  EXPECT_EQ(seventy.scroll_to_index, 0u);

  LiveSession hundred = groups(50);
  // Three items a group put position 30 at the start of group 10, ordinal 20. Of 100 units, 20 +
  // 60 is below 100, so it lies outside the newest 60.
  jump_to_prompt(hundred, PromptList::Transcript, 30);  // the 21st unit
  EXPECT_TRUE(hundred.show_all_transcript);
  LiveSession again = groups(50);
  // Position 75 starts group 25, ordinal 50, and 50 + 60 is past 100, so the shortened view
  // already contains it.
  jump_to_prompt(again, PromptList::Transcript, 75);  // the 51st unit
  EXPECT_FALSE(again.show_all_transcript);
  EXPECT_EQ(again.scroll_to_index, 75u);

  // Not the start of a visible unit: only the folding changes.
  LiveSession inside = groups(3);
  inside.folded_transcript.push_back(navigator_item(TurnRole::User, "old"));
  // The one folded item moves position 1 to 2, which is a Read and not a User item, so no scroll
  // target is set.
  jump_to_prompt(inside, PromptList::Transcript, 1);
  EXPECT_TRUE(inside.folded_transcript.empty());
  EXPECT_FALSE(inside.scroll_to_index);
}

TEST(ActivityUnits, KindsAndGroups) {
  // A pipeline that only reads counts as a search, and a leading variable assignment is skipped
  // before the command is judged. An in-place sed and a bare git stay commands.
  EXPECT_EQ(tool_activity_kind("Bash git status | grep x"), ActivityKind::Search);
  EXPECT_EQ(tool_activity_kind("Bash sed -i s/a/b/ f"), ActivityKind::Command);
  EXPECT_EQ(tool_activity_kind("Bash FOO=1 ls"), ActivityKind::Search);
  EXPECT_EQ(tool_activity_kind("Bash git"), ActivityKind::Command);
  EXPECT_EQ(tool_activity_kind("Edit"), ActivityKind::Modify);
  EXPECT_EQ(tool_activity_kind("MemoryRecall q"), ActivityKind::Memory);
  EXPECT_EQ(tool_activity_kind("Delegate"), ActivityKind::Delegate);
  EXPECT_EQ(tool_activity_kind("Anything"), ActivityKind::Other);

  std::vector<TranscriptItem> items = {tool("Read"),       tool("Glob"),
                                       tool("Edit"),       tool("Edit"),
                                       tool("MemoryList"), navigator_item(TurnRole::Assistant, " ")};
  // Read and Glob share a group, but two Edits in a row do not: the group starting at 2 ends at 3.
  EXPECT_EQ(activity_group_end(items, items.size(), 0), 2u);
  EXPECT_EQ(activity_group_end(items, items.size(), 2), 3u);
  EXPECT_EQ(activity_group_end(items, items.size(), 4), 5u);
  // A start past the end gives the item count, not a position beyond it.
  EXPECT_EQ(activity_group_end(items, items.size(), 9), items.size());
  EXPECT_FALSE(is_visible_transcript_item(items[5]));
  // The padding around the note does not keep it visible, while the similar note below, with
  // another hook name, is shown.
  EXPECT_FALSE(
      is_visible_transcript_item(navigator_item(TurnRole::Note, "  No RunFinished hooks configured. ")));
  EXPECT_TRUE(is_visible_transcript_item(navigator_item(TurnRole::Note, "No Other hooks configured.")));
}

}  // namespace
}  // namespace mossvane
