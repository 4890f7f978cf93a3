#include "fonts/ui_fonts.hpp"

#include <imgui_freetype.h>

#include <cstdio>
#include <vector>

namespace mossvane {
UiFonts load_ui_fonts(ImFontAtlas& atlas, const std::string& ttf_path) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  UiFonts fonts;
  // ImGui asserts (aborts) on a file it cannot open or an empty one, so the
  // file is read here and handed over from memory.
  const std::vector<char> data = ttf_path.empty() ? std::vector<char>{} : read_font_file(ttf_path);
  if (!data.empty()) {
    fonts.text = add_font_copy(atlas, data, kTextFontSize);
    fonts.display = add_font_copy(atlas, data, kDisplayFontSize);
    if (atlas.Build()) {
      fonts.from_file = true;
      return fonts;
    }
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  }
  std::fprintf(stderr, "[boot] font %s is missing or unreadable; using the built-in font\n",
               ttf_path.c_str());
  fonts.text = atlas.AddFontDefault();
  fonts.display = fonts.text;
  atlas.Build();
  return fonts;
}

}  // namespace mossvane
