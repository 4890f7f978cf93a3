/*
 * Draws an agent as a square badge, either its icon or a coloured disc with a glyph, and lists its
 * details as text lines when it is hovered. Both badges reserve their square through badge_square
 * and paint at the corner it returns. Hover is tested on the last submitted ImGui item, so a
 * tooltip call has to follow directly after the item it describes.
 */
#include "widgets/agent_badges.hpp"

#include <imgui.h>

#include <string>

#include "brain/agent_levels.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr ImU32 kBadgeWhite = IM_COL32(255, 255, 255, 255);

ImU32 badge_fill(const Agent& agent) { return im_colour(agent_colour_or_grey(agent.color)); }

// The exact square at the cursor; its top-left corner.
ImVec2 badge_square(float size, std::string_view probe) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  probe_last_item(probe);
  return pos;
}

void badge_image(const CachedTexture& icon, ImVec2 pos, float size, float rounding) {
  ImGui::GetWindowDrawList()->AddImageRounded(icon.id, pos, ImVec2(pos.x + size, pos.y + size), ImVec2(0, 0),
                                              ImVec2(1, 1), kBadgeWhite, rounding,
                                              ImDrawFlags_RoundCornersAll);
}

}  // namespace

void draw_agent_sigil(const Agent& agent, const std::optional<CachedTexture>& icon, float size) {
  const ImVec2 pos = badge_square(size, "agent sigil:" + agent.display_name);
  // An icon can be present and still hold an empty texture id; that case takes the disc path as
  // well.
  if (icon && icon->id) {
    badge_image(*icon, pos, size, 6);
    return;
  }
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  // The disc stays one point inside the square on all sides: a size of 32 gives a radius of 15,
  // with the glyph at 16.
  dl.AddCircleFilled(centre, size * 0.5f - 1, badge_fill(agent));
  paint_text_centred(dl, body_font(), size * 0.5f, centre, kBadgeWhite,
                     sigil_glyph(agent.sigil, agent.agent_class));
}

void draw_agent_marker(const AgentMarker& marker, float size) {
  const Agent& agent = marker.agent;
  const ImVec2 pos = badge_square(size, "agent marker:" + agent.display_name);
  if (marker.icon && marker.icon->id) {
    badge_image(*marker.icon, pos, size, marker_image_rounding(size));
  } else {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    dl.AddCircleFilled(centre, size * 0.45f, badge_fill(agent));
    paint_text_centred(dl, body_font(), marker_glyph_size(size), centre, kBadgeWhite,
                       class_sigil_glyph(agent.agent_class));
  }
  // Draw list calls submit no items, so the last item here is still the square reserved at the
  // top, whichever branch painted it.
  if (ImGui::IsItemHovered()) {
    const std::string hover = agent_marker_hover(agent, marker.level);
    // The text goes through "%s" because a display name may contain percent signs, which would
    // otherwise be read as format directives.
    show_tooltip("%s", hover.c_str());
  }
}

void show_agent_hover_card(const Agent& agent, std::uint32_t level, float strength) {
  const std::vector<std::string> lines = agent_hover_card_lines(agent, level, strength);
  ImGui::BeginGroup();
  // ImGui takes the wrap position in window coordinates, not as a width, so the cursor's x is
  // added to get lines of at most 320 points.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320.0f);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The name line reads strong; the expertise may run long and wraps.
    if (i == 0) ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
    ImGui::TextWrapped("%s", lines[i].c_str());
    // Popped under the same condition as the push, which keeps the style stack balanced for any
    // number of lines, including none.
    if (i == 0) ImGui::PopStyleColor();
    probe_last_item("hover line:" + lines[i]);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  probe_last_item("agent hover card:" + agent.display_name);
}

void agent_hover_card_tooltip(const Agent& agent, const AgentFigures& figures) {
  if (!ImGui::IsItemHovered()) return;
  // end_tooltip is reached only when begin_tooltip succeeded; the early return keeps the two
  // paired.
  if (!begin_tooltip()) return;
  show_agent_hover_card(agent, figures.level, figures.strength);
  end_tooltip();
}

void draw_agent_marker(const Agent& agent, float size) {
  // The temporary marker refers to the caller's agent without copying it, and lives until the call
  // it is passed to returns.
  draw_agent_marker(
      AgentMarker{.agent = agent, .icon = std::nullopt, .level = run_level_progress(agent.runs).level}, size);
}

}  // namespace mossvane
