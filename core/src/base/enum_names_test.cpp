/*
 * Checks that enum_named turns a spelling into the enumerator at the same index, from either kind
 * of container, at run time and in a constant expression.
 */
#include "base/enum_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace mossvane {
namespace {

enum class Weather { Clear, Rain, Snow };

TEST(EnumNamed, ReadsASpellingFromAnArrayOrAVector) {
  constexpr std::array<std::string_view, 3> kArray = {"clear", "rain", "snow"};
  const std::vector<std::string_view> vector(kArray.begin(), kArray.end());
  for (std::span<const std::string_view> names :
       {std::span<const std::string_view>(kArray), std::span<const std::string_view>(vector)}) {
    EXPECT_EQ(enum_named<Weather>(names, "clear"), Weather::Clear);
    EXPECT_EQ(enum_named<Weather>(names, "snow"), Weather::Snow);
    // Matching is exact: different case, an empty text and an unknown word each give no
    // enumerator.
    EXPECT_EQ(enum_named<Weather>(names, "Snow"), std::nullopt);
    EXPECT_EQ(enum_named<Weather>(names, ""), std::nullopt);
    EXPECT_EQ(enum_named<Weather>(names, "hail"), std::nullopt);
  }
  static_assert(enum_named<Weather>(kArray, "rain") == Weather::Rain);
}

}  // namespace
}  // namespace mossvane
