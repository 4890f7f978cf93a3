/*
 * Draws the cards for file edits: a diff with tinted rows, an applied patch with its numbered
 * context, and a rejected patch that changed nothing. Each one caps the rows it lays out and
 * states how many were left out, so a huge result cannot make a huge card. Long row lists scroll
 * in a box at most 180 points high. Spacing and id changes touch global toolkit state, so each
 * must be undone before its function returns.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "tool_cards/edit_card.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/tool_cards.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

inline constexpr Rgba kPatchGreen = rgb(57, 217, 138);
inline constexpr Rgba kPatchRed = rgb(208, 87, 87);

// Lays out the first shown lines at a fixed 18 points each. Short lists are drawn whole; longer
// ones go in a scrolling child where only the rows in view are drawn. shown must not exceed
// lines.size(), as the rows are indexed unchecked.
void patch_line_rows(const std::vector<NumberedLine>& lines, std::size_t shown) {
  const float h = 18;
  const float w = std::max(avail_width(), 1.0f);
  // Places a row by position, not by flow, so any row can be drawn without those before it.
  const auto row_at = [&](std::size_t i, ImVec2 at, float width) {
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(at);
    PinWidth pin(width);
    show_code_line(lines[i].number, lines[i].text, std::nullopt);
    ImGui::PopID();
  };
  if (shown <= kPatchRowsWithoutScroll) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < shown; ++i)
      row_at(i, ImVec2(origin.x, origin.y + static_cast<float>(i) * h), w);
    ImGui::SetCursorScreenPos(origin);
    // Rows set by hand leave the cursor at the last one; this reserves their total height, so 5
    // rows take 90 points.
    ImGui::Dummy(ImVec2(w, static_cast<float>(shown) * h));
    return;
  }
  // Ten rows fill the 180-point limit: 40 rows would need 720 and are cut to 180, with the rest
  // reached by scrolling.
  const float height = std::min(std::max(static_cast<float>(shown) * h, h), 180.0f);
  ImGui::BeginChild("patch_lines", ImVec2(w, height), false);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
  const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
  // The child's origin moves up as it scrolls, so the differences are offsets into the list.
  // Scrolled by 90 points, the top offset is 90, where row 5 begins.
  const RowRange range = visible_row_range(shown, clip_min.y - origin.y, clip_max.y - origin.y, h);
  const float inner = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The full height is claimed before drawing, so the scroll range counts the rows that are
  // skipped too.
  ImGui::Dummy(ImVec2(inner, static_cast<float>(shown) * h));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  for (std::uint64_t i = range.first; i < range.end; ++i)
    row_at(i, ImVec2(origin.x, origin.y + static_cast<float>(i) * h), inner);
  // Back below the reserved area, since the last drawn row may lie anywhere in the list.
  ImGui::SetCursorScreenPos(after);
  ImGui::EndChild();
}

}  // namespace

// Shows the diff's summary with its total line count, then a scrolling box of tinted rows. A diff
// with no lines gets the summary alone, with neither count nor box.
void show_edit_diff_card(std::uint64_t card_id, std::string_view text) {
  const TranscriptTheme& th = tt();
  const EditDiff diff = split_edit_diff(text);
  const std::size_t n = diff.lines.size();
  const std::size_t shown = std::min(n, kDiffRowsShown);
  const float w = std::max(avail_width() - 4, 1.0f);
  FramedGroup frame(
      outlined_frame(scale_color(th.widget_stroke, 0.6f), scale_color(th.extreme_bg, 0.6f), 8, 6, 4, w));
  ImGuiStyle& style = ImGui::GetStyle();
  // Restored at the end of the function, so an early return added in between would leak the tight
  // spacing into later widgets.
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 1;
  TextStyle weak = weak_style(true);
  weak.wrap = Wrap::Truncate;
  if (n > 0) {
    row_with_right_part([&] { label(diff.summary, weak); }, {{std::to_string(n) + " lines", weak}}, 6);
  } else {
    label(diff.summary, weak);
  }
  probe_last_item("diff card:" + std::string(diff.summary) +
                  (n > 0 ? " / " + std::to_string(n) + " lines" : ""));
  if (n > 0) {
    vspace(3);
    FrameStyle inner;
    inner.fill = scale_color(th.extreme_bg, 0.45f);
    inner.margin_left = inner.margin_right = inner.margin_top = inner.margin_bottom = 2;
    inner.radius = 3;
    FramedGroup box(inner);
    // The id is derived from card_id, so two diffs on screen do not share a scroll position. It is
    // balanced by the PopID below.
    push_salt(card_id_with(card_id, "diff"));
    // Gets shown, not n, so lines past the cap cannot be scrolled to; the note below accounts for
    // them. At 18 points a row the box holds ten.
    const RowRange drawn = show_output_line_scroll(
        "diff", 180, shown, 18,
        [&](std::uint64_t i) {
          return OutputRow{diff.lines[i], false};
        },
        DiffVariant{diff_added_tint(th.dark), diff_removed_tint(th.dark)});
    ImGui::PopID();
    probe_last_item("diff rows:" + std::to_string(shown) + " drawn from " + std::to_string(drawn.first));
    if (n > shown) {
      vspace(2);
      const std::string more = "\u2026 +" + std::to_string(n - shown) + " more lines";
      label(more, weak);
      probe_last_item("diff more:" + more);
    }
  }
  style.ItemSpacing.y = old;
}

void show_nothing_changed_card(std::string_view tool, std::string_view text) {
  const TranscriptTheme& th = tt();
  // Kept in a named string because lines holds string_views, which would dangle over a temporary.
  const std::string display = fold_text_for_ui_font(trim_unicode(text));
  const std::vector<std::string_view> lines = recovery_lines(display);
  const float w = std::max(avail_width() - 4, 1.0f);
  FramedGroup frame(outlined_frame(Rgba{104, 44, 44, 128}, th.faint_bg, 8, 6, 5, w));
  ImGuiStyle& style = ImGui::GetStyle();
  const float old = style.ItemSpacing.y;
  style.ItemSpacing.y = 3;
  show_card_header_row(avail_width(), icon(0xE4E2), tool, "nothing changed", kPatchRed);
  probe_last_item("nothing changed card:" + std::string(tool));
  vspace(2);
  const std::size_t shown = std::min(lines.size(), kRecoveryLinesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    TextStyle s = small_style(th.text);
    s.wrap = Wrap::Truncate;
    s.copyable = true;
    label(lines[i], s);
  }
  if (lines.size() > shown) show_more_count(lines.size() - shown, "recovery lines");
  style.ItemSpacing.y = old;
}

void show_patch_card(std::uint64_t card_id, std::string_view tool, std::string_view text) {
  // The choice is made from the text alone, before any parsing, so a rejection never appears under
  // the green header.
  if (patch_card_choice(text) == PatchCardChoice::NothingChanged) {
    show_nothing_changed_card(tool, text);
    return;
  }
  const TranscriptTheme& th = tt();
  const ReadResultParts parts = parse_read_result(text);
  const std::size_t n = parts.numbered.size();
  const std::size_t shown = std::min(n, kPatchLinesShown);
  show_card_box([&] {
    show_card_header_row(avail_width(), icon(0xE3B4), tool, std::to_string(n) + " lines", kPatchGreen);
    probe_last_item("patch card:" + std::string(tool) + " / " + std::to_string(n) + " lines");
    std::string summary;
    // The lines before the numbered part are joined with single spaces into one paragraph, which
    // is then cut to 400.
    for (std::string_view l : parts.preamble) {
      if (!summary.empty()) summary += ' ';
      summary += l;
    }
    if (!summary.empty()) {
      TextStyle s = small_style(th.text);
      s.copyable = true;
      label(ellipsize_end(summary, 400), s);
    }
    vspace(3);
    // A patch may carry no numbered context, as when a file is deleted; the card then keeps its
    // header but has no empty box.
    if (shown > 0) {
      FrameStyle area;
      area.fill = scale_color(th.faint_bg, 0.35f);
      area.margin_left = area.margin_right = 4;
      area.margin_top = area.margin_bottom = 3;
      area.radius = 3;
      FramedGroup box(area);
      push_salt(card_id_with(card_id, "patch"));
      patch_line_rows(parts.numbered, shown);
      ImGui::PopID();
      // Closed here and not at the end of the scope, so that the probe below refers to the
      // finished box.
      box.end();
      probe_last_item("patch rows:" + std::to_string(shown));
    }
    if (n > shown) show_more_count(n - shown, "lines");
    for (std::size_t i = 0; i < parts.trailer.size() && i < kPatchTrailerLines; ++i) {
      vspace(2);
      label(ellipsize_end(parts.trailer[i], 240), small_style(th.weak_text));
    }
  });
}

}  // namespace mossvane
