/*
 * Draws the queue afresh each frame from a list it does not change, and reports back through the
 * pointers in ReviewQueueBody and through `picked`. show_review_queue draws the title and header,
 * takes the notice, asks review_rows_shown how many entries to list, and lets a clipper pass
 * ranges of them to show_review_rows, which writes the clicked index. The two depend on one fixed
 * row height: the clipper uses it to skip rows, and each row claims exactly that much. What must
 * last between frames, such as the open and show-all flags, belongs to the caller.
 */
#include "review_queue/review_queue_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "hub/shared_widgets.hpp"
#include "review_queue/oversight_rules.hpp"
#include "review_queue/oversight_widgets.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kQueueCommandCenterGlyph = 0xE0F2;
constexpr char32_t kQueueOpenGlyph = 0xE06C;
constexpr char32_t kQueueClearGlyph = 0xE184;

void queue_weak_wrapped(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

// The empty state, centred: the green icon at 28 points, "Inbox clear",
// and what the queue would hold.
void queue_empty_state(float width) {
  review_queue_empty_body(width, [width] {
    ImFont* font = ImGui::GetFont();
    const std::string icon = glyph_text(kQueueClearGlyph);
    const float icon_w = font->CalcTextSizeA(28.0f, FLT_MAX, 0.0f, icon.c_str()).x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting the icon does not advance the layout, so the Dummy below claims its 28 points and a
    // gap of 8. In a width of 300 an icon 28 wide starts 136 points in.
    ImGui::GetWindowDrawList()->AddText(font, 28.0f, ImVec2(at.x + (width - icon_w) * 0.5f, at.y),
                                        im_colour(kOversightGreen), icon.c_str());
    ImGui::Dummy(ImVec2(width, 28.0f + 8.0f));
    auto centred = [width](const char* text, Rgba colour) {
      // Text wider than the area is treated as exactly that wide, which makes the shift zero and
      // starts it at the left edge. Text 100 wide in a width of 300 is moved 100 points.
      const float w = std::min(ImGui::CalcTextSize(text).x, width);
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - w) * 0.5f, 0.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
      ImGui::TextUnformatted(text);
      ImGui::PopStyleColor();
      if (item_probe_on()) probe_last_item(text);
    };
    centred("Inbox clear", widget_colours().strong_text);
    centred("No asks, stuck campaigns, merges, or review findings right now.", widget_colours().weak_text);
  });
}

}  // namespace

void show_review_rows(std::size_t first, std::size_t last, const std::vector<AttentionItem>& items,
                      float width, std::optional<std::size_t>& picked) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& colours = widget_colours();
  // Clamping here means a range that reaches past the list is cut short, and one that starts past
  // its end draws nothing.
  last = std::min(last, items.size());
  for (std::size_t i = first; i < last; ++i) {
    const AttentionItem& item = items[i];
    const Rgba accent = attention_kind_accent(item.kind);
    // The button below has the same name in each row, so the index is what tells the rows apart.
    // The ID follows the position in the list, not the entry.
    ImGui::PushID(static_cast<int>(i));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kReviewRowHeight);
    // Hover is tested by rectangle because the highlight has to be painted before the row's
    // content, while the button that could report it is submitted after. IsWindowHovered rules out
    // a mouse that is over another window lying on top.
    const bool hovered = ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered();
    if (hovered) dl.AddRectFilled(min, max, im_colour(scale_color(colours.selection_fill, 0.18f)), 4.0f);

    // A wrapped title or source can need more than kReviewRowHeight; the clip keeps the excess
    // from showing in the next row.
    ImGui::PushClipRect(min, max, true);
    ImGui::SetCursorScreenPos(min);
    oversight_frame(
        OversightFrame{scale_color(accent, 0.55f), Rgba{}, 6, 6, colours.window_rounding}, width, [&] {
          const ImVec2 dot = ImGui::GetCursorScreenPos();
          const float line = ImGui::GetTextLineHeight();
          ImGui::Dummy(ImVec2(10, line));
          dl.AddCircleFilled(ImVec2(dot.x + 5, dot.y + line * 0.5f), 3.5f, im_colour(accent));
          ImGui::SameLine();
          const std::string_view word = attention_kind_word(item.kind);
          ImGui::PushStyleColor(ImGuiCol_Text, im_colour(accent));
          ImGui::TextUnformatted(word.data(), word.data() + word.size());
          const std::string open = glyph_text(kQueueOpenGlyph) + " Open";
          const float open_w = ImGui::CalcTextSize(open.c_str()).x;
          ImGui::SameLine(std::max(ImGui::GetCursorPosX(),
                                   ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - open_w));
          ImGui::TextUnformatted(open.c_str());
          ImGui::PopStyleColor();
          ImGui::TextWrapped("%s", item.title.c_str());
          queue_weak_wrapped(item.source);
          const std::string ids = review_ids_line(item);
          if (!ids.empty()) {
            queue_weak_wrapped(ids);
            if (item_probe_on()) probe_last_item("Ids " + ids);
          }
        });
    ImGui::PopClipRect();

    // The content has moved the cursor by its own height. Starting again from the corner lays the
    // button over the whole row and makes the row take up exactly kReviewRowHeight, as the clipper
    // expects.
    ImGui::SetCursorScreenPos(min);
    // ImGui rejects a button of zero width, hence the floor of 1. The index stored is the one into
    // `items`, not into the visible range.
    if (ImGui::InvisibleButton("##review_row", ImVec2(std::max(width, 1.0f), kReviewRowHeight))) picked = i;
    if (item_probe_on())
      probe_last_item(fmt::format("Review row {}: {}", attention_kind_word(item.kind), item.title));
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("Jump to related chat / mission / Source Control");
    }
    ImGui::PopID();
  }
}

void show_review_queue(const ReviewQueueBody& body, const std::vector<AttentionItem>& items,
                       std::optional<std::size_t>& picked) {
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PushID("review_queue_body");
  ImGui::Dummy(ImVec2(width, 0));
  const ModalTitleResponse title = draw_modal_title_bar_str("Review Queue", body.open);
  // Written on each frame with a drag pointer, and zero when there is no drag, so the caller does
  // not apply an old delta again.
  if (body.drag)
    *body.drag = title.dragging ? std::array<float, 2>{title.drag_delta.x, title.drag_delta.y}
                                : std::array<float, 2>{0, 0};
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);

  const std::string pending = fmt::format("{} pending", items.size());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(pending.c_str());
  if (item_probe_on()) probe_last_item(pending);
  const std::string handover = glyph_text(kQueueCommandCenterGlyph) + " Command Center";
  const float button_w = ImGui::CalcTextSize(handover.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  // The last item left the cursor at the start of the next line, so start + available - button is
  // the right-aligned position: 8 + 544 - 150 = 402. The max keeps the button from going left of
  // the line's start when space is short.
  ImGui::SameLine(
      std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - button_w));
  // A click sets both flags together, and a null pointer simply skips its half of the hand-over.
  if (ImGui::SmallButton(handover.c_str())) {
    if (body.command_center_open) *body.command_center_open = true;
    if (body.open) *body.open = false;
  }
  if (item_probe_on()) probe_last_item("Open Agent Command Center");
  if (ImGui::IsItemHovered()) show_tooltip("Open Agent Command Center");

  // The first test is for the pointer, the second for a notice being there. The text is moved to a
  // local and the optional reset, since moving alone would leave it engaged; the next frame then
  // draws no notice unless the caller sets one again.
  if (body.notice && *body.notice) {
    const std::string notice = std::move(**body.notice);
    body.notice->reset();
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kOversightAmber));
    ImGui::TextWrapped("%s", notice.c_str());
    ImGui::PopStyleColor();
    if (item_probe_on()) probe_last_item("Notice " + notice);
  }
  queue_weak_wrapped(
      "Items that need human attention. Click a row to jump to the related chat, mission, or Source "
      "Control.");
  ImGui::Separator();

  const float max_height = review_scroll_height(body.window_height);
  // A null show_all counts as false, so the cap stays in force.
  const bool show_all = body.show_all && *body.show_all;
  const ReviewRowsShown shown = review_rows_shown(items.size(), show_all);
  if (!items.empty()) {
    // ImGui adds the item spacing after each row's button, so the clipper's pitch must include it
    // or rows would drift from their places. Rows of 86 with a spacing of 4 have a pitch of 90,
    // and three of them need a list 270 high if max_height allows it.
    const float pitch = kReviewRowHeight + ImGui::GetStyle().ItemSpacing.y;
    const float height = std::min(max_height, pitch * static_cast<float>(shown.shown));
    ImGui::BeginChild("##review_rows", ImVec2(width, height), false);
    const float inner = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown.shown), pitch);
    while (clipper.Step()) {
      show_review_rows(static_cast<std::size_t>(clipper.DisplayStart),
                       static_cast<std::size_t>(clipper.DisplayEnd), items, inner, picked);
    }
    clipper.End();
    ImGui::EndChild();
    if (shown.hidden > 0) {
      const std::string more = fmt::format("Show {} more", shown.hidden);
      // The button stands left of the && so that it is drawn even when show_all is null. The count
      // for this frame is already fixed, so the longer list appears on the next one.
      if (ImGui::SmallButton(more.c_str()) && body.show_all) *body.show_all = true;
      if (item_probe_on()) probe_last_item(more);
      if (ImGui::IsItemHovered()) show_tooltip("Show every review-queue item");
    }
  } else {
    // The empty state takes the full scroll height, where a short list shrinks to its rows.
    ImGui::BeginChild("##review_rows", ImVec2(width, max_height), false);
    queue_empty_state(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    ImGui::EndChild();
  }
  ImGui::PopTextWrapPos();
  ImGui::PopID();
}

}  // namespace mossvane
