// The effort picker's values: labels, inherit for anything unknown, and
// 254 while nothing is picked.
#include "hub/mission_effort.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(MissionEffort, LabelsAndPickerResults) {
  EXPECT_EQ(mission_effort_label(0), "Auto");
  EXPECT_EQ(mission_effort_label(6), "Extra High");
  EXPECT_EQ(mission_effort_label(7), "Ultra");
  EXPECT_EQ(mission_effort_label(255), "Inherit app Run Settings");
  EXPECT_EQ(mission_effort_label(8), "Inherit app Run Settings");
  EXPECT_EQ(mission_effort_result(std::nullopt), kEffortNotPicked);
  EXPECT_EQ(mission_effort_result(0), 255);
  EXPECT_EQ(mission_effort_result(5), 4);
  EXPECT_EQ(mission_effort_result(9), kEffortNotPicked);
}

}  // namespace
}  // namespace mossvane
