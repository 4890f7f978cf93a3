// Glyphs made when first drawn, against the real fonts: the atlas starts
// without Chinese, Japanese, Korean and emoji, a frame that draws them has
// them noted, and the next frame draws them from the atlas (read back from
// its draw lists), in every family, while the fonts the views hold stay the
// same objects. Monospace text keeps its grid: a wide character takes two
// cells, a narrow one one.
#include "fonts/glyph_growth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "drawn_glyphs.hpp"
#include "fonts/atlas_plan.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto c = utf8_decode_next(text, pos); c && *c != ' ') out.push_back(*c);
  }
  return out;
}

bool has_glyph(const ImFont* font, char32_t c) {
  return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

constexpr const char* kScripts = "\u65e5\u672c\u8a9e \u4e2d\u6587 \ud55c\uad6d\uc5b4 \U0001F680 \u2764";

TEST(GlyphGrowth, CharactersDrawnOnceAreInTheAtlasForTheNextFrameInEveryFamily) {
  ViewDriver driver;
  const AppFonts& fonts = driver.fonts();
  ASSERT_TRUE(fonts.plan);
  const std::vector<char32_t> wanted = chars_of(kScripts);
  for (ImFont* font : {fonts.text, fonts.mono, fonts.italic, fonts.display}) {
    for (char32_t c : wanted)
      ASSERT_FALSE(has_glyph(font, c))
          << "already in the first atlas: " << std::hex << static_cast<std::uint32_t>(c);
  }
  const ImFont* text_before = fonts.text;
  const float size_before = fonts.text->FontSize;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 400));
    ImGui::Begin("scripts");
    for (ImFont* font : {fonts.text, fonts.mono, fonts.italic, fonts.display}) {
      ImGui::PushFont(font);
      ImGui::TextUnformatted(kScripts);
      ImGui::PopFont();
    }
    ImGui::End();
  };
  driver.frame(draw);
  EXPECT_TRUE(glyph_growth_pending());
  driver.frame(draw);
  EXPECT_FALSE(glyph_growth_pending());
  EXPECT_EQ(fonts.text, text_before);
  EXPECT_EQ(fonts.text->FontSize, size_before);
  for (ImFont* font : {fonts.text, fonts.mono, fonts.italic, fonts.display}) {
    for (char32_t c : wanted)
      EXPECT_TRUE(has_glyph(font, c))
          << "missing after a frame: " << std::hex << static_cast<std::uint32_t>(c);
    // The base set is still there.
    EXPECT_TRUE(has_glyph(font, 'A'));
    EXPECT_TRUE(has_glyph(font, 0x2014));
  }
  // Drawn from the atlas: each character's quad is found as that character.
  const std::vector<testing::DrawnCharacter> drawn = testing::drawn_characters(*ImGui::GetDrawData());
  for (char32_t c : wanted) {
    int seen = 0;
    for (const auto& d : drawn) seen += d.c == c ? 1 : 0;
    EXPECT_GE(seen, 4) << "drawn " << seen << " times, not once per family: " << std::hex
                       << static_cast<std::uint32_t>(c);
  }
}

TEST(GlyphGrowth, ACharacterNoFaceHoldsIsNeverNoted) {
  ViewDriver driver;
  const char* const nowhere = "x \U0010FFFD y";  // a private-use character of plane 16: no face has it
  driver.frame([&] {
    ImGui::Begin("nowhere");
    ImGui::TextUnformatted(nowhere);
    ImGui::End();
  });
  EXPECT_FALSE(glyph_growth_pending());
  EXPECT_EQ(driver.fonts().text->FindGlyphNoFallback(0x10FFFD), nullptr);
}

// The monospace family is a grid: each wide character (CJK, emoji) is drawn
// in two cells, a narrow one (the half-width katakana) in one.
TEST(GlyphGrowth, MonospaceWideCharactersTakeTwoCells) {
  ViewDriver driver;
  ImFont* mono = driver.fonts().mono;
  const float cell = mono->GetCharAdvance('m');
  ASSERT_GT(cell, 4.0f);
  struct Case {
    char32_t c;
    float cells;
  };
  const Case cases[] = {{0x65E5, 2}, {0xD55C, 2}, {0x1F680, 2}, {0xFF71, 1}, {'a', 1}, {0x00E9, 1}};
  std::string text;
  for (const Case& c : cases) utf8_append(text, c.c);
  const auto draw = [&] {
    ImGui::Begin("grid");
    ImGui::PushFont(mono);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopFont();
    ImGui::End();
  };
  driver.frames(2, draw);
  for (const Case& c : cases) {
    ASSERT_TRUE(has_glyph(mono, c.c)) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_FLOAT_EQ(mono->GetCharAdvance(static_cast<ImWchar>(c.c)), cell * c.cells)
        << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace mossvane
