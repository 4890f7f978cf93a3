// The application's placeholder view in a headless frame: the theme's
// background, the product name and the workspace start-up chose.
#include "main/app_view.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(AppView, DrawsTheThemeBackgroundAndTheChosenWorkspace) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1200, 800);
  io.DeltaTime = 1.0f / 60.0f;
  AppFonts fonts = build_app_fonts();
  App app;
  app.active_theme = builtin_themes().front();
  app.workspace_to_open = "/home/op/project";
  // The boot thread's atlas, installed the way the window does (minus GL).
  ImFontAtlas* old = io.Fonts;
  io.Fonts = fonts.atlas.release();
  IM_DELETE(old);
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

  TextureCache textures;  // no GL here: no logo texture
  ImGui::NewFrame();
  app_ui(app, fonts, textures);
  ImGui::Render();
  const ImDrawData& data = *ImGui::GetDrawData();
  ASSERT_GE(data.CmdListsCount, 1);
  // The first rectangle is the theme's background (#07131d).
  const ImDrawList& list = *data.CmdLists[0];
  ASSERT_FALSE(list.VtxBuffer.empty());
  EXPECT_EQ(list.VtxBuffer[0].col, IM_COL32(0x07, 0x13, 0x1d, 255));
  // Name and path: many glyph quads beyond the background.
  EXPECT_GT(list.VtxBuffer.Size, 4 * (8 + 13));
  const ImVec4 clear = app_clear_color(app);
  EXPECT_FLOAT_EQ(clear.x, 0x07 / 255.0f);
  EXPECT_FLOAT_EQ(clear.z, 0x1d / 255.0f);
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace mossvane
