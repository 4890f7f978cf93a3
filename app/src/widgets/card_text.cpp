/*
 * Lays out the text bodies of cards: line lists, rows with a right-hand part, notes and shortened
 * long text. A line list reserves its full height, asks the row callback only for the rows in
 * range and places them by index; the scrolling form wraps that list in a child window and derives
 * the viewport from the clip rectangle. Text drawn here goes through label, whose style decides on
 * wrapping, truncation and copying. The list and the two-part row move the cursor by hand and put
 * it back, so whatever follows lands below them.
 */
#include "widgets/card_text.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

void row_with_right_part(const std::function<void()>& left,
                         const std::vector<std::pair<std::string, TextStyle>>& right, float gap) {
  const float w = std::max(avail_width(), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The right texts are measured first because the left part gets what remains. With a width of
  // 300, a gap of 8 and texts of 40 and 30, they take 86 and leave 214; the texts then start at
  // 260 and 222.
  std::vector<float> widths;
  widths.reserve(right.size());
  float right_w = 0;
  for (const auto& [text, style] : right) {
    widths.push_back(
        text_extent(style.font ? style.font : body_font(), style.size > 0 ? style.size : body_size(), text)
            .x);
    right_w += widths.back() + gap;
  }
  ImGui::BeginGroup();
  {
    PinWidth pin(std::max(w - right_w, 1.0f));
    left();
  }
  ImGui::EndGroup();
  float bottom = ImGui::GetItemRectMax().y;
  float x = origin.x + w;
  for (std::size_t i = 0; i < right.size(); ++i) {
    const auto& [text, style] = right[i];
    x -= widths[i];
    ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
    TextStyle s = style;
    // The text was measured on one line, so wrapping is turned off to keep it in the width set
    // aside for it.
    s.wrap = Wrap::None;
    label(text, s);
    bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    x -= gap;
  }
  ImGui::SetCursorScreenPos(origin);
  // One item covers both parts, as high as the taller of them, so the next row clears whichever
  // reaches further down.
  ImGui::Dummy(ImVec2(w, std::max(bottom - origin.y, 1.0f)));
}

// The views point into the given text, so its buffer must outlive the result. "a\r\nb\n" gives "a"
// and "b", and empty text gives no lines.
std::vector<std::string_view> result_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    // Only a carriage return directly before a line feed is dropped; one at the end of an
    // unterminated last line stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // After an unterminated last line this is one past the size, which ends the loop.
    start = nl + 1;
  }
  return lines;
}

// ---- output line lists ------------------------------------------------------------

void show_output_line(std::string_view text, Rgba colour) {
  TextStyle s = mono_style(colour);
  s.wrap = Wrap::Truncate;
  s.copyable = true;
  label(text, s);
}

RowRange show_output_line_list(Viewport viewport, std::uint64_t n, float h,
                               const std::function<OutputRow(std::uint64_t)>& row,
                               const OutputVariant& variant) {
  const float w = std::max(avail_width(), 1.0f);
  const RowRange range = visible_row_range(n, viewport.top, viewport.bottom, h);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // An empty list still takes the height of one row.
  const float total = std::max(static_cast<float>(n) * h, h);
  // The full height is reserved before any row is drawn, so the scroll range accounts for the rows
  // that are skipped.
  ImGui::Dummy(ImVec2(w, total));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const TranscriptTheme& th = tt();
  for (std::uint64_t i = range.first; i < range.end; ++i) {
    // The row holds a view, so the text behind it must stay valid until this pass of the loop has
    // drawn it.
    const OutputRow r = row(i);
    const float y = origin.y + static_cast<float>(i) * h;
    const Rect rect{origin.x, y, origin.x + w, y + h};
    // This stays in effect for diff lines that are neither added nor removed; the other variants
    // replace it.
    Rgba colour = th.weak_text;
    if (const auto* diff = std::get_if<DiffVariant>(&variant)) {
      const OutputDiffKind kind = diff_line_kind(r.text);
      if (kind == OutputDiffKind::Added) {
        dl->AddRectFilled(im_min(rect), im_max(rect), im_colour(diff->added_tint));
        colour = kDiffAddedText;
      } else if (kind == OutputDiffKind::Removed) {
        dl->AddRectFilled(im_min(rect), im_max(rect), im_colour(diff->removed_tint));
        colour = kDiffRemovedText;
      }
    } else if (const auto* plain = std::get_if<PlainVariant>(&variant)) {
      colour = plain->colour;
    } else if (const auto* shell = std::get_if<ShellVariant>(&variant)) {
      colour = shell_line_colour(r.text, r.from_stderr, shell->colour_stderr, shell->error, shell->normal);
    } else if (const auto* gate = std::get_if<GateVariant>(&variant)) {
      colour = gate_line_colour(r.text, gate->green, gate->amber, gate->red, gate->normal);
    }
    // Centres the line in its row: a height of 20 with a 14-point font shifts it down by 3. A font
    // taller than the row starts at the top edge and is clipped below.
    ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0 + std::max((h - mono_font()->FontSize) * 0.5f, 0.0f)));
    ImGui::PushClipRect(im_min(rect), im_max(rect), true);
    // Lines may repeat the same text, so the row index keeps their ids apart.
    ImGui::PushID(static_cast<int>(i));
    {
      PinWidth pin(w);
      show_output_line(r.text, colour);
      probe_last_item(r.text);
    }
    ImGui::PopID();
    ImGui::PopClipRect();
  }
  // Drawing the rows moved the cursor; this returns it to just below the reserved area.
  ImGui::SetCursorScreenPos(after);
  return range;
}

RowRange show_output_line_scroll(const char* id, float max_height, std::uint64_t n, float h,
                                 const std::function<OutputRow(std::uint64_t)>& row,
                                 const OutputVariant& variant) {
  const float w = std::max(avail_width(), 1.0f);
  // Short lists shrink to their content and longer ones stop at max_height and scroll. Ten rows of
  // 18 with a vertical padding of 8 need 196, so a limit of 120 applies.
  const float content = std::max(static_cast<float>(n) * h, h) + 2 * ImGui::GetStyle().WindowPadding.y;
  RowRange range;
  ImGui::BeginChild(id, ImVec2(w, std::min(content, max_height)), false);
  {
    const float top = ImGui::GetCursorScreenPos().y;
    // The list's top moves up as the child scrolls, so subtracting it from the clip edges gives
    // list coordinates. With a clip top of 100 and a list top of 10, the viewport starts at 90.
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    range = show_output_line_list({clip_min.y - top, clip_max.y - top}, n, h, row, variant);
  }
  ImGui::EndChild();
  return range;
}

// ---- card text widgets ----------------------------------------------------------------

void show_more_count(std::uint64_t count, std::string_view noun) {
  if (count == 0) return;
  vspace(2);
  label(icon(0xE1FE) + "  +" + std::to_string(count) + " more " + std::string(noun), weak_style(true));
}

void show_icon_note(char32_t glyph, std::string_view text, Rgba colour) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  TextStyle is = small_style(colour);
  is.wrap = Wrap::None;
  const Rect r = label(icon(glyph), is);
  ImGui::SetCursorScreenPos(ImVec2(r.x1 + 6, origin.y));
  // The group anchors the note at its own left edge, 6 points after the icon, and makes it a
  // single item.
  ImGui::BeginGroup();
  label(insert_wrap_points(text, 48), small_style(tt().text));
  ImGui::EndGroup();
}

void show_output_block(std::string_view text, Rgba colour, bool strong) {
  // Long unbroken runs get wrap points to break at; Copy gives the text as it came.
  TextStyle s = strong ? strong_style(true) : small_style(colour);
  s.copyable = true;
  s.copy_text = text;
  label(insert_wrap_points(text, 48), s);
}

void show_long_text_card(std::string_view text) {
  const TranscriptTheme& th = tt();
  const float w = std::max(avail_width() - 4, 1.0f);
  FramedGroup frame(
      outlined_frame(scale_color(th.widget_stroke, 0.55f), scale_color(th.extreme_bg, 0.55f), 8, 6, 4, w));
  ImGuiStyle& style = ImGui::GetStyle();
  // The spacing is changed in the shared style and put back by hand at the end, so an early return
  // added in between would leak it into later widgets.
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 2;
  const std::vector<std::string_view> lines = result_lines(text);
  // At most 40 lines are drawn; 45 lines show 40 and then "+5 more lines".
  const std::size_t shown = std::min<std::size_t>(lines.size(), 40);
  for (std::size_t i = 0; i < shown; ++i) {
    ImGui::PushID(static_cast<int>(i));
    TextStyle s = small_style();
    s.copyable = true;
    const std::string line = ellipsize_end(lines[i], 500);
    // Copy yields the shortened line without the inserted wrap points. The string is declared
    // inside the loop body so that it is still alive when label runs.
    s.copy_text = line;
    label(insert_wrap_points(line, 48), s);
    ImGui::PopID();
  }
  if (lines.size() > 40)
    label("\u2026 +" + std::to_string(lines.size() - 40) + " more lines", weak_style(true));
  style.ItemSpacing.y = old;
}

}  // namespace mossvane
