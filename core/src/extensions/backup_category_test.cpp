/*
 * Checks which category names are accepted and in what order their codes come out.
 */
#include "extensions/backup_category.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mossvane {
namespace {

TEST(BackupCategories, ExactNamesInOrderWithDuplicates) {
  // Wrong case, an unknown word and a leading space drop three of the nine names.
  EXPECT_EQ(parse_backup_categories({"skills", "Memory", "memory", "bogus", "progress", "skills", " agents",
                                     "artifacts", "agents"}),
            (std::vector<std::uint8_t>{1, 0, 4, 1, 3, 2}));
  EXPECT_TRUE(parse_backup_categories({}).empty());
}

}  // namespace
}  // namespace mossvane
