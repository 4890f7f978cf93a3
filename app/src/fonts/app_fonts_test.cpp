// The application's atlas, built off the interface thread as the boot
// thread builds it: every family loads, the icons and symbols are merged,
// and the "matrix" family covers the scramble alphabet.
#include "fonts/app_fonts.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "base/utf8.hpp"
#include "fonts/atlas_plan.hpp"

namespace mossvane {
namespace {

TEST(AppFonts, BuildOnAnotherThreadWithEveryFamily) {
  AppFonts fonts;
  std::thread([&] { fonts = build_app_fonts(); }).join();
  ASSERT_TRUE(fonts.atlas);
  EXPECT_TRUE(fonts.atlas->IsBuilt());
  ASSERT_NE(fonts.text, nullptr);
  ASSERT_NE(fonts.mono, nullptr);
  ASSERT_NE(fonts.display, nullptr);
  EXPECT_TRUE(fonts.icons);
  EXPECT_TRUE(fonts.symbols);
  EXPECT_NE(fonts.text->FindGlyphNoFallback(0xE4F6), nullptr);  // a Phosphor icon the window names
  // What the first atlas leaves out, the faces can still draw once it is
  // first drawn: an icon the window does not name, a symbol only Noto Sans
  // Symbols has, CJK and emoji.
  ASSERT_TRUE(fonts.plan);
  EXPECT_EQ(fonts.text->FindGlyphNoFallback(0xE1A8), nullptr);
  EXPECT_TRUE(fonts.plan->can_draw(fonts.plan->text, 0xE1A8));
  EXPECT_TRUE(fonts.plan->can_draw(fonts.plan->mono, 0x2317));
  EXPECT_TRUE(fonts.plan->can_draw(fonts.plan->text, 0x65E5));
  EXPECT_TRUE(fonts.plan->can_draw(fonts.plan->italic, 0x1F680));
  EXPECT_FALSE(fonts.plan->can_draw(fonts.plan->text, 0x10FFFD));

  ASSERT_NE(fonts.matrix, nullptr);
  EXPECT_STREQ(fonts.matrix->ConfigData->Name, "matrix");
  constexpr std::string_view kAlphabet =
      "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";
  int glyphs = 0;
  for (std::size_t pos = 0; pos < kAlphabet.size();) {
    const auto c = utf8_decode_next(kAlphabet, pos);
    ASSERT_TRUE(c);
    EXPECT_NE(fonts.matrix->FindGlyphNoFallback(static_cast<ImWchar>(*c)), nullptr)
        << std::hex << static_cast<std::uint32_t>(*c);
    ++glyphs;
  }
  EXPECT_EQ(glyphs, 46);
}

}  // namespace
}  // namespace mossvane
