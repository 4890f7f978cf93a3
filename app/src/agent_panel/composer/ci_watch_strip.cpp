/*
 * Draws a one-line strip from both ends with Dear ImGui, and the content of the popup its button
 * leads to. The spinner and labels flow from the left, then the summary label's top and height
 * serve to centre the optional label and the button, which are placed by screen position back from
 * the right edge. Those jumps move the layout cursor, so it is set again below the row at the end.
 * The popup is a plain top-down list whose checkbox writes to the caller's flag.
 */
#include "agent_panel/composer/ci_watch_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr float kCiSpacing = 6;

void ci_label(std::string_view text, const TextStyle& style) {
  TextStyle s = style;
  s.wrap = Wrap::None;
  (void)label(text, s);
  probe_last_item(text);
}

}  // namespace

WidgetResponse draw_ci_watch_row(std::string_view watch_summary, Rgba orange, bool auto_fix, Rgba green) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kCiSpacing, ImGui::GetStyle().ItemSpacing.y));
  const float row_left = ImGui::GetCursorScreenPos().x;
  const float row_right = row_left + std::max(avail_width(), 1.0f);
  ImGui::BeginGroup();
  show_spinner(orange);
  ImGui::SameLine();
  TextStyle ci = strong_style(true);
  ci.colour = orange;
  ci_label("CI", ci);
  ImGui::SameLine();
  ci_label(watch_summary, small_style(scale_color(orange, 0.85f)));
  probe_last_item("CI watch row");
  // The group is still open here, so the last item is the summary label and not the whole group.
  // The floor of 13 keeps the centring below sensible when that label comes out lower.
  const float row_top = ImGui::GetItemRectMin().y;
  const float row_h = std::max(ImGui::GetItemRectSize().y, 13.0f);
  ImGui::EndGroup();
  const ImVec2 after = ImGui::GetCursorScreenPos();

  // The right-to-left end: the monitor button, "auto-fix on" to its left.
  const std::string glyph = glyph_text(0xE13C);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float button_w = ImGui::CalcTextSize(glyph.c_str()).x + 2 * style.FramePadding.x;
  const float line_h = ImGui::GetTextLineHeight();
  const float button_x = row_right - button_w;
  const float y = row_top + (row_h - line_h) * 0.5f;
  if (auto_fix) {
    const std::string on = "auto-fix on";
    // CalcTextSize measures in the current font size while the label is drawn at small_size(), so
    // the width is scaled: 66 wide at size 15 becomes 44 at size 10. The guard avoids a division
    // by zero.
    const float on_w =
        ImGui::CalcTextSize(on.c_str()).x * small_size() / std::max(ImGui::GetFontSize(), 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(button_x - kCiSpacing - on_w, y));
    ci_label(on, small_style(green));
  }
  ImGui::SetCursorScreenPos(ImVec2(button_x, y));
  WidgetResponse r;
  r.clicked = ImGui::SmallButton((glyph + "##ci_monitor").c_str());
  r.hovered = ImGui::IsItemHovered();
  r.active = ImGui::IsItemActive();
  r.rect = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  probe_last_item("CI monitoring button");
  if (r.hovered) {
    show_tooltip("%s", "CI monitoring");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  ImGui::PopStyleVar();
  // The cursor goes on under the row; the button stays the last item.
  ImGui::SetCursorScreenPos(ImVec2(after.x, std::max(after.y, r.rect.y1 + style.ItemSpacing.y)));
  return r;
}

void draw_ci_watch_popup(std::size_t count, const std::vector<CiWatchEntry>& entries, Rgba orange,
                         bool& auto_fix) {
  // With no height of its own, this item only holds the popup at least 248 wide.
  ImGui::Dummy(ImVec2(248, 0));
  ci_label("CI monitoring", strong_style(true));
  ImGui::Separator();
  ci_label(ci_watch_count_line(count), small_style(orange));
  TextStyle line = mono_style(tt().weak_text);
  for (const CiWatchEntry& e : entries) ci_label(ci_watch_entry_line(e), line);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  ImGui::Checkbox("Auto-fix CI & address comments", &auto_fix);
  probe_last_item("Auto-fix CI & address comments");
  if (ImGui::IsItemHovered())
    show_tooltip("%s",
                      "When a watched CI run fails, the agent diagnoses it, pushes a fix, re-watches, and "
                      "addresses open PR review comments \xE2\x80\x94 instead of just reporting the failure. "
                      "Merging stays manual.");
  ci_label("Merging stays manual \xE2\x80\x94 auto-merge is not available yet.", weak_style(true));
}

}  // namespace mossvane
