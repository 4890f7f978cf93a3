// One editor line shaped for painting and for the mouse: the x of every
// caret position, the rows a soft wrap breaks it into, the coloured pieces
// of text to draw per row, caret rectangles and hit testing. Shaping needs
// only glyph advances, which come through `GlyphMetrics` (the toolkit's
// font in the window, a fixed width in tests), so the wrap and hit rules
// are tested without a screen.
//
// Wrapping follows the toolkit's default word wrap: a row breaks after a
// run of spaces; spaces may hang past the edge; a word longer than the
// whole width is cut between chars.
//
// Interface thread. Plain values; nothing fails (columns are clamped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/highlight_languages.hpp"

namespace mossvane {

class GlyphMetrics {
 public:
  virtual ~GlyphMetrics() = default;
  // The pen advance of a char in the editor font.
  virtual float advance(char32_t c) const = 0;
  // Height of one text row.
  virtual float row_height() const = 0;
};

// Every char as wide as `width`; rows `height` high.
class FixedGlyphMetrics final : public GlyphMetrics {
 public:
  FixedGlyphMetrics(float width, float height) : width_(width), height_(height) {}
  float advance(char32_t) const override { return width_; }
  float row_height() const override { return height_; }

 private:
  float width_;
  float height_;
};

// A piece of one row in one colour, ready to draw; no colour means the
// text colour. Chars the toolkit cannot draw (above U+FFFF) are U+FFFD.
struct LayoutPiece {
  float x = 0;
  float y = 0;
  std::string utf8;
  std::optional<editor::HighlightColor> color;
};

struct CaretRect {
  float x = 0;
  float top = 0;
  float bottom = 0;
  std::size_t row = 0;
};

struct LineLayout {
  // Chars of the line (one per Unicode scalar value).
  std::size_t length = 0;
  // x of each caret position 0..length inside its row.
  std::vector<float> x;
  // First char of each row; the first is 0.
  std::vector<std::size_t> row_starts{0};
  float row_height = 0;
  // The widest row.
  float width = 0;
  float height = 0;
  std::vector<LayoutPiece> pieces;

  std::size_t row_of(std::size_t column) const;
  CaretRect caret_rect(std::size_t column) const;
  // The caret position nearest to (x, y), relative to the layout's top-left.
  std::size_t hit_test(float x, float y) const;
};

// Shapes a line's text (UTF-8) with its spans (sorted by start, not
// overlapping; char offsets) at `wrap_width` (infinite: no wrap).
LineLayout layout_editor_line(std::string_view text, const std::vector<editor::HighlightSpan>* spans,
                              const GlyphMetrics& metrics, float wrap_width);

// The rectangles `paint_wrapped_range` fills for columns [a, b]: one per
// visual row, relative to the layout's top-left.
struct RangeRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};
std::vector<RangeRect> wrapped_range_rects(const LineLayout& layout, std::size_t a, std::size_t b);

}  // namespace mossvane
