// The terminal's font: DejaVu Sans Mono at the panel's size in a font atlas
// of its own, so a size change rebuilds only this small atlas and never the
// window's. The atlas is rebuilt when a frame asks for another size, before
// that frame draws with it (the last frame's drawing is already out).
//
// Chinese, Japanese, Korean and emoji come from Noto Sans CJK and Symbola
// when first drawn: a character the atlas lacks and one of them holds is
// noted as it is drawn (fonts/glyph_growth.hpp's hook), and the next frame's
// `at_size` builds the atlas again with it. A wide character's glyph is
// exactly two cells wide, every other one cell, so the grid's columns hold.
//
// Interface thread only. A font file that is missing or refused leaves the
// toolkit's built-in font in the atlas; nothing throws.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <vector>

namespace mossvane {

class TerminalFont {
 public:
  // Uploads the atlas's RGBA pixels as a texture and frees one. Without
  // them (headless tests) the atlas gets a stand-in texture id.
  using Upload = std::function<ImTextureID(int width, int height, const unsigned char* rgba)>;
  using Release = std::function<void(ImTextureID)>;

  TerminalFont(Upload upload = {}, Release release = {});
  ~TerminalFont();
  TerminalFont(const TerminalFont&) = delete;
  TerminalFont& operator=(const TerminalFont&) = delete;

  // The font at `size` points (its atlas rebuilt when the size changed).
  ImFont* at_size(float size);
  ImTextureID texture() const;
  // The atlas's white pixel, for filled shapes drawn under its texture.
  ImVec2 white_uv() const;
  float size() const { return size_; }
  int builds() const { return builds_; }

 private:
  void release_texture();
  void build(float size);
  // Called for a character drawn in the font that it lacks.
  bool missing(char32_t c);

  Upload upload_;
  Release release_;
  std::unique_ptr<ImFontAtlas> atlas_;
  ImFont* font_ = nullptr;
  float size_ = 0;
  int builds_ = 0;
  std::vector<char32_t> wanted_;              // sorted: drawn, not in the base ranges
  bool rebuild_ = false;                      // `wanted_` grew since the last build
  std::vector<std::vector<ImWchar>> ranges_;  // the atlas's configurations point here
};

}  // namespace mossvane
