#include "fonts/ui_fonts.hpp"

#include <imgui_freetype.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace mossvane {
namespace {

// Empty on any failure (missing, unreadable, a folder); never throws.
std::vector<char> read_file(const std::string& path) {
  std::vector<char> data;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  if (std::ferror(f)) data.clear();
  std::fclose(f);
  return data;
}

// The atlas frees font data it owns with IM_FREE, so each font gets its own
// IM_ALLOC copy.
ImFont* add_font(ImFontAtlas& atlas, const std::vector<char>& data, float size) {
  void* copy = IM_ALLOC(data.size());
  std::memcpy(copy, data.data(), data.size());
  return atlas.AddFontFromMemoryTTF(copy, static_cast<int>(data.size()), size);
}

}  // namespace

UiFonts load_ui_fonts(ImFontAtlas& atlas, const std::string& ttf_path) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  UiFonts fonts;
  // ImGui asserts (aborts) on a file it cannot open or an empty one, so the
  // file is read here and handed over from memory.
  const std::vector<char> data = ttf_path.empty() ? std::vector<char>{} : read_file(ttf_path);
  if (!data.empty()) {
    fonts.text = add_font(atlas, data, kTextFontSize);
    fonts.display = add_font(atlas, data, kDisplayFontSize);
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
