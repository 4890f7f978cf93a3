// What the application's font atlas is made of, kept apart from the atlas
// itself so it can be built again with more glyphs: every font (the text,
// monospace, display, italic and matrix families and the small faces'
// copies) as a list of faces merged in order (the first face holding a
// character draws it), each with the characters it may ever draw there.
//
// The atlas starts from a small base set (Latin, the punctuation, arrows
// and symbols the window's own texts use, the icons it names) and takes
// more characters when they are first drawn (glyph_growth.hpp): a build is
// given, per font, the characters wanted beyond the base set.
//
// Immutable once made; any thread. Building never fails as a whole: a face
// that did not load is left out, and without faces the toolkit's built-in
// font stands in.
#pragma once

#include <imgui.h>

#include <memory>
#include <vector>

#include "fonts/font_sources.hpp"

namespace mossvane {

struct AppFonts;

struct AtlasSlot {
  FaceId face = FaceId::Sans;
  float size = 0;
  unsigned builder_flags = 0;
  // What this face may draw in this font (the base set is cut from it).
  CodepointRuns allowed;
  // 0: any character, at the face's own advance. 1 or 2: only characters
  // that take that many cells of a character grid, each drawn centred in
  // exactly that many cells of `cell` pixels (monospace text keeps its
  // columns with wide characters in it).
  int cells = 0;
  float cell = 0;
};

struct AtlasFont {
  std::vector<AtlasSlot> slots;  // the first is the font's own face
  const char* name = nullptr;    // the toolkit's name for it, when it has one
};

struct AtlasPlan {
  std::shared_ptr<const FontSources> sources;
  std::vector<AtlasFont> fonts;
  // Where the families and copies are in `fonts` (-1: none).
  int text = -1;
  int display = -1;
  int mono = -1;
  int italic = -1;
  int matrix = -1;
  // Each scaled face with its copies rasterised at (size, font index).
  std::vector<std::pair<int, std::vector<std::pair<float, int>>>> small;
  // The characters every font starts with.
  CodepointRuns base;
  // What the text family can draw at all (the interface fonts' reach).
  CodepointRuns text_reach;

  // Whether `font` can draw `c` once the atlas holds it.
  bool can_draw(int font, char32_t c) const;
};

// The plan for the interface at `text_size`.
std::shared_ptr<const AtlasPlan> make_atlas_plan(float text_size, std::shared_ptr<const FontSources> sources);

// Per font of a plan: characters wanted beyond the base set, sorted.
using GlyphWants = std::vector<std::vector<char32_t>>;

// Builds the plan's atlas with `wants`, including the finishing touches
// (hyphen spacing, widened quads) and the texture's coverage pixels. The
// result is not installed.
AppFonts build_planned_fonts(std::shared_ptr<const AtlasPlan> plan, const GlyphWants& wants = {});

// The code point runs the base set holds (the fonts' first build).
const CodepointRuns& atlas_base_set();

// The advance of one cell of the monospace face at `size` pixels, in whole
// pixels as the atlas gives it.
float monospace_cell(const FontSources& sources, float size);
// Whether `c` goes in a grid slot of `cells` cells (1: narrow characters and
// those of no width of their own; 2: wide ones).
bool takes_cells(int cells, char32_t c);

}  // namespace mossvane
