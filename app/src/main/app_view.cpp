/*
 * Paints the main viewport straight onto ImGui's background draw list, so no window is begun here.
 * The colours come from the active theme's hex strings, with a fallback wherever one does not
 * parse. The clear colour is worked out apart from the drawing, but from the same background
 * string and the same fallback grey of 30.
 */
#include "main/app_view.hpp"

#include <cfloat>
#include <cmath>
#include <string>

#include "theme/theme.hpp"

namespace mossvane {
namespace {

ImU32 theme_colour(const std::string& hex, ImU32 fallback) {
  const auto rgb = parse_hex_colour(hex);
  if (!rgb) return fallback;
  return IM_COL32((*rgb)[0], (*rgb)[1], (*rgb)[2], 255);
}

// Floors the top-left corner so the text starts on a whole pixel: 101 wide around x 600 gives
// floor(549.5) = 549. A null font means ImGui's current one.
void centred(ImDrawList& dl, ImFont* font, float size, ImVec2 centre, ImU32 colour, const std::string& text) {
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  dl.AddText(font, size,
             ImVec2(std::floor(centre.x - extent.x * 0.5f), std::floor(centre.y - extent.y * 0.5f)), colour,
             text.c_str());
}

}  // namespace

ImVec4 app_clear_color(const App& app) {
  const auto rgb = parse_hex_colour(app.active_theme.background);
  if (!rgb) return ImVec4(30 / 255.0f, 30 / 255.0f, 30 / 255.0f, 1.0f);
  return ImVec4((*rgb)[0] / 255.0f, (*rgb)[1] / 255.0f, (*rgb)[2] / 255.0f, 1.0f);
}

void app_ui(App& app, const AppFonts& fonts, const TextureCache& textures) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  const ThemeSpec& theme = app.active_theme;
  dl.AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                   theme_colour(theme.background, IM_COL32(30, 30, 30, 255)));
  const float cx = vp->Pos.x + vp->Size.x * 0.5f;
  const float cy = vp->Pos.y + vp->Size.y * 0.5f;
  // The text below has fixed offsets from the centre, so a missing logo moves nothing.
  if (auto logo = textures.find(kLogoTextureName)) {
    dl.AddImage(logo->id, ImVec2(cx - 48, cy - 84), ImVec2(cx + 48, cy + 12));
  }
  const ImU32 text = theme_colour(theme.text, IM_COL32(230, 230, 230, 255));
  centred(dl, fonts.display, 28.0f, ImVec2(cx, cy + 40), text, "Mossvane");
  const std::string where =
      app.workspace_to_open ? app.workspace_to_open->string() : std::string("No project open");
  centred(dl, fonts.text, 14.0f, ImVec2(cx, cy + 72), theme_colour(theme.widget_text, text), where);
}

}  // namespace mossvane
