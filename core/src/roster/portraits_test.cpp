/*
 * Checks the built-in pictures through their public accessors: table order, keys, formats,
 * proportions and lookup. Each picture is judged by its leading bytes for the format and by a full
 * stb decode for its size, so a right signature over undecodable data still fails.
 */
#include "roster/portraits.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <set>
#include <string>
#include <vector>

namespace mossvane {
namespace {

struct Decoded {
  int width = 0;
  int height = 0;
};

std::optional<Decoded> decode(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0, c = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c, 4);
  if (pixels == nullptr) return std::nullopt;
  stbi_image_free(pixels);
  return Decoded{w, h};
}

// The size test comes first so that the indexing stays inside the span. Three of the eight PNG
// signature bytes are enough to tell the two formats apart here.
bool is_png(std::span<const std::uint8_t> b) {
  return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N';
}
bool is_jpeg(std::span<const std::uint8_t> b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8; }

TEST(BuiltinAvatarImages, ThirteenPicturesInTheirOrderOfTheKindsNamed) {
  const std::vector<std::string> expected = {
      "agt_architect-icon", "agt_architect-idle", "agt_engineer-icon", "agt_engineer-idle", "agt_lead-icon",
      "agt_lead-idle",      "agt_reviewer-icon",  "agt_reviewer-idle", "agt_scout-icon",    "agt_scout-idle",
      "agt_scribe-icon",    "agt_scribe-idle",    "vexil-placeholder"};
  const auto& table = builtin_avatar_images();
  ASSERT_EQ(table.size(), expected.size());
  // Holds whole contents, so two keys that share one picture leave it smaller than the table.
  std::set<std::vector<std::uint8_t>> distinct;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(std::string(table[i].key), expected[i]);
    const bool icon = expected[i].ends_with("-icon");
    EXPECT_TRUE(icon ? is_png(table[i].bytes) : is_jpeg(table[i].bytes)) << expected[i];
    auto size = decode(table[i].bytes);
    ASSERT_TRUE(size.has_value()) << expected[i];
    // Icons are square; the call-screen pictures stand 2:3 like their frames.
    EXPECT_EQ(size->width * (icon ? 1 : 3), size->height * (icon ? 1 : 2)) << expected[i];
    distinct.insert(std::vector<std::uint8_t>(table[i].bytes.begin(), table[i].bytes.end()));
    // Compares addresses, not bytes: the lookup must hand out the table's own storage.
    EXPECT_EQ(builtin_avatar_image(expected[i])->data(), table[i].bytes.data());
  }
  EXPECT_EQ(distinct.size(), expected.size());
}

TEST(BuiltinAvatarImages, KeysMatchOnlyAsWholeTexts) {
  // Near misses: a bare id, a trailing space, other case, an added extension, the empty text, and
  // the operator picture, which has its own accessor.
  for (const char* key :
       {"agt_scout", "agt_scout-idle ", "AGT_SCOUT-IDLE", "agt_scout-icon.png", "", "operator-idle"})
    EXPECT_EQ(builtin_avatar_image(key), std::nullopt) << key;
}

TEST(BuiltinAvatarImages, TheOperatorPictureIsATallJpeg) {
  auto bytes = builtin_operator_portrait();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(is_jpeg(*bytes));
  auto size = decode(*bytes);
  ASSERT_TRUE(size.has_value());
  // Cross-multiplied to avoid integer division: 200 by 300 gives 600 on both sides.
  EXPECT_EQ(size->width * 3, size->height * 2);
}

}  // namespace
}  // namespace mossvane
