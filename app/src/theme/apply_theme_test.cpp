// A theme installed into a toolkit style: its colours in the style's
// slots, square corners, the shared spacing and the 28-point widget height,
// the loud fallback for a colour that does not read.
#include "theme/apply_theme.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

ImVec4 rgb_vec(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

void expect_colour(const ImVec4& got, const ImVec4& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
  EXPECT_NEAR(got.z, want.z, 1e-6) << what;
  EXPECT_NEAR(got.w, want.w, 1e-6) << what;
}

TEST(ApplyTheme, InstallsColoursCornersAndSpacing) {
  ImGuiStyle style;
  apply_theme(builtin_themes()[2], &style, 14.0f);  // win95: light, square corners, no text override
  expect_colour(style.Colors[ImGuiCol_WindowBg], rgb_vec(0xc0, 0xc0, 0xc0), "window fill");
  expect_colour(style.Colors[ImGuiCol_Text], rgb_vec(0, 0, 0), "widget text");
  // Black text cannot be read on the navy selection: selected text and
  // rows sit on that navy eased toward the face until it reads.
  const Rgba selected = selected_row_fill(theme_visuals(builtin_themes()[2]));
  EXPECT_GE(contrast_ratio(rgb(0, 0, 0), selected), kReadableContrast);
  EXPECT_GT(selected.b, selected.r) << "still a blue";
  expect_colour(style.Colors[ImGuiCol_Header], style_colour(selected), "selected row");
  expect_colour(style.Colors[ImGuiCol_TextSelectedBg],
                style_colour(selected_text_fill(theme_visuals(builtin_themes()[2]))), "selected text");
  // The light base's gray 190 outline is all but the gray face: popups and
  // tooltips, filled like the face, get an edge that is seen.
  const Rgba outline = window_outline(theme_visuals(builtin_themes()[2]));
  EXPECT_GE(contrast_ratio(outline, rgb(0xc0, 0xc0, 0xc0)), kBoundaryContrast);
  EXPECT_TRUE(outline.r == outline.g && outline.g == outline.b) << "still a gray";
  EXPECT_LT(outline.r, 190) << "darker, away from the face";
  expect_colour(style.Colors[ImGuiCol_Border], style_colour(outline), "light window outline");
  EXPECT_EQ(style.WindowPadding.x, kThemeWindowMargin);
  EXPECT_EQ(style.WindowPadding.y, kThemeWindowMargin);
  EXPECT_EQ(style.PopupBorderSize, 1);
  EXPECT_EQ(style.FrameRounding, 0);
  EXPECT_EQ(style.WindowRounding, 0);
  EXPECT_EQ(style.ItemSpacing.x, 8);
  EXPECT_EQ(style.ItemSpacing.y, 8);
  EXPECT_EQ(style.FramePadding.x, 10);
  EXPECT_EQ(14.0f + 2 * style.FramePadding.y, 28.0f);

  ThemeSpec broken = builtin_themes()[3];
  broken.background = "#12345";
  apply_theme(broken, &style, 20.0f);
  expect_colour(style.Colors[ImGuiCol_WindowBg], rgb_vec(255, 0, 200), "fallback fill");
  expect_colour(style.Colors[ImGuiCol_Text], rgb_vec(0xeb, 0xdb, 0xb2), "text override");
  EXPECT_EQ(style.FrameRounding, 6);
  EXPECT_EQ(style.FramePadding.y, 5) << "never less than the button padding";
}

}  // namespace
}  // namespace mossvane
