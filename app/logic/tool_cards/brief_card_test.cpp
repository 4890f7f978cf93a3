/*
 * Checks the brief parser and its item helpers on small literal texts, largely through tables of
 * input and expected pieces. A failing table check prints its input, which tells the rows apart.
 * The views returned point into string literals, which live for the whole program, so they can be
 * compared after the parse.
 */
#include "tool_cards/brief_card.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

// The third row has a section between its titles: a title is read wherever it stands. The fourth
// shows that a title must start in column one and that a marker needs a space after it.
TEST(BriefCard, TitleLinesGiveTheSubjectAndTheLastOneWins) {
  struct Row {
    const char* text;
    std::optional<std::string_view> subject;
  };
  const Row rows[] = {
      {"# Rodododad brief for: Add the export button\n", "Add the export button"},
      {"# Release notes", "Release notes"},
      {"# First\n## A\n# Rodododad brief for:   Second  \r\n", "Second"},
      {" # indented is no title\n##No space", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_prepare_brief(row.text).subject, row.subject) << row.text;
}

TEST(BriefCard, SectionTitlesAndCounts) {
  struct Row {
    const char* line;
    std::string_view title;
    std::optional<std::uint64_t> count;
  };
  // The largest 64-bit number is a count and the next one is not, so that row keeps its
  // parentheses as title text. "Inner (a (2)" is cut at the last "(", which leaves "Inner (a".
  const Row rows[] = {
      {"## Recalled memories (3)", "Recalled memories", 3},
      {"## Recalled memories (0)", "Recalled memories", 0},
      {"## Skills (+12)  ", "Skills", 12},
      {"## Notes (new)", "Notes (new)", std::nullopt},
      {"## Notes (1) extra", "Notes (1) extra", std::nullopt},
      {"## Big (18446744073709551615)", "Big", 18446744073709551615ull},
      {"## Too big (18446744073709551616)", "Too big (18446744073709551616)", std::nullopt},
      {"## Empty ()", "Empty ()", std::nullopt},
      {"## Sign only (+)", "Sign only (+)", std::nullopt},
      {"## Inner (a (2)", "Inner (a", 2},
  };
  for (const Row& row : rows) {
    const PrepareBrief b = parse_prepare_brief(row.line);
    // Stops this test before the index below could read an empty vector.
    ASSERT_EQ(b.sections.size(), 1u) << row.line;
    EXPECT_EQ(b.sections[0].title, row.title) << row.line;
    EXPECT_EQ(b.sections[0].count, row.count) << row.line;
  }
}

TEST(BriefCard, ItemsContinuationsAndNone) {
  // The stray lines ahead of the first section, and the line ahead of its first item, have nothing
  // to attach to and are dropped. The last section has neither items nor _none_, so its flag stays
  // false.
  const PrepareBrief b = parse_prepare_brief(
      "# Rodododad brief for: t\n"
      "stray line before any section\n"
      "- stray item\n"
      "## Recalled memories (2)\n"
      "  continuation before any item\n"
      "- [fact] Uses tabs (mem_1)\n"
      "    seen twice  \n"
      "\n"
      "- [lesson] Run migrations\r\n"
      "## Active skills\n"
      "_none_\n"
      "## Relevant artifacts\n");
  EXPECT_EQ(b.subject, "t");
  ASSERT_EQ(b.sections.size(), 3u);
  ASSERT_EQ(b.sections[0].items.size(), 2u);
  EXPECT_EQ(b.sections[0].items[0].text, "[fact] Uses tabs (mem_1)");
  EXPECT_EQ(b.sections[0].items[0].continuation, (std::vector<std::string_view>{"seen twice"}));
  EXPECT_EQ(b.sections[0].items[1].text, "[lesson] Run migrations");
  EXPECT_FALSE(b.sections[0].none);
  EXPECT_TRUE(b.sections[1].none);
  EXPECT_TRUE(b.sections[1].items.empty());
  EXPECT_FALSE(b.sections[2].none);
  EXPECT_TRUE(b.sections[2].items.empty());
  EXPECT_TRUE(parse_prepare_brief("# Only a title\nand text").sections.empty());
}

TEST(BriefCard, ItemKindFollowsTheSectionTitle) {
  EXPECT_EQ(brief_item_kind("Recalled MEMORIES"), BriefItemKind::Memory);
  // A title naming both kinds goes to Memory, since that word is tested first.
  EXPECT_EQ(brief_item_kind("Memory and skills"), BriefItemKind::Memory);
  EXPECT_EQ(brief_item_kind("Active Skills"), BriefItemKind::Skill);
  EXPECT_EQ(brief_item_kind("Relevant artifacts"), BriefItemKind::Generic);
}

TEST(BriefCard, SkillsAndNamedEntries) {
  const BriefItem relevant{"review \u2014  Reviews a diff ", {"RELEVANT to this task: touches src"}};
  const BriefSkill a = brief_skill(relevant);
  EXPECT_EQ(a.name, "review");
  EXPECT_EQ(a.description, "Reviews a diff");
  EXPECT_TRUE(a.relevant);
  // A plain hyphen is no separator, and the relevance mark is matched with its case, so the whole
  // text becomes the name.
  const BriefSkill b = brief_skill(BriefItem{" deploy - ships it", {"relevant to this task"}});
  EXPECT_EQ(b.name, "deploy - ships it");
  EXPECT_TRUE(b.description.empty());
  EXPECT_FALSE(b.relevant);

  struct Row {
    const char* text;
    std::string_view name;
    std::string_view description;
  };
  const Row rows[] = {
      {"**notes.md** Working notes", "notes.md", "Working notes"},
      {"**notes.md Working notes", "", "**notes.md Working notes"},
      {"plain entry", "", "plain entry"},
      {"****  empty name", "", "empty name"},
  };
  for (const Row& row : rows) {
    const BriefEntry e = brief_entry(row.text);
    EXPECT_EQ(e.name, row.name) << row.text;
    EXPECT_EQ(e.description, row.description) << row.text;
  }
}

}  // namespace
}  // namespace mossvane
