/*
 * Pins down parse_mission_claim with gtest: a table of one-line answers for the title rules, then
 * one longer answer for the split between facts and notes.
 */
#include "tool_cards/mission_card.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(MissionCard, TitleLines) {
  struct Row {
    const char* text;
    std::string title;
    std::optional<std::string> id;
    std::optional<std::string> tag;
  };
  // A bare id gets a default title, text before " - " that is no id is dropped, and a bracketed
  // word alone stays the title instead of becoming a tag.
  const Row rows[] = {
      {"# Mission qst_1a2b \u2014 Fix login [in-progress]", "Fix login", "qst_1a2b", "in-progress"},
      {"mis_77", "Mission claimed", "mis_77", std::nullopt},
      {"Fix login - phase 2", "phase 2", std::nullopt, std::nullopt},
      {"[waiting]", "[waiting]", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    const MissionClaimSummary s = parse_mission_claim(row.text);
    EXPECT_EQ(s.title, row.title) << row.text;
    EXPECT_EQ(s.mission_id, row.id) << row.text;
    EXPECT_EQ(s.tag, row.tag) << row.text;
  }
}

TEST(MissionCard, FactsThenNotes) {
  // The overlong key makes its line the start of the notes, which keep their inner blank line.
  const MissionClaimSummary s = parse_mission_claim(
      "qst_1 \u2014 Fix\n\n\u2022 Claimed by: Scout\n- Branch: fix/login\nA key that is far too long here: "
      "x\n\nmore");
  ASSERT_EQ(s.facts.size(), 2u);
  EXPECT_EQ(s.facts[0], (std::pair<std::string, std::string>{"Claimed by", "Scout"}));
  EXPECT_EQ(s.facts[1].second, "fix/login");
  EXPECT_EQ(s.notes, "A key that is far too long here: x\n\nmore");
}

}  // namespace
}  // namespace mossvane
