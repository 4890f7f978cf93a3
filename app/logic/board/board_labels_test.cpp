// The short id labels and the effort override label, row by row.
#include "board/board_labels.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

struct LabelRow {
  const char* id;
  const char* label;
};

TEST(BoardLabels, ShortIdLabelKeepsTheTailWhenItIsDistinctiveElseTheHead) {
  // The ellipsis stands in a literal of its own wherever a hex digit follows: "\xA6" directly
  // before "1a2b" or "campaign" would read those characters as part of the escape.
  const LabelRow rows[] = {
      {"qst_1a2b3c4d-9f00",
       "\xE2\x80\xA6"
       "1a2b3c4d"},
      {"campaignalpha1",
       "\xE2\x80\xA6"
       "campaign"},
      {"mission_ab", "mission_ab"},
      {"  mission_ab  ", "mission_ab"},
      {"long_mission_x1", "long_mis\xE2\x80\xA6"},
      {"abcdefghijklm_", "abcdefgh\xE2\x80\xA6"},
      {"abcdefghijkl", "abcdefghijkl"},  // 12 bytes: unchanged
      {"abcdefghijklm",
       "\xE2\x80\xA6"
       "abcdefgh"},  // 13 bytes: the whole text is the tail
  };
  // Every row shares this one assertion, so the id is streamed to tell which row failed.
  for (const LabelRow& row : rows) EXPECT_EQ(short_id_label(row.id), row.label) << row.id;
}

TEST(BoardLabels, CompactIdLabelIsThePrefixAndSixCharactersWithoutEllipsis) {
  // The rows cover both branches: "_abcdefgh" has an empty prefix and keeps its underscore, while
  // "" and "abcdefghijkl" have no underscore and take the ten-character cut.
  const LabelRow rows[] = {
      {"cmp_4f2a9c1e-77", "cmp_4f2a9c"},
      {"cmp_ab", "cmp_ab"},
      {"abcdefghijkl", "abcdefghij"},
      {"_abcdefgh", "_abcdef"},
      {"", ""},
      {"a_b_cdefghij", "a_b_cdef"},
  };
  for (const LabelRow& row : rows) EXPECT_EQ(compact_id_label(row.id), row.label) << row.id;
}

// Auto set on a mission is still an override, so it must read "Auto · mission"; the inherit text
// belongs to an absent value alone.
TEST(BoardLabels, EffortOverrideLabelsNameLowLightAndXhighExtraHigh) {
  EXPECT_EQ(effort_override_label(std::nullopt), "inherits app Run Settings");
  const std::pair<ReasoningEffort, const char*> rows[] = {
      {ReasoningEffort::Auto, "Auto \xC2\xB7 mission"},
      {ReasoningEffort::None, "None \xC2\xB7 mission"},
      {ReasoningEffort::Minimal, "Minimal \xC2\xB7 mission"},
      {ReasoningEffort::Low, "Light \xC2\xB7 mission"},
      {ReasoningEffort::Medium, "Medium \xC2\xB7 mission"},
      {ReasoningEffort::High, "High \xC2\xB7 mission"},
      {ReasoningEffort::XHigh, "Extra High \xC2\xB7 mission"},
      {ReasoningEffort::Ultra, "Ultra \xC2\xB7 mission"},
  };
  for (const auto& [effort, label] : rows) EXPECT_EQ(effort_override_label(effort), label);
}

}  // namespace
}  // namespace mossvane
