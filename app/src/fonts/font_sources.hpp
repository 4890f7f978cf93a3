// The font files the interface draws with, opened once: each face's bytes
// (system files mapped read-only, so the kernel shares them with every
// other program and they count as file pages, not as the program's own
// memory; the icon font and the katakana subset are built into the
// program) and the characters its character map holds. The atlas is built
// from these bytes again whenever it grows (app_fonts.hpp), on any thread.
//
// `load_font_sources` on any thread; the result is immutable and shared.
// A file that is missing or not a font gives an empty face, never an error.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fonts/codepoint_runs.hpp"

namespace mossvane {

inline constexpr const char* kNotoSansCjkPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Noto Sans CJK JP: the collection's faces share one character map; the
// index picks the regional glyph forms.
inline constexpr int kNotoSansCjkIndex = 0;
// Symbola: emoji and pictographs drawn as outlines (the atlas holds coverage
// only, so a colour face would lose its colours anyway).
inline constexpr const char* kSymbolaPath = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

enum class FaceId : int { Sans, Mono, Symbols, Icons, Matrix, Cjk, Emoji };
inline constexpr std::size_t kFaceCount = 7;

struct FontFace {
  std::string path;  // empty for a face built into the program
  int index = 0;     // the face inside a collection
  std::span<const char> bytes;
  CodepointRuns characters;  // what its character map holds
  bool empty() const { return bytes.empty(); }
  bool holds(char32_t c) const { return runs_hold(characters, c); }
};

class FontSources {
 public:
  FontSources() = default;
  ~FontSources();
  FontSources(const FontSources&) = delete;
  FontSources& operator=(const FontSources&) = delete;

  const FontFace& face(FaceId id) const { return faces_[static_cast<std::size_t>(id)]; }

  // Opens every face (see the header); a path that does not exist leaves
  // the face empty.
  static std::shared_ptr<const FontSources> load();

  // The default faces, loaded once for the process: the interface's atlas
  // and the terminal's share one mapping and one read of each character map.
  static std::shared_ptr<const FontSources> shared();

  // The path a face is read from ("" for the built-in ones).
  static std::string default_path(FaceId id);

  // The advance of `c` in `id` at `size` pixels as the toolkit's FreeType
  // builder measures it (the size fitting ascent and descent, hinted, whole
  // pixels up); 0 when the face lacks it.
  float advance(FaceId id, char32_t c, float size) const;

 private:
  std::array<FontFace, kFaceCount> faces_;
  std::vector<std::pair<void*, std::size_t>> mappings_;
};

}  // namespace mossvane
