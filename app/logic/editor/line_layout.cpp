#include "editor/line_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

std::vector<char32_t> decode_line(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    out.push_back(c.value_or(U'\uFFFD'));
  }
  return out;
}

// The toolkit keeps 32-bit chars: every character is measured and drawn
// as written (its glyph arrives for the next frame when first drawn).
char32_t drawable(char32_t c) { return c; }

bool is_wrap_space(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

std::size_t LineLayout::row_of(std::size_t column) const {
  column = std::min(column, length);
  // The caret at a row's first char stands at the start of that row.
  const auto it = std::upper_bound(row_starts.begin(), row_starts.end(), column);
  return static_cast<std::size_t>(it - row_starts.begin()) - 1;
}

CaretRect LineLayout::caret_rect(std::size_t column) const {
  column = std::min(column, length);
  const std::size_t row = row_of(column);
  CaretRect r;
  r.row = row;
  r.x = x.empty() ? 0 : x[column];
  r.top = static_cast<float>(row) * row_height;
  r.bottom = r.top + row_height;
  return r;
}

std::size_t LineLayout::hit_test(float px, float py) const {
  std::size_t row = 0;
  if (py > 0 && row_height > 0)
    row = std::min(static_cast<std::size_t>(py / row_height), row_starts.size() - 1);
  const std::size_t begin = row_starts[row];
  const std::size_t end = row + 1 < row_starts.size() ? row_starts[row + 1] : length;
  // Inside a wrapped row the position after its last char is the next
  // row's start; the caret stays on this row before that char.
  const std::size_t last = row + 1 < row_starts.size() && end > begin ? end - 1 : end;
  std::size_t best = begin;
  for (std::size_t c = begin + 1; c <= last; ++c) {
    if (px < (x[c - 1] + x[c]) * 0.5f) break;
    best = c;
  }
  return std::min(best, length);
}

LineLayout layout_editor_line(std::string_view text, const std::vector<editor::HighlightSpan>* spans,
                              const GlyphMetrics& metrics, float wrap_width) {
  const std::vector<char32_t> chars = decode_line(text);
  const std::size_t n = chars.size();
  LineLayout out;
  out.length = n;
  out.row_height = metrics.row_height();
  std::vector<float> adv(n);
  for (std::size_t i = 0; i < n; ++i) adv[i] = metrics.advance(drawable(chars[i]));

  // Rows: break after the last space run that fits; a word wider than the
  // row is cut where it overflows.
  const bool wraps = std::isfinite(wrap_width) && wrap_width > 0;
  if (wraps) {
    std::size_t row_start = 0;
    std::size_t break_at = 0;  // after the last space run of this row
    float width = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (is_wrap_space(chars[i])) {
        width += adv[i];
        break_at = i + 1;
        continue;
      }
      if (width + adv[i] > wrap_width && i > row_start) {
        const std::size_t at = break_at > row_start ? break_at : i;
        out.row_starts.push_back(at);
        row_start = at;
        break_at = row_start;
        width = 0;
        for (std::size_t k = at; k < i; ++k) width += adv[k];
      }
      width += adv[i];
    }
  }
  out.x.assign(n + 1, 0.0f);
  for (std::size_t r = 0; r < out.row_starts.size(); ++r) {
    const std::size_t begin = out.row_starts[r];
    const std::size_t end = r + 1 < out.row_starts.size() ? out.row_starts[r + 1] : n;
    float pen = 0;
    for (std::size_t i = begin; i < end; ++i) {
      out.x[i] = pen;
      pen += adv[i];
    }
    if (r + 1 == out.row_starts.size()) out.x[n] = pen;
    // Trailing spaces hang past the edge and do not widen the row.
    float visible = pen;
    for (std::size_t i = end;
         i > begin && is_wrap_space(chars[i - 1]) && wraps && r + 1 < out.row_starts.size(); --i)
      visible -= adv[i - 1];
    out.width = std::max(out.width, visible);
  }
  out.height = static_cast<float>(out.row_starts.size()) * out.row_height;

  // Colour runs, split at row starts.
  struct Run {
    std::size_t start, end;
    std::optional<editor::HighlightColor> color;
  };
  std::vector<Run> runs;
  std::size_t at = 0;
  if (spans) {
    for (const editor::HighlightSpan& s : *spans) {
      const std::size_t b = std::min<std::size_t>(s.start, n);
      const std::size_t e = std::min<std::size_t>(s.end, n);
      if (b > at) runs.push_back({at, b, std::nullopt});
      const std::size_t from = std::max(at, b);
      if (e > from) runs.push_back({from, e, s.color});
      at = std::max(at, e);
    }
  }
  if (at < n) runs.push_back({at, n, std::nullopt});
  for (const Run& run : runs) {
    std::size_t i = run.start;
    while (i < run.end) {
      const std::size_t row = out.row_of(i);
      const std::size_t row_end = row + 1 < out.row_starts.size() ? out.row_starts[row + 1] : n;
      const std::size_t stop = std::min(run.end, row_end);
      LayoutPiece piece;
      piece.x = out.x[i];
      piece.y = static_cast<float>(row) * out.row_height;
      piece.color = run.color;
      for (std::size_t k = i; k < stop; ++k) utf8_append(piece.utf8, drawable(chars[k]));
      out.pieces.push_back(std::move(piece));
      i = stop;
    }
  }
  return out;
}

std::vector<RangeRect> wrapped_range_rects(const LineLayout& layout, std::size_t a, std::size_t b) {
  std::vector<RangeRect> out;
  const CaretRect ra = layout.caret_rect(a);
  const CaretRect rb = layout.caret_rect(b);
  const float h = std::max(ra.bottom - ra.top, 1.0f);
  if (h < 0.5f) return out;
  const float full_right = std::max({layout.width, ra.x, 1.0f});
  for (float y = ra.top; y <= rb.top + 0.5f; y += h) {
    const bool first_row = std::abs(y - ra.top) < 0.5f;
    const bool last_row = std::abs(y - rb.top) < 0.5f;
    const float x0 = first_row ? ra.x : 0.0f;
    const float x1 = last_row ? rb.x : full_right;
    out.push_back({x0, y, std::max(x1, x0 + 1.0f), y + h});
  }
  return out;
}

}  // namespace mossvane
