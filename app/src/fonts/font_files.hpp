// The system font files and the atlas's own copy of their bytes, shared by
// the splash's fonts and the application's.
//
// Threads: any (the atlas belongs to the caller). Nothing here throws.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <vector>

namespace mossvane {

inline constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansMonoPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char* kNotoSymbolsPath = "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf";

// The whole file; empty on any failure (missing, unreadable, a folder).
std::vector<char> read_font_file(const std::string& path);

// Adds `data` to the atlas from its own IM_ALLOC copy (the atlas frees the
// font data it owns with IM_FREE). Null for empty data.
ImFont* add_font_copy(ImFontAtlas& atlas, std::span<const char> data, float size,
                      const ImFontConfig* config = nullptr, const ImWchar* ranges = nullptr);

}  // namespace mossvane
