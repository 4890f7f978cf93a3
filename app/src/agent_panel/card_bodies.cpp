/*
 * Draws small card bodies in ImGui's immediate mode: each call lays out its items at the current
 * cursor with the shared widget colours and fonts. The navigator button hands its hover and click
 * back to the caller in the same frame, while the three card bodies only draw. Each body wraps its
 * rows in one ImGui group, so it counts as a single item for the caller's layout, and pops what it
 * pushed before returning. Much of what is drawn is named through probe_last_item, which is how
 * the tests find it.
 */
#include "agent_panel/card_bodies.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "widgets/card_text.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kExitGreen = rgb(57, 217, 138);
constexpr Rgba kExitRed = rgb(208, 87, 87);

float body_width(float max_width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // A max_width of zero or less means no limit: with 500 available, 400 gives 400 and 0 gives 500.
  // The floor of 1 matters because ImGui does not read a zero or negative item width as a plain
  // size.
  return std::max(1.0f, max_width > 0 ? std::min(avail, max_width) : avail);
}

}  // namespace

NavButtonResponse prompt_nav_button(Rgba colour, std::string_view icon, bool enabled, std::string_view hover) {
  NavButtonResponse out;
  // The hover text doubles as the ImGui id, so buttons in one id scope need different texts, and a
  // text that changes between press and release loses the click.
  const std::string id = fmt::format("##nav{}", hover);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  out.clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(28, 26)) && enabled;
  if (!enabled) ImGui::EndDisabled();
  // Without AllowWhenDisabled ImGui reports a disabled item as not hovered, and the tooltip below
  // would never show for it.
  out.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  probe_last_item(fmt::format("nav:{}{}", hover, enabled ? "" : " (disabled)"));
  float fill = 0.06f, outline = 0.28f, glyph = 0.98f;
  if (enabled && out.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    fill = 0.16f;
    outline = 0.6f;
  } else if (!enabled) {
    fill *= 0.35f;
    outline *= 0.35f;
    glyph *= 0.35f;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + 28, p.y + 26);
  dl->AddRectFilled(p, q, im_colour(scale_color(colour, fill)), 6.0f);
  dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(q.x - 0.5f, q.y - 0.5f), im_colour(scale_color(colour, outline)),
              6.0f, 0, 1.0f);
  paint_text_centred(*dl, widget_fonts().text, 14.0f, ImVec2(p.x + 14, p.y + 13),
                     im_colour(scale_color(colour, glyph)), std::string(icon));
  // A string_view need not end in a null byte, so its length is passed as the precision.
  if (out.hovered) show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  return out;
}

std::string background_task_exit_line(const FinishedTask& task) {
  return fmt::format("exit {} \xC2\xB7 {}s", task.exit_code, task.seconds);
}

bool background_task_succeeded(const FinishedTask& task) { return task.exit_code == "0"; }

void show_background_task_results(float max_width, const std::vector<FinishedTask>& tasks, float output_width) {
  ImGui::BeginGroup();
  const float width = body_width(max_width);
  ImGui::PushItemWidth(width);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextUnformatted("Background task");
  ImGui::PopStyleColor();
  for (const FinishedTask& task : tasks) {
    ImGui::Dummy(ImVec2(0, 6));
    // ImGui takes the wrap position in window coordinates, so the width is added to the cursor's
    // x. It is popped before the exit line and so covers the command block alone.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, output_width));
    show_output_block("$ " + task.command, widget_colours().text, false);
    ImGui::PopTextWrapPos();
    const std::string line = background_task_exit_line(task);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(background_task_succeeded(task) ? kExitGreen : kExitRed));
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    probe_last_item(line + (background_task_succeeded(task) ? " [green]" : " [red]"));
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

void show_delegate_work_rows(const std::vector<DelegateWorkItem>& items, Rgba active, Rgba idle) {
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width(0));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Skipped for the first row, so the gap lies only between items.
    if (i > 0) ImGui::Dummy(ImVec2(0, 8));
    const DelegateWorkItem& item = items[i];
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(item.active ? active : scale_color(idle, 0.9f)));
    ImGui::TextWrapped("%s", item.title.c_str());
    ImGui::PopStyleColor();
    probe_last_item("delegate:" + item.title);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    ImGui::TextWrapped("%s", item.detail.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

void show_consult_report_body(std::string_view report, MarkdownState& markdown) {
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width(0));
  if (!is_blank_text(report)) {
    // The id comes from a fixed string hashed with the current id stack, so a caller showing
    // several reports must push an id of its own around each.
    show_markdown_body(markdown, report, ImGui::GetID("consult_report_md_body"), nullptr);
  } else {
    ImGui::TextUnformatted("No report body.");
    probe_last_item("No report body.");
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

}  // namespace mossvane
