/*
 * Keeps the cached state of an editor view in step with its text buffer and works out what to draw
 * and where to scroll. An edit passes through invalidate_view_from_edit, which drops the caches
 * from the first edited line down; exchange_highlights then sends the text to the highlighter and
 * stores the spans that come back. plan_text_area settles the wrap width and estimated heights,
 * and ensure_line_layout turns text and spans into layouts and corrects those heights, which
 * scrolling and mouse hits depend on. Version numbers and spans_epoch tell which results and
 * cached minimap plans are still current. The remaining functions are mostly small calculations
 * for popups, colours, the caret and input translation.
 */
#include "editor/editor_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "editor/completion.hpp"
#include "editor/completion_sources.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/motion.hpp"
#include "editor/selection.hpp"

namespace mossvane {

namespace ed = editor;

// Completion sources that are already present are kept, so calling this again for a new language
// does not replace them.
void init_editor_view(EditorView& view, std::string language) {
  view.language = std::move(language);
  view.completion.extension = view.language;
  if (view.completion.sources.empty()) view.completion.sources = ed::new_document_completion_sources();
}

// The fuzzy flag is written to both the view and its completion state, and the two must stay
// equal.
void apply_editor_settings(EditorView& view, const EditorSettings& s) {
  view.fuzzy_completion = s.fuzzy_completion;
  view.completion.fuzzy = s.fuzzy_completion;
  view.auto_pairs = s.auto_pairs;
  if (s.indent_style == IndentStyle::Tabs) {
    view.indent_unit = "\t";
  } else {
    // The width is forced into 1 to 8, so a setting of 0 still indents by one space and 12 becomes
    // 8.
    view.indent_unit = std::string(std::clamp<std::size_t>(s.indent_width, 1, 8), ' ');
  }
  view.automatic_completion = s.completion_trigger != CompletionTrigger::ManualOnly;
  view.semantic_highlight = s.semantic_highlight;
  view.inlay_hints = s.inlay_hints;
}

// Lines above the first edited one cannot have changed, so their layouts, spans and heights
// survive. The version check makes repeated calls without an edit free of effect, which also keeps
// last_edit_time at the moment the edit was noticed.
void invalidate_view_from_edit(EditorView& view, ed::EditorBuffer& buffer, double now) {
  if (buffer.version == view.seen_version) return;
  if (buffer.first_edited_line) {
    const std::size_t l = *buffer.first_edited_line;
    view.line_layouts.erase(view.line_layouts.lower_bound(l), view.line_layouts.end());
    view.line_spans.erase(view.line_spans.lower_bound(l), view.line_spans.end());
    // Heights are cut off rather than erased one by one; plan_text_area later refills the tail
    // with the default line height until the lines are measured.
    if (view.line_heights.size() > l) view.line_heights.resize(l);
    view.dirty_from_line = view.dirty_from_line ? std::min(*view.dirty_from_line, l) : l;
  }
  // Cleared once consumed, so that the next edit records its own first line instead of being
  // merged with this one.
  buffer.first_edited_line.reset();
  view.seen_version = buffer.version;
  view.last_edit_time = now;
}

// The first line of a fold stays visible because it carries the collapsed state: a collapsed range
// from 10 to 14 hides 11 to 14. Nested folds work because one collapsed range around the line is
// enough.
bool line_hidden_by_fold(const std::vector<FoldRange>& ranges, const std::set<std::size_t>& collapsed,
                         std::size_t line) {
  for (const FoldRange& r : ranges) {
    if (r.start_line < line && line <= r.end_line && collapsed.count(r.start_line)) return true;
  }
  return false;
}

// An answer to an older job is dropped, since its line numbers and offsets may no longer fit the
// text. The layout goes too because it was built with the previous spans, and the new epoch makes
// cached_minimap_plan rebuild its bars.
void apply_highlight_result(EditorView& view, const ed::HighlightedLine& result) {
  if (result.version != view.last_job_version) return;
  view.line_spans[result.line] = result.spans;
  ++view.spans_epoch;
  view.line_layouts.erase(result.line);
}

// Sends at most one job and then takes in the answers that are ready, without waiting for more.
// The result tells the caller whether the displayed colours may have changed.
bool exchange_highlights(EditorView& view, const ed::EditorBuffer& buffer, bool dark,
                         const std::shared_ptr<Waker>& waker) {
  bool changed = false;
  // A read-only text is too large to parse whole on every change: it is
  // shown uncoloured, and a highlighter it had before growing is let go.
  if (buffer.read_only) {
    // Once everything has been let go, later calls return false here, so a read-only text does not
    // report a change each time.
    if (!view.highlighter && view.line_spans.empty()) return false;
    view.highlighter.reset();
    view.line_spans.clear();
    ++view.spans_epoch;
    view.line_layouts.clear();
    return true;
  }
  if (!view.highlighter && !view.highlighter_failed) {
    try {
      view.highlighter =
          std::make_unique<ed::HighlightService>(waker ? waker : std::make_shared<NullWaker>());
    } catch (const std::exception& e) {
      // Remembered so that a failed start is not tried again, and logged again, on each call.
      view.highlighter_failed = true;
      logf(LogPrefix::Editor, "the highlight thread did not start ({}); the text stays uncoloured", e.what());
    }
  }
  if (view.last_dark != dark) {
    view.last_dark = dark;
    view.line_spans.clear();
    ++view.spans_epoch;
    view.line_layouts.clear();
    view.force_highlight = true;
    changed = true;
  }
  if (!view.highlighter) return changed;
  // A dirty line alone is not enough: the version must also differ from the last one sent, so the
  // same text is not sent twice unless a job is forced.
  if (view.force_highlight || (view.dirty_from_line && buffer.version != view.last_job_version)) {
    ed::HighlightUpdate update;
    update.language = view.language;
    update.text = buffer.text;
    update.version = buffer.version;
    update.dirty_from_line = view.force_highlight ? 0 : view.dirty_from_line.value_or(0);
    update.dark = dark;
    view.highlighter->send(std::move(update));
    // Set before the results are read below, so answers still queued from the previous job fail
    // the version test and are dropped.
    view.last_job_version = buffer.version;
    view.dirty_from_line.reset();
    view.force_highlight = false;
  }
  for (;;) {
    auto got = view.highlighter->results().try_recv();
    if (!got.has_message()) break;
    if (got.value->version == view.last_job_version) changed = true;
    apply_highlight_result(view, *got.value);
  }
  return changed;
}

std::optional<std::uint32_t> send_minimap_range_job(EditorView& view, const ed::EditorBuffer& buffer,
                                                    double now) {
  if (!view.highlighter || view.visible_lines_pending) return std::nullopt;
  const std::size_t lines = ed::line_count(buffer);
  if (lines > 5000 || view.last_range_job_version == view.last_job_version) return std::nullopt;
  const double rest = 0.3 - (now - view.last_edit_time);
  // An edit 0.1 seconds ago leaves 0.2, giving 200 ms. Rounding up avoids waking too early, and
  // the small subtraction keeps floating-point noise just above 200 from becoming 201.
  if (rest > 0) return static_cast<std::uint32_t>(std::ceil(rest * 1000.0 - 1e-6));
  view.highlighter->send(ed::HighlightLines{view.last_job_version, 0, lines});
  // Marks this version as requested; without it the same range would be sent again on the next
  // call.
  view.last_range_job_version = view.last_job_version;
  return std::nullopt;
}

// One blink cycle lasts 1 / 1.6 = 0.625 seconds, and the caret shows for the first 55 percent of
// it, about 0.34 seconds. A reset restarts the cycle, so the caret is visible right after it.
bool caret_blink_visible(EditorView& view, double now) {
  if (view.blink_reset) {
    view.blink_start = now;
    view.blink_reset = false;
  }
  const double phase = (now - view.blink_start) * 1.6;
  return phase - std::floor(phase) < 0.55;
}

std::optional<std::uint32_t> caret_blink_repaint(bool editor_focused, bool window_focused, bool read_only) {
  if (!editor_focused || !window_focused || read_only) return std::nullopt;
  return kCaretBlinkMs;
}

// Room is kept for at least three digits, so the text does not shift when a file grows from 9 to
// 10 or from 99 to 100 lines. 1000 lines need four digits, that is 4 * zero_advance + 12.
float editor_gutter_width(float zero_advance, std::size_t line_count) {
  std::size_t digits = 1;
  for (std::size_t n = line_count; n >= 10; n /= 10) ++digits;
  return zero_advance * static_cast<float>(std::max<std::size_t>(digits, 3)) + 12.0f;
}

// Channels are rounded and capped at 255, while alpha is left as it is. With a factor of 0.18 a
// channel of 150 becomes 27.
Rgba scale_rgb(Rgba c, float f) {
  auto ch = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(static_cast<float>(v) * f)));
  };
  return Rgba{ch(c.r), ch(c.g), ch(c.b), c.a};
}

EditorColours editor_colours(Rgba text, Rgba weak_text, Rgba selection, bool dark) {
  EditorColours c;
  c.text = text;
  c.line_number = weak_text;
  c.selection = selection;
  c.current_line = scale_rgb(selection, 0.18f);
  if (dark) {
    c.find_match = Rgba{245, 166, 35, 90};
    c.current_find_match = Rgba{255, 153, 0, 150};
    c.current_match_outline = Rgba{255, 193, 7, 255};
  } else {
    c.find_match = Rgba{196, 107, 0, 70};
    c.current_find_match = Rgba{196, 107, 0, 110};
    c.current_match_outline = Rgba{138, 75, 0, 255};
  }
  return c;
}

// Wrapping depends on the language alone. The functions that call this must agree, because
// line_heights is filled for wrapping views and emptied for the others.
bool wraps_lines(const EditorView& view) { return ed::is_markdown_language(view.language); }

// The order matters: the content height decides whether the minimap is shown, the minimap narrows
// the text, and the remaining width decides where lines wrap.
TextAreaPlan plan_text_area(EditorView& view, const ed::EditorBuffer& buffer, float h, float left,
                            float right, float height, float gutter) {
  TextAreaPlan plan;
  const std::size_t lines = ed::line_count(buffer);
  const bool wrap = wraps_lines(view);
  if (wrap) {
    // Adds the default height for new lines and drops entries past the end; heights already
    // measured are kept.
    view.line_heights.resize(lines, h);
    for (float v : view.line_heights) plan.content_height += v;
  } else {
    view.line_heights.clear();
    plan.content_height = static_cast<float>(lines) * h;
  }
  plan.minimap = plan.content_height > height + 1.0f;
  plan.text_right = plan.minimap ? right - kMinimapWidth : right;
  plan.wrap_width = std::numeric_limits<float>::infinity();
  if (wrap) {
    plan.wrap_width = std::max(plan.text_right - left - gutter - 8.0f, 48.0f);
    // A change of half a unit or less keeps the old width, and the plan then reports that old
    // width, so it still matches the cached layouts. A larger change makes each wrapped layout
    // stale.
    if (std::abs(plan.wrap_width - view.wrap_width) > 0.5f) {
      view.line_layouts.clear();
      view.wrap_width = plan.wrap_width;
    } else {
      plan.wrap_width = view.wrap_width;
    }
  }
  return plan;
}

// Works out the scroll offsets needed to bring the first cursor into view, leaving an axis unset
// when it needs no move. It consumes the reveal flags and pending scroll, so each request acts
// once. The view must hold at least one cursor.
RevealOffsets reveal_offsets(EditorView& view, const ed::EditorBuffer& buffer, float h, float gutter,
                             float text_width, const GlyphMetrics& metrics) {
  RevealOffsets out;
  const bool wrap = wraps_lines(view);
  if (view.reveal_caret) {
    view.reveal_caret = false;
    const ed::Selection sel = view.cursors.front().selection;
    const std::size_t line = ed::line_of_char(buffer, sel.head);
    float y = 0;
    float height = h;
    if (wrap) {
      for (std::size_t i = 0; i < line && i < view.line_heights.size(); ++i) y += view.line_heights[i];
      // Lines that have no stored height yet are counted at the default height.
      y += static_cast<float>(line > view.line_heights.size() ? line - view.line_heights.size() : 0) * h;
      if (line < view.line_heights.size()) height = view.line_heights[line];
    } else {
      y = static_cast<float>(line) * h;
    }
    // A margin of two lines is kept at both edges. With h 20, a view of 400 and offset 100, a
    // caret at y 60 is above 140 and scrolls to 20; one at y 600 ends at 620, below 460, and
    // scrolls to 620 - 400 + 40 = 260.
    const float m = 2.0f * h;
    const float o = view.scroll_offset;
    const float v = std::max(view.viewport_height, h);
    if (y < o + m) {
      out.vertical = std::max(y - m, 0.0f);
    } else if (y + height > o + v - m) {
      out.vertical = y + height - v + m;
    }
    if (!wrap && view.reveal_caret_horizontally) {
      const std::size_t ls = ed::line_start(buffer, line);
      // The earlier end of the selection is revealed rather than its head. If the selection began
      // on a previous line, column 0 is used.
      const std::size_t lo = std::min(sel.anchor, sel.head);
      const std::size_t col = lo > ls ? lo - ls : 0;
      const LineLayout layout = layout_editor_line(ed::line_text(buffer, line), nullptr, metrics,
                                                   std::numeric_limits<float>::infinity());
      const float x = layout.caret_rect(col).x;
      // Leaves 48 units before the target, but does not scroll further than the end of the line
      // plus 8 units, nor below zero.
      out.horizontal = std::min(std::max(x + gutter - 48.0f, 0.0f),
                                std::max(layout.width + gutter + 8.0f - std::max(text_width, h), 0.0f));
    }
  }
  view.reveal_caret_horizontally = false;
  if (view.pending_scroll) {
    // Applied last, so an explicit scroll request wins over the offset computed for the caret.
    out.vertical = *view.pending_scroll;
    view.pending_scroll.reset();
  }
  return out;
}

// Places the popup below the caret, or above its line when the estimated height does not fit. At
// most eight rows count: with h 18 and 20 items the estimate is 24 * 8 + 10 = 202. A caret bottom
// of 700 on a screen ending at 800 then gives y = 700 - 18 - 202 = 480.
std::pair<float, float> completion_popup_position(float caret_x, float caret_bottom, float h,
                                                  std::size_t count, float screen_left, float screen_top,
                                                  float screen_right, float screen_bottom) {
  const float estimated = (6.0f + h) * static_cast<float>(std::min<std::size_t>(count, 8)) + 10.0f;
  // The inner max keeps the upper bound from falling below the lower one on a narrow screen, which
  // std::clamp does not allow.
  const float x =
      std::clamp(caret_x, screen_left + 4.0f, std::max(screen_left + 4.0f, screen_right - 200.0f));
  float y = caret_bottom;
  if (screen_bottom < caret_bottom + estimated) y = std::max(caret_bottom - h - estimated, screen_top + 4.0f);
  return {x, y};
}

// Diagnostics at the hovered position come first, one per line, followed by the hover text after a
// blank line. An empty result means there is nothing to show.
std::string hover_popup_text(const EditorView& view, const ed::EditorBuffer& buffer) {
  std::string text;
  if (view.hovered_position) {
    const std::size_t at = ed::utf16_position_to_char_index(
        buffer, static_cast<std::uint32_t>(view.hovered_position->line), view.hovered_position->utf16_column);
    for (const lsp::LspDiagnostic& d : view.diagnostics) {
      const std::size_t s =
          ed::utf16_position_to_char_index(buffer, d.range.start_line, d.range.start_character);
      const std::size_t e = ed::utf16_position_to_char_index(buffer, d.range.end_line, d.range.end_character);
      // Both ends count as inside, so an empty range still matches at its own position, and min
      // and max accept a range given in reverse.
      if (std::min(s, e) <= at && at <= std::max(s, e)) {
        if (!text.empty()) text += '\n';
        text += d.message;
      }
    }
  }
  if (view.hover_text && !view.hover_text->empty()) {
    if (!text.empty()) text += "\n\n";
    text += *view.hover_text;
  }
  return text;
}

void editor_focus_lost(EditorView& view) {
  ed::close_completion_popup(view.completion);
  view.hover_text.reset();
  view.signature_help.reset();
}

bool editor_keeps_escape(const EditorView& view) {
  return view.cursors.size() > 1 || view.signature_help.has_value() || view.completion.open;
}

// Gives the half-open range of rows to draw, with one spare row at the end. With top 100, bottom
// 300 and pitch 20 the range is 5 to 16.
FixedRowRange fixed_row_range(float top, float bottom, float pitch, std::size_t line_count) {
  FixedRowRange r;
  if (pitch <= 0) return r;
  // Negative values become 0 before the cast, because converting a negative float to an unsigned
  // type is undefined.
  auto as_index = [](float v) { return v <= 0 ? std::size_t{0} : static_cast<std::size_t>(v); };
  r.first = as_index(std::floor(top / pitch));
  r.last = as_index(std::ceil(bottom / pitch)) + 1;
  if (r.last > line_count) {
    // When the range runs past the text, it is moved back with its length kept: 5 to 16 in a text
    // of 12 lines becomes 1 to 12.
    const std::size_t n = r.last > r.first ? r.last - r.first : 0;
    r.last = line_count;
    r.first = line_count > n ? line_count - n : 0;
  }
  return r;
}

WrappedRange wrapped_row_range(const std::vector<float>& heights, std::size_t line_count, float top,
                               float bottom, float line_height) {
  WrappedRange r;
  float total = 0;
  for (float v : heights) total += v;
  const float h = std::max(bottom - top, line_height);
  float y = 0;
  std::size_t i = 0;
  bool found = false;
  for (; i < heights.size(); ++i) {
    if (y + heights[i] > top) {
      found = true;
      break;
    }
    y += heights[i];
  }
  if (!found) {
    i = heights.empty() ? 0 : heights.size() - 1;
    y = total;
  }
  r.first = i;
  const float line_top = y;
  std::size_t end = i;
  float acc = y;
  while (end < heights.size() && acc < top + h) acc += heights[end++];
  end = std::min({end, heights.size(), line_count});
  r.end = std::max(end, std::min(r.first, end));
  float painted = 0;
  for (std::size_t k = r.first; k < r.end; ++k) painted += heights[k];
  // Rounding to steps of 1/32 absorbs small errors from summing floats: 20.01 becomes 20.
  auto snap = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  r.space_above = snap(line_top);
  r.space_below = snap(std::max(std::max(std::max(total, h), 1.0f) - line_top - painted, 0.0f));
  return r;
}

// Builds the layout if it is not cached and, when wrapping, records its real height. True means
// the stored height changed, so positions the caller derived from line_heights are out of date.
// Without wrapping heights are uniform and the answer is false.
bool ensure_line_layout(EditorView& view, const ed::EditorBuffer& buffer, std::size_t line,
                        const GlyphMetrics& metrics, float wrap_width, float h, bool wrap) {
  auto it = view.line_layouts.find(line);
  if (it == view.line_layouts.end()) {
    const auto spans = view.line_spans.find(line);
    auto layout = std::make_shared<const LineLayout>(layout_editor_line(
        ed::line_text(buffer, line), spans == view.line_spans.end() ? nullptr : &spans->second, metrics,
        wrap ? wrap_width : std::numeric_limits<float>::infinity()));
    it = view.line_layouts.emplace(line, std::move(layout)).first;
  }
  if (!wrap) return false;
  if (view.line_heights.size() <= line) view.line_heights.resize(line + 1, h);
  // A line is never counted as shorter than the default height, so an empty line still takes a
  // full row.
  const float want = std::max(it->second->height, h);
  if (std::abs(view.line_heights[line] - want) > 0.5f) {
    view.line_heights[line] = want;
    return true;
  }
  return false;
}

void trim_line_layouts(EditorView& view, std::size_t first, std::size_t end) {
  if (view.line_layouts.size() < 241) return;
  const std::size_t lo = first > 64 ? first - 64 : 0;
  const std::size_t hi = end + 64;
  std::erase_if(view.line_layouts, [&](const auto& kv) { return kv.first < lo || kv.first >= hi; });
}

// Lets cursor movement code ask where a line's wrapped rows start. A line without a cached layout
// answers with no value, which is different from a line with one row.
void attach_visual_rows(EditorView& view) {
  if (!wraps_lines(view)) {
    view.visual_row_starts = nullptr;
    return;
  }
  // The callback refers to this view object by address, so it must be attached again if the view
  // is copied or moved elsewhere.
  view.visual_row_starts = [&view](std::size_t line) -> std::optional<std::vector<std::size_t>> {
    const auto it = view.line_layouts.find(line);
    if (it == view.line_layouts.end()) return std::nullopt;
    return it->second->row_starts;
  };
}

// Selects the word under the click by widening in both directions: column 5 in "let foo" selects
// columns 4 to 7. A click outside a word, or at the end of the line, places an empty selection
// there.
void double_click_at(EditorView& view, const ed::EditorBuffer& buffer, std::size_t line, std::size_t column) {
  const std::size_t s = ed::line_start(buffer, line);
  const std::size_t n = ed::line_length(buffer, line);
  const std::size_t c = std::min(column, n);
  if (c < n && ed::is_word_char(ed::char_at(buffer, s + c))) {
    std::size_t a = c;
    std::size_t b = c;
    while (a > 0 && ed::is_word_char(ed::char_at(buffer, s + a - 1))) --a;
    while (b < n && ed::is_word_char(ed::char_at(buffer, s + b))) ++b;
    ed::set_single_cursor(view, s + a, s + b, true);
  } else {
    ed::set_single_cursor(view, s + c, s + c, true);
  }
}

void click_at(EditorView& view, const ed::EditorBuffer& buffer, std::size_t line, std::size_t column,
              bool alt, bool shift) {
  const std::size_t s = ed::line_start(buffer, line);
  // The column is limited to the line length, so a click beyond the text lands at the end of the
  // line and not on the next one.
  const std::size_t at = s + std::min(column, ed::line_length(buffer, line));
  if (alt) {
    view.cursors.push_back(ed::Cursor{ed::caret_at(at), std::nullopt});
    // The new cursor is appended without regard to order or to cursors already at that spot, so
    // the list has to be normalized before anything else uses it.
    ed::normalize_cursors(view);
    view.preferred_column.reset();
    view.blink_reset = true;
  } else {
    ed::set_cursor(view, at, shift);
  }
}

// Extends the selection to the mouse. py is measured from the top of line `first`, and y_in
// becomes the offset within the line that was hit, which hit_test needs to find the right wrapped
// row.
void drag_select_to(EditorView& view, const ed::EditorBuffer& buffer, std::size_t first, std::size_t end,
                    float px, float py, float viewport_top, float viewport_bottom, float h, float gutter, bool wrap) {
  const std::size_t lines = ed::line_count(buffer);
  std::size_t line = 0;
  float y_in = py;
  if (wrap) {
    float y = 0;
    line = first;
    for (std::size_t l = first; l < end; ++l) {
      const float lh = l < view.line_heights.size() ? view.line_heights[l] : h;
      line = l;
      // The last line of the range takes everything below it, so dragging under the text still
      // finds a line.
      if (py < y + lh || l + 1 >= end) {
        y_in = py - y;
        break;
      }
      y += lh;
    }
  } else {
    // Floor rounds downwards for negative values: py -5 with h 20 gives row -1, the line before
    // `first`, and y_in 15. A plain cast would give row 0.
    const double row = std::floor(static_cast<double>(py) / h);
    const double idx = static_cast<double>(first) + row;
    line = idx <= 0 ? 0 : std::min(static_cast<std::size_t>(idx), lines ? lines - 1 : 0);
    y_in = py - static_cast<float>(row) * h;
  }
  // The end of the line is the fallback when no layout is cached for it; above the viewport,
  // column 0 is used instead.
  std::size_t column = ed::line_length(buffer, line);
  const auto it = view.line_layouts.find(line);
  const bool above = py < viewport_top;
  if (above) {
    column = 0;
  } else if (it != view.line_layouts.end()) {
    column = std::min(it->second->hit_test(px - gutter, y_in), ed::line_length(buffer, line));
  }
  ed::set_cursor(view, ed::line_start(buffer, line) + column, true);
  // Dragging past an edge asks reveal_offsets to scroll, so the selection can continue beyond the
  // visible lines.
  if (above || py > viewport_bottom) view.reveal_caret = true;
}

// Stores the position with a UTF-16 column, in which characters above 0xFFFF count twice: one such
// character followed by "a" turns column 2 into 3. The column is not limited here, so the caller
// must pass one within the line.
void note_hovered_position(EditorView& view, const ed::EditorBuffer& buffer, std::size_t line,
                           std::size_t column, double now) {
  const std::size_t s = ed::line_start(buffer, line);
  std::uint32_t u16 = 0;
  for (std::size_t i = 0; i < column; ++i) u16 += ed::char_at(buffer, s + i) > 0xFFFF ? 2 : 1;
  const HoveredPosition pos{line, u16};
  // The hover timer restarts only when the position changes; staying on the same character lets
  // hover_start age.
  if (view.hovered_position != pos) {
    view.hovered_position = pos;
    view.hover_start = now;
    view.hover_text.reset();
    view.hover_requested = false;
    view.lsp.hover_outstanding = false;
  }
}

namespace {

// What the minimap reads of a sampled line: its length and indentation in
// chars.
struct MinimapLineFacts {
  std::size_t len = 0;
  std::size_t indent = 0;
};

MinimapLineFacts minimap_line_facts(const ed::EditorBuffer& buffer, std::size_t line) {
  // One read of the line gives its length and its indentation.
  const std::string text = ed::line_text(buffer, line);
  // Spaces and tabs are one byte each, so the byte index is also a character count. On a blank
  // line the search finds nothing and min turns that into the full size, making the indent equal
  // the length and the bar empty.
  return {utf8_count(text), std::min(text.find_first_not_of(" \t"), text.size())};
}

// Chooses the sampling step so that there is at most about one sampled line per unit of height:
// 1000 lines in 300 units give a step of 4. v must be positive; both callers return earlier
// otherwise.
std::size_t minimap_step(std::size_t lines, float v) {
  const std::size_t n = std::max<std::size_t>(lines, 1);
  return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(static_cast<double>(n) / v)), 1);
}

// The bars of the sampled lines `facts` (every `step`-th line of `lines`).
MinimapPlan minimap_bars(const EditorView& view, const std::vector<MinimapLineFacts>& facts, std::size_t lines,
                         std::size_t step, float left, float right, float top, float v) {
  MinimapPlan plan;
  const std::size_t n = std::max<std::size_t>(lines, 1);
  plan.step = step;
  plan.row_height = std::clamp(v / static_cast<float>(n), 1.0f, 3.0f);
  for (std::size_t k = 0; k < facts.size(); ++k) {
    const std::size_t line = k * step;
    const MinimapLineFacts& f = facts[k];
    if (f.len == 0) continue;
    const float y = static_cast<float>(static_cast<double>(line) / static_cast<double>(n) * v) + top;
    const float x = left + 4.0f + static_cast<float>(f.indent);
    const float w = std::min(right - 4.0f - x, static_cast<float>(f.len) - static_cast<float>(f.indent));
    // The uncoloured bar goes in before the coloured ones of the same line, so drawing in list
    // order puts the colours on top. One character is one unit wide, and bars are cut 4 units
    // before the right edge.
    if (w > 0) plan.bars.push_back({x, y, x + w, y + plan.row_height, std::nullopt});
    const auto spans = view.line_spans.find(line);
    if (spans == view.line_spans.end()) continue;
    for (const ed::HighlightSpan& s : spans->second) {
      const float sx = left + 4.0f + static_cast<float>(s.start);
      const float sw = std::min(right - 4.0f - sx, static_cast<float>(s.end) - static_cast<float>(s.start));
      if (sw > 0) plan.bars.push_back({sx, y, sx + sw, y + plan.row_height, s.color});
    }
  }
  return plan;
}

std::vector<MinimapLineFacts> all_minimap_facts(const ed::EditorBuffer& buffer, std::size_t lines,
                                                std::size_t step) {
  std::vector<MinimapLineFacts> facts;
  facts.reserve(lines / step + 1);
  for (std::size_t line = 0; line < lines; line += step) facts.push_back(minimap_line_facts(buffer, line));
  return facts;
}

}  // namespace

MinimapPlan plan_minimap(const EditorView& view, const ed::EditorBuffer& buffer, float left, float right,
                         float top, float v) {
  if (v <= 0) return MinimapPlan{};
  const std::size_t lines = ed::line_count(buffer);
  const std::size_t step = minimap_step(lines, v);
  return minimap_bars(view, all_minimap_facts(buffer, lines, step), lines, step, left, right, top, v);
}

// The version, epoch and geometry form the key for reusing the plan as it is; the text, lines,
// step and facts let the next rebuild reuse part of the work. cached_minimap_plan fills the first
// fields by position, so their order must not change on its own.
struct MinimapCacheEntry {
  std::uint64_t version = 0;
  std::uint64_t epoch = 0;
  float left = 0;
  float right = 0;
  float top = 0;
  float v = 0;
  MinimapPlan plan;
  // The text the sampled lines were read from, and what was read.
  Rope text;
  std::size_t lines = 0;
  std::size_t step = 0;
  std::vector<MinimapLineFacts> facts;
};

// Returns the stored plan when the key matches, and otherwise builds a new entry. The reference
// points into view.minimap_cache, so it must not be held across a call that may replace the entry.
const MinimapPlan& cached_minimap_plan(EditorView& view, const ed::EditorBuffer& buffer, float left, float right,
                                       float top, float v) {
  MinimapCacheEntry* c = view.minimap_cache.get();
  if (c && c->version == buffer.version && c->epoch == view.spans_epoch && c->left == left && c->right == right &&
      c->top == top && c->v == v)
    return c->plan;
  if (v <= 0) {
    // Lines and step stay 0 in this entry, so the first call with a usable height fails the reuse
    // test below and reads all the sampled lines.
    view.minimap_cache = std::make_shared<MinimapCacheEntry>(
        MinimapCacheEntry{buffer.version, view.spans_epoch, left, right, top, v, MinimapPlan{}, buffer.text});
    return view.minimap_cache->plan;
  }
  const std::size_t lines = ed::line_count(buffer);
  const std::size_t step = minimap_step(lines, v);
  auto next = std::make_shared<MinimapCacheEntry>();
  next->lines = lines;
  next->step = step;
  next->text = buffer.text;
  // A keystroke changes a line or two: only the sampled lines among those
  // the text's copies do not share are read again.
  std::optional<std::vector<Rope::LineRange>> changed;
  // Old facts can be reused only if entry k still means the same line, which needs the same line
  // count, step and number of entries. Inserting a line break therefore leads to a full read.
  if (c && c->lines == lines && c->step == step && c->facts.size() == (lines + step - 1) / step)
    changed = Rope::changed_lines(c->text, buffer.text);
  if (changed) {
    next->facts = c->facts;
    for (const Rope::LineRange& r : *changed) {
      for (std::size_t k = (r.first + step - 1) / step; k * step <= r.last && k < next->facts.size(); ++k)
        next->facts[k] = minimap_line_facts(buffer, k * step);
    }
  } else {
    next->facts = all_minimap_facts(buffer, lines, step);
  }
  // The bars are built anew even when the facts were reused, because the spans or the geometry may
  // be what changed.
  next->plan = minimap_bars(view, next->facts, lines, step, left, right, top, v);
  next->version = buffer.version;
  next->epoch = view.spans_epoch;
  next->left = left;
  next->right = right;
  next->top = top;
  next->v = v;
  // Replaces the old entry last, because `c` points into it and its facts are read above.
  view.minimap_cache = std::move(next);
  return view.minimap_cache->plan;
}

// Centres the view on the clicked point: with 2000 units of content and a strip of 400, a click
// 100 units down gives 0.25 * 2000 - 200 = 300. Only the lower end is limited; a click at the
// bottom gives 1800.
float minimap_scroll_for(float y, float top, float v, float content_height) {
  if (v <= 0) return 0;
  const float hh = std::max(content_height, 1.0f);
  return std::max(-v / 2.0f + std::clamp((y - top) / v, 0.0f, 1.0f) * hh, 0.0f);
}

// Maps the visible part of the content onto the strip. Offset 500 and inner height 400 in 2000
// units of content give a thumb from 100 to 180 on a strip of 400. Long texts keep a height of 12,
// except where the strip's bottom cuts it off.
ThumbRect minimap_thumb(float text_right, float strip_right, float top, float bottom, float scroll_offset,
                        float inner_height, float content_height) {
  const float hh = std::max(content_height, 1.0f);
  const float v = bottom - top;
  ThumbRect t;
  t.x0 = text_right + 1.0f;
  t.x1 = std::min(t.x0 + std::max(strip_right - text_right - 2.0f, 1.0f), strip_right);
  const float y = top + scroll_offset / hh * v;
  t.y0 = std::max(y, top);
  t.y1 = std::min(y + std::max(inner_height / hh * v, 12.0f), bottom);
  return t;
}

std::string_view completion_kind_tag(lsp::CompletionKind kind) {
  switch (kind) {
    case lsp::CompletionKind::Text:
      return "\u00B7";
    case lsp::CompletionKind::Keyword:
      return "k";
    case lsp::CompletionKind::Function:
      return "\u0192";
    case lsp::CompletionKind::Type:
      return "T";
    case lsp::CompletionKind::Variable:
      return "v";
    case lsp::CompletionKind::Field:
      return "\u2022";
    case lsp::CompletionKind::Module:
      return "M";
    case lsp::CompletionKind::Snippet:
      return "s";
  }
  // Reached for a value outside the enumerators, which then gets the same tag as plain text.
  return "\u00B7";
}

Rgba completion_kind_colour(lsp::CompletionKind kind, bool dark) {
  static constexpr Rgba kDark[] = {rgb(130, 130, 130), rgb(86, 156, 214),  rgb(220, 220, 170),
                                   rgb(78, 201, 176),  rgb(156, 220, 254), rgb(156, 220, 254),
                                   rgb(78, 201, 176),  rgb(197, 134, 192)};
  static constexpr Rgba kLight[] = {rgb(140, 140, 140), rgb(0, 0, 255),   rgb(121, 94, 38),
                                    rgb(38, 127, 153),  rgb(0, 16, 128),  rgb(0, 16, 128),
                                    rgb(38, 127, 153),  rgb(136, 23, 152)};
  // The enum's numeric value picks the colour, so both tables must follow the order of the
  // enumerators. Larger values use the last entry instead of reading past the table.
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(kind), 7);
  return dark ? kDark[i] : kLight[i];
}

std::optional<std::string> completion_row_detail(const lsp::CompletionItem& item) {
  if (!item.detail || item.detail->empty()) return std::nullopt;
  return std::string(utf8_cut(*item.detail, 48));
}

// An index past the end, which includes any index into an empty list, counts as no documentation,
// as does an empty string.
std::optional<std::string> completion_documentation(const std::vector<lsp::CompletionItem>& items,
                                                    std::size_t selected) {
  if (selected >= items.size()) return std::nullopt;
  const auto& doc = items[selected].documentation;
  if (!doc || doc->empty()) return std::nullopt;
  return std::string(utf8_cut(*doc, 280));
}

// Splits the label around the active parameter so it can be styled separately; the three parts
// joined give the label again. Empty, reversed or overlong spans yield nothing.
std::optional<SignatureParts> signature_label_parts(const lsp::LspSignatureHelp& help) {
  if (!help.active_span) return std::nullopt;
  const auto [a, b] = *help.active_span;
  const std::string& label = help.label;
  if (!(a < b && b <= label.size())) return std::nullopt;
  // Offsets count bytes, and a cut inside a character would leave invalid UTF-8. If a two-byte
  // character occupies bytes 2 and 3, a span from 2 to 4 passes and one from 3 to 4 is refused.
  auto boundary = [&](std::size_t i) {
    return i == label.size() || !utf8_is_continuation(static_cast<unsigned char>(label[i]));
  };
  if (!boundary(a) || !boundary(b)) return std::nullopt;
  return SignatureParts{label.substr(0, a), label.substr(a, b - a), label.substr(b)};
}

namespace {

// Keys without a case become Other, which editor_input_events discards, so a new editor key needs
// a case here before it can arrive.
ed::EditorKey editor_key(InputKey key) {
  switch (key) {
    case InputKey::Left:
      return ed::EditorKey::Left;
    case InputKey::Right:
      return ed::EditorKey::Right;
    case InputKey::Up:
      return ed::EditorKey::Up;
    case InputKey::Down:
      return ed::EditorKey::Down;
    case InputKey::PageUp:
      return ed::EditorKey::PageUp;
    case InputKey::PageDown:
      return ed::EditorKey::PageDown;
    case InputKey::Home:
      return ed::EditorKey::Home;
    case InputKey::End:
      return ed::EditorKey::End;
    case InputKey::Escape:
      return ed::EditorKey::Escape;
    case InputKey::Backspace:
      return ed::EditorKey::Backspace;
    case InputKey::Delete:
      return ed::EditorKey::Delete;
    case InputKey::Enter:
      return ed::EditorKey::Enter;
    case InputKey::Tab:
      return ed::EditorKey::Tab;
    case InputKey::Space:
      return ed::EditorKey::Space;
    case InputKey::Slash:
      return ed::EditorKey::Slash;
    case InputKey::A:
      return ed::EditorKey::A;
    case InputKey::Y:
      return ed::EditorKey::Y;
    case InputKey::Z:
      return ed::EditorKey::Z;
    default:
      return ed::EditorKey::Other;
  }
}

ed::KeyModifiers modifiers_of(const InputMods& m) { return ed::KeyModifiers{m.alt, m.shift, m.ctrl}; }

}  // namespace

// Translates the frame's input in its original order. Keys the editor does not know and the text
// of chords are left out, so the result may be shorter than the input.
std::vector<ed::EditorInputEvent> editor_input_events(const FrameInputList& input) {
  using K = FrameInputEvent::Kind;
  using E = ed::EditorInputEvent::Kind;
  std::vector<ed::EditorInputEvent> out;
  out.reserve(input.events().size());
  for (const FrameInputEvent& f : input.events()) {
    ed::EditorInputEvent e;
    e.modifiers = modifiers_of(f.mods);
    switch (f.kind) {
      case K::KeyDown:
      case K::KeyUp:
        e.kind = E::Key;
        e.key = editor_key(f.key);
        // Releases are passed on as well and differ from presses only in this flag.
        e.pressed = f.kind == K::KeyDown;
        e.repeat = f.repeat;
        if (e.key == ed::EditorKey::Other) continue;
        break;
      case K::Text:
        // The character of a chord (Ctrl+., Shift+Alt+F) is the chord's.
        if (f.chord) continue;
        e.kind = E::Text;
        e.text = f.text;
        break;
      case K::Preedit:
        // An empty preedit means no composition text is left, so it is reported as the end of
        // composition rather than as an empty one.
        e.kind = f.text.empty() ? E::ImeDisabled : E::ImePreedit;
        e.text = f.text;
        break;
      case K::Commit:
        e.kind = E::ImeCommit;
        e.text = f.text;
        break;
      case K::Copy:
        e.kind = E::Copy;
        break;
      case K::Cut:
        e.kind = E::Cut;
        break;
      case K::Paste:
        e.kind = E::Paste;
        e.text = f.text;
        break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace mossvane
