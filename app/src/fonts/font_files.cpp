/*
 * Reads a font file into memory and gives an atlas its own copy of font bytes, so the caller's
 * buffer need not outlive the call.
 */
#include "fonts/font_files.hpp"

#include <cstdio>
#include <cstring>

namespace mossvane {

std::vector<char> read_font_file(const std::string& path) {
  std::vector<char> data;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  // fread returns 0 at the end and on an error alike; clearing here keeps a truncated font from
  // passing as whole.
  if (std::ferror(f)) data.clear();
  std::fclose(f);
  return data;
}

ImFont* add_font_copy(ImFontAtlas& atlas, std::span<const char> data, float size, const ImFontConfig* config,
                      const ImWchar* ranges) {
  if (data.empty()) return nullptr;
  void* copy = IM_ALLOC(data.size());
  std::memcpy(copy, data.data(), data.size());
  return atlas.AddFontFromMemoryTTF(copy, static_cast<int>(data.size()), size, config, ranges);
}

}  // namespace mossvane
