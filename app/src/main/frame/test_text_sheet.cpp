#include "main/frame/test_text_sheet.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "widgets/item_probe.hpp"

namespace mossvane {
namespace {

struct SheetFace {
  const char* name;
  ImFont* AppFonts::*font;
  std::array<float, 7> sizes;  // 0 ends the list
};

// The sizes the views pass to the draw list or set by scaling: the chips'
// and graph labels' 10 and 11, the small text one step under the body
// (12), the diff's 12.5, the body (14) and the icons' larger sizes.
constexpr std::array<SheetFace, 4> kSheetFaces{{
    {"sans", &AppFonts::text, {10, 11, 12, 12.5f, 13, 14, 16}},
    {"mono", &AppFonts::mono, {10, 11, 12, 13, 14, 0, 0}},
    {"italic", &AppFonts::italic, {12, 13, 14, 0, 0, 0, 0}},
    {"display", &AppFonts::display, {36, 0, 0, 0, 0, 0, 0}},
}};

constexpr float kSheetMargin = 8.0f;
constexpr float kSheetPad = 6.0f;

}  // namespace

void draw_test_text_sheet(const std::string& text, const AppFonts& fonts) {
  ImDrawList& dl = *ImGui::GetForegroundDrawList();
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  // Light-on-dark like the default theme's text, on a plain fill so what
  // lies under the sheet does not read with it.
  const ImU32 ink = IM_COL32(0xe6, 0xed, 0xf3, 0xff);
  const ImU32 fill = IM_COL32(0x07, 0x13, 0x1d, 0xff);
  float y = origin.y + 40.0f;
  for (const SheetFace& face : kSheetFaces) {
    ImFont* font = fonts.*face.font;
    if (font == nullptr) continue;
    for (float size : face.sizes) {
      if (size <= 0) break;
      const std::string line = fmt::format("{} {}: {}", face.name, size, text);
      const ImVec2 extent = font->CalcTextSizeA(size, 4096.0f, 0.0f, line.c_str());
      const ImVec2 min(origin.x + kSheetMargin, y);
      const ImVec2 max(min.x + extent.x + 2 * kSheetPad, min.y + extent.y + 2 * kSheetPad);
      dl.AddRectFilled(min, max, fill);
      dl.AddText(font, size, ImVec2(min.x + kSheetPad, min.y + kSheetPad), ink, line.c_str());
      probe_rect(fmt::format("text sheet:{} {}", face.name, size), Rect{min.x, min.y, max.x, max.y});
      y = max.y;
    }
  }
}

}  // namespace mossvane
