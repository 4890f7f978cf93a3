// The effort picker's values: labels, inherit for anything unknown, 254
// while nothing is picked, and the hover texts that tell inheriting apart
// from "Auto".
#include "board/mission_effort.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(MissionEffort, LabelsAndPickerResults) {
  EXPECT_EQ(mission_effort_label(0), "Auto");
  EXPECT_EQ(mission_effort_label(6), "Extra High");
  EXPECT_EQ(mission_effort_label(7), "Ultra");
  EXPECT_EQ(mission_effort_label(255), "Inherit app Run Settings");
  // 8 is the first value past the eight labels, so it checks the edge of the table, not just the
  // 255 constant.
  EXPECT_EQ(mission_effort_label(8), "Inherit app Run Settings");
  EXPECT_EQ(mission_effort_result(std::nullopt), kEffortNotPicked);
  EXPECT_EQ(mission_effort_result(0), 255);
  // Row 0 is the inherit row, so every effort sits one row below its value: row 5 holds effort 4.
  EXPECT_EQ(mission_effort_result(5), 4);
  // The popup has nine rows, 0 to 8, so 9 is the first row out of range and counts as no pick.
  EXPECT_EQ(mission_effort_result(9), kEffortNotPicked);
}

TEST(MissionEffort, HoverTextsTellInheritFromAuto) {
  EXPECT_EQ(mission_effort_hover(kEffortInherit),
            "Use the current Run Settings effort when this mission launches.");
  EXPECT_EQ(mission_effort_hover(0), "Use this provider/model's default and omit the effort request field.");
  // Starts at 1 because 0 is Auto, which has a hover text of its own.
  for (std::uint8_t v = 1; v < 8; ++v) {
    EXPECT_EQ(
        mission_effort_hover(v),
        "Use this effort only when this mission launches. Unsupported targets safely fall back to their "
        "default.")
        << int(v);
  }
  EXPECT_TRUE(effort_row_has_separator_after(kEffortInherit));
  EXPECT_FALSE(effort_row_has_separator_after(0));
  EXPECT_EQ(mission_effort_value(std::nullopt), kEffortInherit);
  EXPECT_EQ(mission_effort_value(ReasoningEffort::Ultra), 7);
}

}  // namespace
}  // namespace mossvane
