// Font loading: DejaVu through FreeType, and the built-in font whenever the
// file cannot be used (ImGui itself would abort on some of these).
#include "fonts/ui_fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(UiFonts, LoadsDejaVuWithFreeType) {
  if (!std::filesystem::exists(kDefaultUiFontPath)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  ImFontAtlas atlas;
  const UiFonts fonts = load_ui_fonts(atlas);
  EXPECT_TRUE(fonts.from_file);
  ASSERT_NE(fonts.text, nullptr);
  ASSERT_NE(fonts.display, nullptr);
  EXPECT_NE(fonts.text, fonts.display);
  EXPECT_FLOAT_EQ(fonts.text->FontSize, kTextFontSize);
  EXPECT_FLOAT_EQ(fonts.display->FontSize, kDisplayFontSize);
  EXPECT_TRUE(atlas.IsBuilt());
  EXPECT_NE(fonts.text->FindGlyphNoFallback(u'S'), nullptr);
}

TEST(UiFonts, FallsBackToTheBuiltInFont) {
  testing::TempDir dir;
  dir.write("empty.ttf", "");
  dir.write("garbage.ttf", std::string(4096, 'x'));
  const std::string rows[] = {
      "",
      (dir / "missing.ttf").string(),
      (dir / "empty.ttf").string(),
      (dir / "garbage.ttf").string(),
      dir.path().string(),  // a folder
  };
  for (const std::string& path : rows) {
    ImFontAtlas atlas;
    const UiFonts fonts = load_ui_fonts(atlas, path);
    EXPECT_FALSE(fonts.from_file) << path;
    ASSERT_NE(fonts.text, nullptr) << path;
    EXPECT_EQ(fonts.display, fonts.text) << path;
    EXPECT_TRUE(atlas.IsBuilt()) << path;
    EXPECT_EQ(atlas.Fonts.Size, 1) << path;
  }
}

}  // namespace
}  // namespace mossvane
