/*
 * Checks the random identifiers by repeated draws and the shape check by fixed examples. The draws
 * assert fixed bits, letter case and difference between results, since no exact value can be
 * expected.
 */
#include "base/uuid.hpp"

#include <set>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// Handles digits and lower-case letters only, which is the form new_uuid_v4 writes.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

TEST(Uuid, V4HasVersionAndVariantBits) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(looks_like_uuid(id)) << id;
    EXPECT_EQ(id[14], '4') << id;                   // version nibble
    // Position 19 is the high nibble of byte 8: 'b' is 11, and 11 & 0xC leaves 8.
    EXPECT_EQ(hex_value(id[19]) & 0xC, 0x8) << id;  // variant 10xx
    for (const char c : id) EXPECT_FALSE(c >= 'A' && c <= 'F') << "upper case in " << id;
  }
}

TEST(Uuid, IdsAreUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(seen.insert(new_uuid_v4()).second);
}

TEST(Uuid, RandomBytesHaveTheAskedLengthAndVary) {
  EXPECT_TRUE(random_bytes(0).empty());
  const auto a = random_bytes(32);
  const auto b = random_bytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(Uuid, LooksLikeUuidChecksShapeOnly) {
  EXPECT_TRUE(looks_like_uuid("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_TRUE(looks_like_uuid("123E4567-E89B-12D3-A456-426614174000"));
  EXPECT_FALSE(looks_like_uuid("123e4567e89b12d3a456426614174000"));
  EXPECT_FALSE(looks_like_uuid("123e4567-e89b-12d3-a456-42661417400g"));
  EXPECT_FALSE(looks_like_uuid("123e4567-e89b-12d3-a456-4266141740000"));
  // Right length, but an underscore at position 23.
  EXPECT_FALSE(looks_like_uuid("123e4567-e89b-12d3-a456_426614174000"));
  EXPECT_FALSE(looks_like_uuid(""));
}

}  // namespace
}  // namespace mossvane
