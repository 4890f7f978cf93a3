/*
 * Pins the exact wording of the scope words and the maintenance line.
 */
#include "brain/brain_texts.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(RecallOriginWord, EnumerationOrder) {
  EXPECT_EQ(recall_origin_word(MemoryStoreScope::Project), "project");
  EXPECT_EQ(recall_origin_word(MemoryStoreScope::Global), "global");
  EXPECT_EQ(recall_origin_word(MemoryStoreScope::Team), "team");
}

TEST(MaintenanceSummaryLine, Text) {
  EXPECT_EQ(maintenance_summary_line(0, 0, 0, 0, 0, 0),
            "0 dup pairs \u00b7 0 prune \u00b7 0 promote \u00b7 0 isolated \u00b7 0 derived \u00b7 0 edges "
            "evaporated");
  // Six different values make a swapped pair of counts show up in the text, and the leading 1 pins
  // that labels aren't put in the singular.
  EXPECT_EQ(maintenance_summary_line(1, 2, 3, 4, 5, 60),
            "1 dup pairs \u00b7 2 prune \u00b7 3 promote \u00b7 4 isolated \u00b7 5 derived \u00b7 60 edges "
            "evaporated");
}

}  // namespace
}  // namespace mossvane
