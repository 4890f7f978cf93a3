/*
 * Checks the total order of floats by comparing each pair from a list written in rank order, then
 * by sorting with f32_heavier.
 */
#include "base/float_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mossvane {
namespace {

TEST(FloatTotalOrder, RanksEveryClassOfValueInItsPlace) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float ordered[] = {-nan,
                           -inf,
                           -2.5f,
                           -std::numeric_limits<float>::denorm_min(),
                           -0.0f,
                           0.0f,
                           std::numeric_limits<float>::denorm_min(),
                           1.0f,
                           3e38f,
                           inf,
                           nan};
  const std::size_t n = std::size(ordered);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // The index is the rank, so the expected sign follows from i and j. For i = 4 and j = 5 it
      // is -1, although -0.0f == 0.0f holds.
      const int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(f32_total_cmp(ordered[i], ordered[j]), want) << i << " vs " << j;
    }
  }
}

TEST(FloatTotalOrder, SortsHeaviestFirstWithAPositiveNanOnTop) {
  std::vector<float> weights = {0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, -0.0f, 0.0f};
  std::sort(weights.begin(), weights.end(), f32_heavier);
  EXPECT_TRUE(std::isnan(weights[0]));
  EXPECT_EQ(weights[1], 1.0f);
  EXPECT_EQ(weights[2], 0.5f);
  // The two zeros compare equal with ==, so only the sign bit shows that +0 was placed ahead of
  // -0.
  EXPECT_FALSE(std::signbit(weights[3]));
  EXPECT_TRUE(std::signbit(weights[4]));
}

}  // namespace
}  // namespace mossvane
