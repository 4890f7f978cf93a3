/*
 * Draws one code editor into the current ImGui window and applies that frame's keys and mouse to
 * it. The order within a frame matters: settings and outside edits are taken in, focus is settled,
 * keys and language results change the buffer, and only then is the scroll area opened and its
 * visible lines painted. After each step that may have changed the text, invalidate_view_from_edit
 * runs, so that painting does not read line caches of an older text. Painting also handles clicks
 * and writes the caret, pointer and scroll positions back into the EditorView, where the minimap
 * and the popups, drawn last, pick them up.
 */
#include "editor/editor_widget.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "editor/completion.hpp"
#include "editor/editor_popups.hpp"
#include "editor/lsp_edits.hpp"
#include "editor/motion.hpp"
#include "fonts/glyph_growth.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace ed = editor;

// Scales the width stored for the font's own size to the size drawn: an advance of 7 at FontSize
// 14 becomes 14 at size 28. With no font, or a size that would divide by zero, every character
// counts as 0.6 of the size, so 12 at size 20.
float ImGuiGlyphMetrics::advance(char32_t c) const {
  if (!font_ || font_->FontSize <= 0) return size_ * 0.6f;
  return font_->GetCharAdvance(static_cast<ImWchar>(c)) * size_ / font_->FontSize;
}

// The id is hashed with ImGui's current ID stack, so a caller gets the editor's id only under the
// same window and pushed ids as show_editor_view. Two editors under one stack would share focus.
ImGuiID editor_view_id() { return ImGui::GetID("editor_view"); }

namespace {

// A character whose glyph reached the font atlas after the view's line
// layouts were measured was measured at the fallback mark's width: when the
// atlas has grown since, the view lays its lines out again. The generation
// is kept in the view itself, so it goes with the view.
void forget_layouts_of_older_glyphs(EditorView& view) {
  const std::uint64_t now = font_glyph_generation();
  if (view.layouts_glyph_generation == now) return;
  view.layouts_glyph_generation = now;
  view.line_layouts.clear();
}

// Colours given as plain (unmultiplied) RGBA.
ImU32 straight(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImU32 span_colour(const ed::HighlightColor& c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Adapts the host's clipboard callback to the interface handle_editor_input expects. It keeps a
// reference, not a copy, so the callback must outlive it; show_editor_view builds one on the stack
// for a single call. With an empty callback, copied text is dropped.
class CallbackClipboard final : public ed::EditorClipboard {
 public:
  explicit CallbackClipboard(const std::function<void(std::string)>& set) : set_(set) {}
  void set_text(std::string text) override {
    if (set_) set_(std::move(text));
  }

 private:
  const std::function<void(std::string)>& set_;
};

// What show_editor_view works out once per frame and paint_editor_lines only reads. The lines to
// paint are the half-open range from first to end, and origin must be the place of first, because
// each later row is found by adding up heights from there.
struct PaintInputs {
  std::size_t first = 0;
  std::size_t end = 0;
  ImGuiID id = 0;
  float row_height = 0;
  float gutter = 0;
  float wrap_width = 0;
  bool focused = false;
  bool caret_on = false;
  bool wrap = false;
  ImRect viewport;
  ImVec2 origin;  // top-left of line `first`'s row (screen)
  float available_width = 0;
  ImU32 text = 0;
  ImU32 line_number = 0;
  // The unpacked form of line_number, kept because the inlay hints dim it with scale_rgb before
  // packing.
  Rgba line_number_rgba;
  ImU32 selection = 0;
  ImU32 current_line = 0;
  ImU32 find_match = 0;
  ImU32 current_find_match = 0;
  ImU32 current_match_outline = 0;
  std::size_t line_count = 0;
  const GlyphMetrics* metrics = nullptr;
  ImFont* font = nullptr;
  bool hovered = false;  // the text area is hovered
  double now = 0;
  Waker* waker = nullptr;
};

// Paints the part of a wrapped line between offsets a and b, both counted from the start of the
// line, as one rectangle for each range rect. The rects are relative to the text's left edge and
// the row's top, hence the two shifts.
void paint_wrapped_range(ImDrawList& dl, const LineLayout& layout, std::size_t a, std::size_t b, ImU32 colour,
                         float text_x, float row_top, float radius) {
  for (const RangeRect& r : wrapped_range_rects(layout, a, b))
    dl.AddRectFilled(ImVec2(text_x + r.x0, row_top + r.y0), ImVec2(text_x + r.x1, row_top + r.y1), colour,
                     radius);
}

// Claims the keyboard for the editor in the root window, so the owner is the same whether the call
// comes from the host window or from inside the text's scroll area. Focus goes first: FocusWindow
// can clear an active id that belongs to another window.
void request_editor_focus(ImGuiID id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow()->RootWindow;
  ImGui::FocusWindow(window);
  ImGui::SetActiveID(id, window);
  // SetActiveID clears this flag, so it is set afterwards. Without it no other widget would react
  // to the pointer while the editor holds the active id.
  ImGui::GetCurrentContext()->ActiveIdAllowOverlap = true;
}

// Whether the pointer is over this editor's own windows: its area in the
// current window or a child of it (the text's scroll area), or its
// completion list.
bool press_on_editor(const ImRect& area) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiWindow* hovered = g.HoveredWindow;
  if (hovered == nullptr) return false;
  if (std::string_view(hovered->RootWindow->Name) == kCompletionPopupName) return true;
  const ImGuiWindow* here = ImGui::GetCurrentWindow();
  // Both tests are needed. The window test alone would count other widgets of the host window,
  // such as a header above the text; the position test alone would count a window floating over
  // the text.
  return (hovered == here || hovered->ParentWindow == here) && area.Contains(g.IO.MousePos);
}

// Returns the line range actually painted and the widest row.
float paint_editor_lines(EditorView& view, ed::EditorBuffer& buffer, const PaintInputs& in) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  const float h = in.row_height;
  // 1.
  view.visible_line_count = std::max<std::size_t>(in.end - in.first, 1);
  // 2.
  view.visible_lines_pending = false;
  if (view.highlighter) {
    for (std::size_t l = in.first; l < in.end; ++l) {
      if (!view.line_spans.count(l)) {
        view.highlighter->send(ed::HighlightLines{view.last_job_version, in.first, in.end});
        view.visible_lines_pending = true;
        break;
      }
    }
  }
  // 3.
  bool heights_changed = false;
  // Layouts are made in a pass of their own, before anything is painted. The |= matters: it calls
  // ensure_line_layout even after a height has changed, where a short-circuiting || would leave
  // the later lines without a layout.
  for (std::size_t l = in.first; l < in.end; ++l) {
    if (line_hidden_by_fold(view.fold_ranges, view.collapsed_folds, l)) continue;
    heights_changed |= ensure_line_layout(view, buffer, l, *in.metrics, in.wrap_width, h, in.wrap);
  }
  // The scroll area takes the new heights on the next frame.
  if (heights_changed && in.waker) in.waker->request_repaint();

  const auto& matches = *view.find_matches;
  float widest = 0;
  float y = in.origin.y;
  const float left = in.origin.x;
  const ImVec2 mouse = io.MousePos;
  // Each row is painted back to front, so the order of the steps is the order of the layers:
  // backgrounds first, then number and text, then hints, diagnostics and the caret. A line hidden
  // by a fold is skipped before y advances and so takes up no height.
  for (std::size_t l = in.first; l < in.end; ++l) {
    if (line_hidden_by_fold(view.fold_ranges, view.collapsed_folds, l)) continue;
    const auto it = view.line_layouts.find(l);
    // A click on a fold marker higher up in this same pass can reveal lines that the layout pass
    // skipped. They may have no layout yet and are left out until a later frame.
    if (it == view.line_layouts.end()) continue;
    const LineLayout& layout = *it->second;
    const std::size_t s = ed::line_start(buffer, l);
    const std::size_t n = ed::line_length(buffer, l);
    // a.
    const float row_w =
        in.wrap ? in.available_width : std::max(layout.width + in.gutter + 8.0f, in.available_width);
    const float row_h = in.wrap ? std::max(layout.height, h) : h;
    widest = std::max(widest, row_w);
    const ImVec2 row_min(left, y);
    const ImVec2 row_max(left + row_w, y + row_h);
    const float text_x = left + in.gutter;
    const float centre_y = y + h * 0.5f;
    // b.
    if (in.focused) {
      for (const ed::Cursor& c : view.cursors) {
        // Both ends count, so a caret after the last character belongs to this line: with s 10 and
        // n 5, heads 10 to 15 match. The break keeps two cursors on one line from painting the
        // translucent background twice.
        if (c.selection.head >= s && c.selection.head <= s + n) {
          dl.AddRectFilled(row_min, row_max, in.current_line);
          break;
        }
      }
    }
    // c.
    for (const ed::Cursor& c : view.cursors) {
      if (c.selection.empty()) continue;
      const std::size_t ss = c.selection.start();
      const std::size_t se = c.selection.end();
      if (se < s || ss > s + n) continue;
      // Clips the selection to offsets within the line. A selection from 12 to 40 on a line with s
      // 10 and n 20 gives a 2 and b 20.
      const std::size_t a = std::min(ss > s ? ss - s : 0, n);
      const std::size_t b = std::min(se - s, n);
      if (in.wrap) {
        paint_wrapped_range(dl, layout, a, se > s + n ? n : b, in.selection, text_x, y, 0.0f);
      } else {
        const float x0 = text_x + layout.caret_rect(a).x;
        // A selection that goes on past the end of the line is drawn 4 pixels beyond the text,
        // which shows that the line break is selected and keeps empty lines in a selection
        // visible.
        const float x1 = se <= s + n ? text_x + layout.caret_rect(b).x : text_x + layout.width + 4.0f;
        dl.AddRectFilled(ImVec2(x0, y), ImVec2(std::max(x1, x0 + 1.0f), y + row_h), in.selection);
      }
    }
    // d.
    if (view.semantic_highlight && view.lsp.semantic_version == buffer.version) {
      // Spans are offsets into one version of the text, so they are painted only while that
      // version is the buffer's; after an edit they would underline the wrong characters until new
      // ones arrive.
      for (const SemanticSpan& span : view.lsp.semantic_spans) {
        if (span.start >= s + n || span.end <= s) continue;
        const std::size_t a = span.start > s ? span.start - s : 0;
        const std::size_t b = std::min(span.end - s, n);
        if (b <= a) continue;
        const float x0 = text_x + layout.caret_rect(a).x;
        const float x1 = std::max(text_x + layout.caret_rect(b).x, x0 + 1.0f);
        dl.AddRectFilled(ImVec2(x0, y + row_h - 2.0f), ImVec2(x1, y + row_h),
                         im_colour(scale_rgb(span.colour, 0.7f)));
      }
    }
    // e.
    auto first_match =
        std::partition_point(matches.begin(), matches.end(), [s](const auto& m) { return m.second <= s; });
    // The binary search needs the matches ordered by their end, and stopping early needs them
    // ordered by their start. With s 10, n 8 and matches 2-5, 12-15 and 30-33, the first is
    // skipped since 5 is not past 10, the second is painted from offset 2 to 5, and the third ends
    // the loop.
    for (auto m = first_match; m != matches.end() && m->first < s + n; ++m) {
      const std::size_t a = m->first > s ? m->first - s : 0;
      const std::size_t b = std::min(m->second - s, n);
      if (b <= a) continue;
      const bool current = view.active_find_match && *view.active_find_match == *m;
      const ImU32 colour = current ? in.current_find_match : in.find_match;
      if (in.wrap) {
        paint_wrapped_range(dl, layout, a, b, colour, text_x, y, 2.0f);
      } else {
        const float x0 = text_x + layout.caret_rect(a).x;
        const float x1 = std::max(text_x + layout.caret_rect(b).x, x0 + 1.0f);
        dl.AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + row_h), colour, 2.0f);
        if (current)
          dl.AddRect(ImVec2(x0, y), ImVec2(x1, y + row_h), in.current_match_outline, 2.0f, 0, 1.0f);
      }
    }
    // f.
    if (in.font) {
      const std::string number = std::to_string(l + 1);
      // The width is measured so that numbers line up on the right, ending 6 pixels before the
      // text. centre_y is based on a single row height, so the number of a wrapped line stands
      // beside its first visual row.
      const ImVec2 size = in.font->CalcTextSizeA(h, FLT_MAX, 0.0f, number.c_str());
      if (size.x > 0)
        dl.AddText(in.font, h, ImVec2(text_x - 6.0f - size.x, centre_y - size.y * 0.5f), in.line_number,
                   number.c_str());
    }
    // g.
    for (const FoldRange& fold : view.fold_ranges) {
      if (fold.start_line != l) continue;
      const char* marker = view.collapsed_folds.count(l) ? "\xE2\x96\xB8" : "\xE2\x96\xBE";
      if (in.font) dl.AddText(in.font, h, ImVec2(left + 4.0f, centre_y - h * 0.5f), in.line_number, marker);
      const ImRect hit(ImVec2(left + 4.0f - 6.0f, y), ImVec2(left + 4.0f + 6.0f, y + row_h));
      if (in.hovered && io.MouseClicked[0] && hit.Contains(mouse)) {
        // Toggles the fold: erase returns 0 when the line was not collapsed, and only then is it
        // inserted. The rows below in this pass already follow the new state, as the loop asks
        // line_hidden_by_fold for each of them.
        if (!view.collapsed_folds.erase(l)) view.collapsed_folds.insert(l);
      }
      break;
    }
    // h.
    if (in.font) {
      for (const LayoutPiece& piece : layout.pieces) {
        dl.AddText(in.font, h, ImVec2(text_x + piece.x, y + piece.y),
                   piece.color ? span_colour(*piece.color) : in.text, piece.utf8.data(),
                   piece.utf8.data() + piece.utf8.size());
      }
    }
    // i.
    if (view.inlay_hints && view.lsp.inlay_version == buffer.version && in.font) {
      // Hints are smaller than the text but not below 9 pixels: 13.6 at a row height of 16, and 9
      // rather than 8.5 at 10. They are laid over the row and do not move the characters after
      // them.
      const float size = std::max(0.85f * h, 9.0f);
      const ImU32 colour = im_colour(scale_rgb(in.line_number_rgba, 0.85f));
      for (const InlayHint& hint : view.lsp.inlay_hints) {
        if (hint.at < s || hint.at > s + n) continue;
        const float x = text_x + layout.caret_rect(std::min(hint.at - s, n)).x + 2.0f;
        dl.AddText(in.font, size, ImVec2(x, y), colour, hint.label.data(),
                   hint.label.data() + hint.label.size());
        if (item_probe_on()) {
          const ImVec2 e = in.font->CalcTextSizeA(size, FLT_MAX, 0.0f, hint.label.data(),
                                                  hint.label.data() + hint.label.size());
          probe_rect("inlay:" + hint.label, Rect{x, y, x + e.x, y + e.y});
        }
      }
    }
    // j. Diagnostics.
    for (const lsp::LspDiagnostic& d : view.diagnostics) {
      if (d.range.start_line > l || l > d.range.end_line) continue;
      // Diagnostics give a line and a UTF-16 character, while the buffer counts characters, so
      // both ends are converted before they can be compared with s and n. The min and max below
      // accept a range given back to front.
      const std::size_t da =
          ed::utf16_position_to_char_index(buffer, d.range.start_line, d.range.start_character);
      const std::size_t db =
          ed::utf16_position_to_char_index(buffer, d.range.end_line, d.range.end_character);
      const std::size_t a = std::min(da, db);
      const std::size_t b = std::max(da, db);
      if (b < s || a > s + n) continue;
      const std::size_t ca = std::clamp(a > s ? a - s : 0, std::size_t{0}, n);
      // An empty range still gets one character of width. At the end of a line with n 5, ca is 5
      // and cb becomes 6; since that is past n, the underline runs 4 pixels beyond the text
      // instead of vanishing.
      const std::size_t cb = std::max(std::clamp(b > s ? b - s : 0, std::size_t{0}, n), ca + 1);
      ImU32 colour = IM_COL32(136, 136, 136, 255);
      // Until a theme has been recorded, the dark colours are used. Severities other than 1, 2 and
      // 3 keep the grey set above.
      const bool dark = view.last_dark.value_or(true);
      if (d.severity == 1) colour = dark ? IM_COL32(240, 108, 108, 255) : IM_COL32(192, 58, 58, 255);
      if (d.severity == 2) colour = dark ? IM_COL32(226, 192, 74, 255) : IM_COL32(176, 134, 0, 255);
      if (d.severity == 3) colour = IM_COL32(90, 209, 230, 255);
      const float x0 = text_x + layout.caret_rect(ca).x;
      const float x1 =
          std::max(text_x + layout.caret_rect(std::min(cb, n)).x + (cb > n ? 4.0f : 0.0f), x0 + 4.0f);
      dl.AddLine(ImVec2(x0, y + row_h - 2.0f), ImVec2(x1, y + row_h - 2.0f), colour, 1.5f);
    }
    // k.
    const std::size_t primary = view.cursors.front().selection.head;
    if (primary >= s && primary <= s + n) {
      // The first cursor's place is recorded even when the editor has no focus or the caret is in
      // the dark half of its blink, because the input method area and the popups are placed by it
      // after painting.
      const CaretRect r = layout.caret_rect(primary - s);
      view.caret_on_screen = true;
      view.caret_x = text_x + r.x;
      view.caret_top = y + r.top;
      view.caret_bottom = y + r.bottom;
    }
    // l.
    if (in.focused && in.caret_on) {
      for (const ed::Cursor& c : view.cursors) {
        if (c.selection.head < s || c.selection.head > s + n) continue;
        const CaretRect r = layout.caret_rect(c.selection.head - s);
        dl.AddRectFilled(ImVec2(text_x + r.x, y + r.top), ImVec2(text_x + r.x + 1.5f, y + r.bottom), in.text);
      }
    }
    // m.
    if (in.focused && !view.ime_preedit.empty() && primary >= s && primary <= s + n && in.font) {
      // Text still being composed is not in the buffer. It is laid out on its own, without
      // wrapping, and drawn underlined at the caret over whatever follows; the line's own layout
      // does not shift.
      const CaretRect r = layout.caret_rect(primary - s);
      const LineLayout pre =
          layout_editor_line(view.ime_preedit, nullptr, *in.metrics, std::numeric_limits<float>::infinity());
      const float w = std::max(pre.width, 2.0f);
      const ImVec2 at(text_x + r.x, y + r.top);
      for (const LayoutPiece& piece : pre.pieces)
        dl.AddText(in.font, h, ImVec2(at.x + piece.x, at.y), in.text, piece.utf8.data(),
                   piece.utf8.data() + piece.utf8.size());
      dl.AddLine(ImVec2(at.x, at.y + h - 1.0f), ImVec2(at.x + w, at.y + h - 1.0f), in.text, 1.0f);
    }
    // n-q.
    const ImRect row(row_min, row_max);
    // A row at the edge can reach outside the visible part of the scroll area, so being inside the
    // row is not enough: the pointer must be inside the viewport too.
    if (in.hovered && row.Contains(mouse) && in.viewport.Contains(mouse)) {
      view.pointer_hover = true;
      view.pointer_x = mouse.x;
      view.pointer_y = mouse.y;
      const std::size_t c = std::min(layout.hit_test(mouse.x - text_x, mouse.y - y), n);
      note_hovered_position(view, buffer, l, c, in.now);
      const bool on_fold_marker =
          mouse.x < left + 10.0f && std::any_of(view.fold_ranges.begin(), view.fold_ranges.end(),
                                                [l](const FoldRange& f) { return f.start_line == l; });
      // Tested before the single click because ImGui reports the second press of a double click as
      // a click as well. Dragging is switched off here so that moving the mouse with the button
      // still down does not replace the selection just made.
      if (io.MouseDoubleClicked[0] && !on_fold_marker) {
        request_editor_focus(in.id);
        double_click_at(view, buffer, l, c);
        view.drag_selecting = false;
      } else if (io.MouseClicked[0] && !on_fold_marker) {
        request_editor_focus(in.id);
        click_at(view, buffer, l, c, io.KeyAlt, io.KeyShift);
        if (!io.KeyAlt) view.drag_selecting = true;
      }
    }
    y += row_h;
  }
  // 5.
  trim_line_layouts(view, in.first, in.end);
  // 6.
  if (view.drag_selecting) {
    // The frame of the press itself is left alone, since click_at has just placed the cursor;
    // dragging extends the selection from the next frame on.
    if (!io.MouseDown[0]) {
      view.drag_selecting = false;
    } else if (!io.MouseClicked[0]) {
      // Positions are passed relative to the top-left of the first painted row. With that row at
      // screen y 92 and the viewport's top at 100, the top is passed as 8.
      drag_select_to(view, buffer, in.first, in.end, mouse.x - left, mouse.y - in.origin.y,
                     in.viewport.Min.y - in.origin.y, in.viewport.Max.y - in.origin.y, h, in.gutter, in.wrap);
    }
  }
  return widest;
}

// Draws the strip to the right of the text and turns a press or drag on it into a scroll position.
// The text has already been painted by then, so the new position is left in pending_scroll and
// another frame is requested.
void draw_minimap(EditorView& view, const ed::EditorBuffer& buffer, const EditorViewContext& ctx,
                  const ImRect& text_area, float strip_right, float content_height) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float left = text_area.Max.x;
  const float top = text_area.Min.y;
  const float bottom = text_area.Max.y;
  const float v = bottom - top;
  // 2.
  dl.AddRectFilled(ImVec2(left, top), ImVec2(strip_right, bottom),
                   im_colour(scale_rgb(ctx.extreme_bg, 0.5f)));
  dl.AddLine(ImVec2(left + 0.5f, top), ImVec2(left + 0.5f, bottom),
             im_colour(scale_rgb(ctx.weak_text, 0.3f)));
  // 3.
  const ImU32 bar = im_colour(scale_rgb(ctx.text, 0.45f));
  for (const MinimapBar& b : cached_minimap_plan(view, buffer, left, strip_right, top, v).bars)
    dl.AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), b.color ? span_colour(*b.color) : bar);
  // 4. Handled by hand so that the editor keeps the keyboard.
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::PushID("editor_minimap");
  // This id only keys the drag flag in ImGui's storage and is not made the active id; doing so
  // would take the keyboard from the editor.
  const ImGuiID id = ImGui::GetID("strip");
  ImGui::PopID();
  const ImRect strip(ImVec2(left, top), ImVec2(strip_right, bottom));
  ImGui::KeepAliveID(id);
  const bool hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && strip.Contains(io.MousePos);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  bool dragging = storage->GetBool(id, false);
  // Only the start of a drag needs the pointer over the strip. After that it goes on wherever the
  // pointer moves, until the button is up.
  if (hovered && io.MouseClicked[0]) dragging = true;
  if (!io.MouseDown[0]) dragging = false;
  storage->SetBool(id, dragging);
  if (dragging && v > 0) {
    view.pending_scroll = minimap_scroll_for(io.MousePos.y, top, v, content_height);
    if (ctx.waker) ctx.waker->request_repaint();
  }
  // 5.
  const ThumbRect t =
      minimap_thumb(left, strip_right, top, bottom, view.scroll_offset, view.viewport_height, content_height);
  const bool dark = ctx.dark;
  dl.AddRectFilled(ImVec2(t.x0, t.y0 + 1.0f), ImVec2(t.x1, t.y1 + 1.0f), IM_COL32(0, 0, 0, dark ? 90 : 40),
                   2.0f);
  // The selection colour unmultiplied.
  const Rgba sel = ctx.selection;
  // Brightens one colour channel without wrapping past 255: with 50 and 205, a channel of 100
  // becomes 150 and one of 210 becomes 255. In each call below the two numbers add up to 255, so
  // the cap begins just where the sum would overflow.
  auto lift = [](std::uint8_t c, int add, int cap) {
    return static_cast<std::uint8_t>(c > cap ? 255 : std::min(255, c + add));
  };
  const bool hot = hovered || dragging;
  const ImU32 fill =
      hot ? IM_COL32(lift(sel.r, 50, 205), lift(sel.g, 50, 205), lift(sel.b, 50, 205), dark ? 140 : 160)
          : IM_COL32(lift(sel.r, 55, 200), lift(sel.g, 55, 200), lift(sel.b, 55, 200), dark ? 110 : 130);
  const ImU32 outline =
      hot ? IM_COL32(lift(sel.r, 80, 175), lift(sel.g, 80, 175), lift(sel.b, 80, 175), 255)
          : IM_COL32(lift(sel.r, 70, 185), lift(sel.g, 70, 185), lift(sel.b, 70, 185), dark ? 235 : 245);
  dl.AddRectFilled(ImVec2(t.x0, t.y0), ImVec2(t.x1, t.y1), fill, 2.0f);
  dl.AddRect(ImVec2(t.x0, t.y0), ImVec2(t.x1, t.y1), outline, 2.0f, 0, hot ? 2.0f : 1.5f);
}

}  // namespace

// Fills the content region left in the current window, at least 1 pixel each way. The view and the
// buffer must belong together from frame to frame, because the view's cursors, layouts and colours
// refer to that buffer's text.
void show_editor_view(EditorView& view, ed::EditorBuffer& buffer, const EditorViewContext& ctx) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = ImGui::GetIO();
  const double now = ctx.clock ? ctx.clock->now_seconds() : ImGui::GetTime();
  ImFont* font = ctx.font ? ctx.font : ImGui::GetFont();
  const float h = std::max(font->FontSize, 1.0f);
  const ImGuiGlyphMetrics metrics(font, h);
  attach_visual_rows(view);
  forget_layouts_of_older_glyphs(view);

  // 1-2.
  apply_editor_settings(view, ctx.settings);
  // Catches up with changes made to the buffer between frames, before any key acts on the view.
  invalidate_view_from_edit(view, buffer, now);

  // 3.
  const ImGuiID id = editor_view_id();
  const ImVec2 area_min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImRect area(area_min,
                    ImVec2(area_min.x + std::max(avail.x, 1.0f), area_min.y + std::max(avail.y, 1.0f)));
  // A request for the keys is used once: exchange clears it as it is read. It is handled before
  // focused is computed, so keys that arrive in this same frame already reach the editor.
  if (std::exchange(view.take_keys, false)) request_editor_focus(id);
  view.focused = g.ActiveId == id;
  // The id is kept alive while focused, so nothing else takes it on its
  // own: a press anywhere but the editor (another panel, a window over it)
  // lets go of the keys, or they would keep landing in the file.
  if (view.focused && io.MouseClicked[0] && !press_on_editor(area)) {
    ImGui::ClearActiveID();
    view.focused = false;
  }
  if (view.focused) ImGui::KeepAliveID(id);

  // 4.
  if (view.focused) {
    g.ActiveIdAllowOverlap = true;
    // Marks these keys as used by the active item. Without the masks, ImGui's keyboard navigation
    // would move to another widget on an arrow or Tab while the editor also acted on it.
    g.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    // The page keys too: the toolkit's own paging would scroll the window
    // and leave the caret behind.
    g.ActiveIdUsingKeyInputMask |=
        (ImU64{1} << ImGuiKey_Tab) | (ImU64{1} << ImGuiKey_LeftArrow) | (ImU64{1} << ImGuiKey_RightArrow) |
        (ImU64{1} << ImGuiKey_UpArrow) | (ImU64{1} << ImGuiKey_DownArrow) | (ImU64{1} << ImGuiKey_PageUp) |
        (ImU64{1} << ImGuiKey_PageDown) | (ImU64{1} << ImGuiKey_Home) | (ImU64{1} << ImGuiKey_End);
    if (editor_keeps_escape(view)) {
      g.ActiveIdUsingKeyInputMask |= ImU64{1} << ImGuiKey_Escape;
      g.ActiveIdUsingNavInputMask |= 1 << ImGuiNavInput_Cancel;
    } else {
      // The masks last as long as the id stays active, so Escape has to be handed back explicitly.
      // Otherwise one frame in which the editor wanted it would keep it from the dialogs and
      // windows around it.
      g.ActiveIdUsingKeyInputMask &= ~(ImU64{1} << ImGuiKey_Escape);
      g.ActiveIdUsingNavInputMask &= ~(1 << ImGuiNavInput_Cancel);
    }
    if (ctx.input && !ctx.input->empty()) {
      CallbackClipboard clipboard(ctx.set_clipboard);
      ed::handle_editor_input(view, editor_input_events(*ctx.input), clipboard, buffer);
    }
    invalidate_view_from_edit(view, buffer, now);
  }

  // 5.
  if (ctx.language_step) {
    ctx.language_step(view, buffer, view.focused);
    invalidate_view_from_edit(view, buffer, now);
  } else if (view.pending_accepted_item) {
    // The item is moved out and the slot emptied before it is applied, so a completion is inserted
    // once. This branch runs only without a language step; with one, the item is left in the view
    // for that step.
    const ed::CompletionItem item = std::move(*view.pending_accepted_item);
    view.pending_accepted_item.reset();
    ed::apply_completion(view, buffer, item);
    invalidate_view_from_edit(view, buffer, now);
  }

  // 6-9.
  exchange_highlights(view, buffer, ctx.dark, ctx.waker);

  // 10.
  const bool caret_on = caret_blink_visible(view, now);
  if (const auto blink = caret_blink_repaint(view.focused, ctx.window_focused, buffer.read_only);
      blink && ctx.waker)
    ctx.waker->request_repaint_after(*blink);

  // 11-12.
  const std::size_t lines = ed::line_count(buffer);
  const float gutter = editor_gutter_width(metrics.advance(U'0'), lines);
  const EditorColours colours = editor_colours(ctx.text, ctx.weak_text, ctx.selection, ctx.dark);

  // 13.
  const bool wrap = wraps_lines(view);
  const TextAreaPlan plan = plan_text_area(view, buffer, h, area.Min.x, area.Max.x, area.GetHeight(), gutter);
  const ImRect text_area(area.Min, ImVec2(plan.text_right, area.Max.y));

  // 14.
  const RevealOffsets reveal = reveal_offsets(view, buffer, h, gutter, text_area.GetWidth(), metrics);
  // Has to come before BeginChild, as it applies to the next window begun. A value of -1 leaves
  // that axis where it is, so a vertical reveal does not disturb the horizontal scroll.
  if (reveal.vertical || reveal.horizontal)
    ImGui::SetNextWindowScroll(ImVec2(reveal.horizontal.value_or(-1.0f), reveal.vertical.value_or(-1.0f)));

  // 15.
  view.caret_on_screen = false;
  view.pointer_hover = false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(g.Style.ItemSpacing.x, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // The vertical scroll bar is always present, so the width left for text does not change when the
  // content starts or stops overflowing, and wrapped lines do not reflow because of it.
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NoNavInputs;
  if (!wrap) flags |= ImGuiWindowFlags_HorizontalScrollbar;
  ImGui::SetCursorScreenPos(text_area.Min);
  ImGui::BeginChild("editor_text", text_area.GetSize(), false, flags);
  {
    const float scroll_y = ImGui::GetScrollY();
    const ImVec2 inner_min = ImGui::GetCursorScreenPos();  // content top-left (scrolled)
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    const ImRect viewport = child->InnerRect;
    const float inner_h = viewport.GetHeight();
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    // Covers presses on the empty space below the last line too, where no row is there to take
    // them. The focus is read again on the next line so that this frame is already painted as
    // focused.
    if (hovered && io.MouseClicked[0]) request_editor_focus(id);
    view.focused = view.focused || g.ActiveId == id;

    PaintInputs in;
    in.id = id;
    in.row_height = h;
    in.gutter = gutter;
    in.wrap_width = plan.wrap_width;
    in.focused = view.focused;
    in.caret_on = caret_on;
    in.wrap = wrap;
    in.viewport = viewport;
    in.available_width = std::max(viewport.GetWidth(), 1.0f);
    in.text = im_colour(colours.text);
    in.line_number = im_colour(colours.line_number);
    in.line_number_rgba = colours.line_number;
    in.selection = im_colour(colours.selection);
    in.current_line = im_colour(colours.current_line);
    in.find_match = straight(colours.find_match);
    in.current_find_match = straight(colours.current_find_match);
    in.current_match_outline = straight(colours.current_match_outline);
    in.line_count = lines;
    in.metrics = &metrics;
    in.font = font;
    in.hovered = hovered;
    in.now = now;
    in.waker = ctx.waker.get();

    float content_w = in.available_width;
    float content_h = 0;
    if (wrap) {
      const WrappedRange r = wrapped_row_range(view.line_heights, lines, scroll_y, scroll_y + inner_h, h);
      in.first = r.first;
      in.end = r.end;
      // Wrapped lines differ in height, so the first row's place comes from the heights above it
      // instead of a multiplication.
      in.origin = ImVec2(inner_min.x, inner_min.y + r.space_above);
      paint_editor_lines(view, buffer, in);
      float painted = 0;
      for (std::size_t l = r.first; l < r.end && l < view.line_heights.size(); ++l)
        painted += view.line_heights[l];
      float total = 0;
      for (float v : view.line_heights) total += v;
      content_h = std::max({total, inner_h, 1.0f});
      (void)painted;
    } else {
      const FixedRowRange r = fixed_row_range(scroll_y, scroll_y + inner_h, h, lines);
      in.first = r.first;
      in.end = r.last;
      in.origin = ImVec2(inner_min.x, inner_min.y + static_cast<float>(r.first) * h);
      // Only painted rows are measured, so the horizontal scroll range follows the widest line
      // currently on screen, not the widest in the file.
      content_w = std::max(content_w, paint_editor_lines(view, buffer, in));
      content_h = std::max(static_cast<float>(lines) * h, 0.0f);
    }
    // Where the text is painted, and whether every painted line has its
    // colours yet, for tests that read the screen.
    if (item_probe_on()) {
      probe_rect(view.visible_lines_pending ? "editor text" : "editor text coloured",
                 Rect{viewport.Min.x, viewport.Min.y, viewport.Max.x, viewport.Max.y});
    }
    // Rows go straight to the draw list, which tells ImGui nothing about their size. This
    // invisible item of the full content size is what gives the scroll area its range.
    ImGui::SetCursorScreenPos(inner_min);
    ImGui::Dummy(ImVec2(content_w, content_h));
    view.scroll_offset = ImGui::GetScrollY();
    view.scroll_x = ImGui::GetScrollX();
    view.viewport_height = inner_h;
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);

  // 16-17.
  if (auto wait = send_minimap_range_job(view, buffer, now); wait && ctx.waker)
    ctx.waker->request_repaint_after(*wait);
  if (plan.minimap) draw_minimap(view, buffer, ctx, text_area, area.Max.x, plan.content_height);
  // Puts the cursor back and claims the whole area as one item, so whatever the host lays out next
  // comes below both the text and the minimap.
  ImGui::SetCursorScreenPos(area.Min);
  ImGui::Dummy(area.GetSize());

  // 18.
  if (view.focused && view.caret_on_screen && ctx.set_ime_area)
    ctx.set_ime_area(view.caret_x, view.caret_bottom, 2.0f, std::max(h, 1.0f));

  // 19-21.
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  view.popup_min.reset();
  view.popup_max.reset();
  if (view.focused && view.completion.open && view.caret_on_screen && !view.completion.candidates.empty()) {
    const auto [x, y] = completion_popup_position(
        view.caret_x, view.caret_bottom, h, view.completion.candidates.size(), screen->Pos.x, screen->Pos.y,
        screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y);
    CompletionRowsStyle style{font, ctx.text, ctx.weak_text, ctx.selection, ctx.dark};
    const bool scroll = view.completion.scroll_to_selected;
    view.completion.scroll_to_selected = false;
    if (std::optional<ed::CompletionItem> clicked = show_completion_popup(
            ImVec2(x, y), h, view.completion.candidates, view.completion.selected, scroll, style)) {
      // The text of this frame is already painted, so the clicked item is only stored here and
      // applied in the next frame, which the repaint request brings about. The focus is claimed
      // again because the press landed on the list.
      view.pending_accepted_item = std::move(*clicked);
      request_editor_focus(id);
      if (ctx.waker) ctx.waker->request_repaint();
    }
  }
  if (view.focused) {
    const std::string text = hover_popup_text(view, buffer);
    if (!text.empty()) {
      const ImVec2 at = view.pointer_hover ? ImVec2(view.pointer_x + 8.0f, view.pointer_y + 12.0f)
                                           : ImVec2(view.caret_x + 8.0f, view.caret_bottom + 12.0f);
      show_hover_popup(at, text, ctx.text, area);
    }
  }
  if (view.focused && view.signature_help && view.caret_on_screen) {
    show_signature_popup(ImVec2(view.caret_x, view.caret_bottom - 28.0f), *view.signature_help, font,
                         ctx.text, ctx.strong_text, ctx.weak_text, area);
  }
  // 22.
  if (!view.focused) editor_focus_lost(view);
}

}  // namespace mossvane
