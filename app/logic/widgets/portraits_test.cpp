// Importing a portrait scales it into 256 × 256 and stores it as PNG in the
// portraits folder, where it reads back; bad input gives error texts.
#include "widgets/portraits.hpp"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Writes a patterned three-channel PNG, so importing it also exercises the step that adds an
// opaque alpha. It returns void because ASSERT macros need that; a failure here ends the helper,
// not the calling test.
void write_png(const std::filesystem::path& path, int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

TEST(Portraits, ImportStoresAScaledPngThatReadsBack) {
  testing::TempDir dir;
  write_png(dir / "wide.png", 1000, 500);
  // Neither "config" nor "portraits" exists yet, so the import has to create both levels.
  const auto folder = dir / "config" / "portraits";
  const auto stored = import_portrait_image(dir / "wide.png", "agent", folder);
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_EQ(stored->width, 256);
  EXPECT_EQ(stored->height, 128);
  const auto back = read_portrait_file("agent", folder);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 256);
  EXPECT_EQ(back->height, 128);
  EXPECT_EQ(back->channels, 4);
  // Nothing was stored under this name, and a missing file reads as none rather than as an error.
  EXPECT_FALSE(read_portrait_file("operator", folder));
}

TEST(Portraits, RefusalsAndSizes) {
  testing::TempDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // import reads it.
  std::ofstream(dir / "not.png") << "plain text";
  EXPECT_FALSE(import_portrait_image(dir / "not.png", "agent", dir.path()).has_value());
  write_png(dir / "ok.png", 10, 10);
  const auto no_config = import_portrait_image(dir / "ok.png", "agent", std::nullopt);
  ASSERT_FALSE(no_config.has_value());
  EXPECT_EQ(no_config.error().text(), "no config dir");
  EXPECT_FALSE(import_portrait_image(dir / "ok.png", "../escape", dir.path()).has_value());
  // The name joined to the folder would have landed in its parent, so that is where a stray file
  // is looked for.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.png"));

  EXPECT_EQ(fit_within(ImageSize{256, 256}, 256).width, 256);
  EXPECT_EQ(fit_within(ImageSize{100, 400}, 256).width, 64);
  EXPECT_EQ(portrait_texture_size(ImageSize{2000, 1000}).height, 512);
  EXPECT_EQ(portrait_texture_size(ImageSize{2000, 1000}).width, 1024);
  EXPECT_EQ(portrait_texture_size(ImageSize{300, 300}).height, 300);
  EXPECT_EQ(portrait_texture_size(ImageSize{1000, 2000}).width, 256);
  // 1003 × 512 / 2000 is 256.768, which tells rounding down (256) from rounding to nearest (257).
  EXPECT_EQ(portrait_texture_size(ImageSize{1003, 2000}).width, 256);
  EXPECT_EQ(portrait_texture_size(ImageSize{1, 600}).width, 1);
  EXPECT_EQ(portrait_texture_size(ImageSize{1, 600}).height, 512);
}

TEST(Portraits, AnImageFileOverTheCapIsRefusedUnread) {
  testing::TempDir dir;
  write_png(dir / "big.png", 10, 10);
  // Grown to one byte over the cap, the file still starts with a valid PNG, so the refusal comes
  // from its size and not from decoding.
  std::filesystem::resize_file(dir / "big.png", kPortraitMaxFileBytes + 1);
  const auto refused = import_portrait_image(dir / "big.png", "agent", dir.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("larger than 32 MiB"), std::string::npos) << refused.error().text();
  EXPECT_FALSE(std::filesystem::exists(dir / "agent.png"));
}

TEST(Portraits, TheImportJobHandsItsResultToTheQueue) {
  testing::TempDir dir;
  write_png(dir / "tall.png", 300, 600);
  JobQueue results;
  std::optional<Result<DecodedImage>> got;
  {
    // The job lives in an inner block because its destructor joins the thread: by the closing
    // brace the result has been posted, and the drain below cannot run too early.
    std::jthread job = import_portrait_job(dir / "tall.png", "operator", dir.path(), results,
                                           [&](Result<DecodedImage> r) { got = std::move(r); });
  }
  EXPECT_FALSE(got.has_value());  // only the drain applies it
  EXPECT_EQ(results.drain(), 1u);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value()) << got->error().text();
  // 300 × 600 scales by 256 / 600, so the height limits and the width becomes 128.
  EXPECT_EQ((*got)->height, 256);
  EXPECT_EQ((*got)->width, 128);
  EXPECT_TRUE(std::filesystem::exists(dir / "operator.png"));
  // Nothing but the portrait is left in the folder (no temporary files).
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // The two are the source "tall.png" and the stored "operator.png".
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace mossvane
