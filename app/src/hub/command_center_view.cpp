/*
 * Draws the live sessions as clickable cards under category headings, then the traffic section and
 * the run errors. The rows are rebuilt from the panel and quests on each frame, and a click is
 * remembered during the loop and applied after it, because applying it changes the panel. The
 * traffic section keeps its progress and last measured height in ImGui's window storage, so the
 * panel holds no animation state. The painters passed in are optional: without a card painter a
 * plain text card is drawn, and without a details painter the section has no body.
 */
#include "hub/command_center_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// A route (the icon font's path): the section's toggle already draws its
// own arrow, and a caret beside it read as a second one.
constexpr char32_t kTrafficGlyph = 0xE39C;

void coloured_label(std::string_view text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void group_heading(RowCategory category, std::size_t count) {
  const Rgba colour = row_category_colour(category);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  // The dummy item gives the dot its room, since draw-list shapes take none. Its height is at
  // least 10 and the dot sits at half of it, level with the heading text.
  ImGui::Dummy(ImVec2(10, std::max(10.0f, line)));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 5, at.y + std::max(10.0f, line) * 0.5f), 3.5f,
                                              im_colour(colour));
  ImGui::SameLine();
  const std::string text = std::string(row_category_heading(category)) + " (" + std::to_string(count) + ")";
  coloured_label(text, colour);
  probe_rect(text, rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

// The plain card: title, subtitle and the run's details, then the activity.
void plain_card(const SessionRow& row, Rgba colour) {
  coloured_label(row.title, colour);
  ImGui::SameLine();
  coloured_label(row.subtitle, widget_colours().weak_text);
  std::string details;
  if (row.level) details += "Lv " + std::to_string(*row.level);
  // Pointers let the loop visit the optionals without copying them. Level 3 with an elapsed time
  // of "2m" and no model gives "Lv 3  2m".
  for (const std::optional<std::string>* part : {&row.elapsed, &row.model}) {
    if (!*part) continue;
    if (!details.empty()) details += "  ";
    details += **part;
  }
  if (!details.empty()) {
    ImGui::SameLine();
    coloured_label(details, widget_colours().weak_text);
  }
  ImGui::TextUnformatted(row.activity.c_str());
}

}  // namespace

float traffic_details_shown(float shown, bool open, float dt) {
  constexpr float kSeconds = 0.1f;
  // The step is linear: 0.016 seconds moves the share by 0.16, so an opening body goes from 0.90
  // to 1.0, not 1.06. A negative `dt` counts as zero.
  const float step = std::max(dt, 0.0f) / kSeconds;
  return open ? std::min(1.0f, shown + step) : std::max(0.0f, shown - step);
}

void show_command_center_sessions(float width, AgentPanel& panel, const std::vector<Quest>* quests,
                                  const AgentTraffic& traffic, Rgba amber, Rgba red,
                                  const CommandCenterCardPainter& card, const TrafficDetailsView& details) {
  // A negative wrap position turns wrapping off for the body, until the matching pop at the end.
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::Dummy(ImVec2(width, 0));
  const std::vector<SessionRow> rows = build_command_center_rows(panel, quests, ImGui::GetTime());
  coloured_label("Agents right now", widget_colours().strong_text);

  std::optional<RowTarget> clicked;
  for (RowCategory category : kRowCategories) {
    const std::size_t count = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const SessionRow& r) { return r.category == category; }));
    if (count == 0) continue;
    ImGui::Dummy(ImVec2(0, 4));
    group_heading(category, count);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SessionRow& row = rows[i];
      if (row.category != category) continue;
      // The index in the whole row list is the ID, so "##card" stays unique across categories too.
      ImGui::PushID(static_cast<int>(i));
      ImGui::BeginGroup();
      if (card) {
        card(row, row_category_colour(category));
      } else {
        plain_card(row, row_category_colour(category));
      }
      ImGui::EndGroup();
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max(min.x + width, ImGui::GetItemRectMax().y);
      // The card is drawn first to learn its height, then the cursor goes back and an invisible
      // button of the full width covers it. ImGui does not accept a button of zero size, hence the
      // minimum of 1.
      ImGui::SetCursorScreenPos(min);
      ImGui::InvisibleButton("##card", ImVec2(std::max(width, 1.0f), std::max(max.y - min.y, 1.0f)));
      probe_last_item("Card " + row.title);
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddRectFilled(
            min, max, im_colour(scale_color(widget_colours().selection_fill, 0.12f)), 7.0f);
      }
      if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) clicked = row.target;
      ImGui::PopID();
    }
  }
  if (clicked) apply_command_center_click(panel, *clicked);

  ImGui::Separator();
  const std::string header = glyph_text(kTrafficGlyph) + " Traffic details";
  // Only the part from "###" on makes the ID, so the open state does not depend on the visible
  // heading.
  const bool details_open = ImGui::CollapsingHeader((header + "###agent_traffic_details").c_str());
  probe_last_item("Traffic details");
  // The body opens and closes by growing and shrinking its height over a
  // tenth of a second, clipped, and keeps its full height for the next time.
  ImGuiStorage& store = *ImGui::GetStateStorage();
  const ImGuiID open_id = ImGui::GetID("##traffic_details_shown");
  const ImGuiID height_id = ImGui::GetID("##traffic_details_height");
  // The stored share defaults to the section's present state, so a first frame shows it fully open
  // or closed without moving.
  const float shown =
      traffic_details_shown(store.GetFloat(open_id, details_open ? 1.0f : 0.0f), details_open,
                            ImGui::GetIO().DeltaTime);
  store.SetFloat(open_id, shown);
  if (shown > 0.0f && details) {
    if (shown >= 1.0f) {
      const float top = ImGui::GetCursorPosY();
      details(panel, traffic, amber);
      store.SetFloat(height_id, ImGui::GetCursorPosY() - top);
    } else {
      // A body 200 high at a share of 0.25 gets a clip 50 high. With no height measured yet the
      // clip starts at 1.
      const float full = store.GetFloat(height_id, 0.0f);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::BeginChild("##traffic_details_clip", ImVec2(std::max(width, 1.0f), std::max(full * shown, 1.0f)), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
      details(panel, traffic, amber);
      // The child has no padding, so its cursor after the body is the body's full height, even
      // though most of it may be clipped.
      store.SetFloat(height_id, ImGui::GetCursorPosY());
      ImGui::EndChild();
      ImGui::PopStyleVar();
      probe_last_item("Traffic details moving");
      // Asks for the next step of the movement; once the share reaches 0 or 1 this branch no
      // longer runs.
      request_repaint_after(16);
    }
  }

  const bool any_error = panel.session.last_error ||
                         std::any_of(panel.background_sessions.begin(), panel.background_sessions.end(),
                                     [](const LiveSession& s) { return s.last_error.has_value(); });
  if (any_error) {
    ImGui::Separator();
    coloured_label("Run errors / block reasons", red);
    probe_rect("Run errors / block reasons", rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (panel.session.last_error) ImGui::TextUnformatted(panel.session.last_error->c_str());
    for (const LiveSession& s : panel.background_sessions) {
      if (s.last_error) ImGui::TextUnformatted(s.last_error->c_str());
    }
  }
  ImGui::PopTextWrapPos();
}

}  // namespace mossvane
