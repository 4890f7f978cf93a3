/*
 * Draws the two rows of controls the HUD shows while an agent drives the desktop. Every icon here
 * goes through one button helper, which lays out an invisible ImGui item and then paints over it
 * through the window's draw list. The header row flips the expanded flag itself but only reports a
 * Stop click, and the steering row likewise only reports a submit, so the caller carries out both
 * actions.
 */
#include "computer_control_hud/hud_header.hpp"

#include <imgui.h>

#include <algorithm>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr float kHudIconSize = 13;
constexpr float kHudButtonSide = 22;
constexpr const char* kStopGlyph = "\xEE\x91\xAC";      // U+E46C
constexpr const char* kCollapseGlyph = "\xEE\x84\xBC";  // U+E13C
constexpr const char* kExpandGlyph = "\xEE\x84\xB6";    // U+E136
constexpr const char* kSteerGlyph = "\xEE\x8E\x98";     // U+E398

ImFont* hud_font() { return widget_fonts().text ? widget_fonts().text : ImGui::GetFont(); }

// Text of `size` whose left edge is `x`, vertically centred on `mid_y`.
void paint_text_at(ImDrawList& dl, float size, float x, float mid_y, Rgba colour, std::string_view text) {
  const ImVec2 extent = text_extent(hud_font(), size, text);
  dl.AddText(hud_font(), size, ImVec2(x, mid_y - extent.y * 0.5f), im_colour(colour), text.data(),
             text.data() + text.size());
}

}  // namespace

// The side is the larger of 22 and the glyph's extent plus 6, taken per axis: a glyph 13 wide
// gives 19 and so 22, one 20 wide gives 26.
bool hud_icon_button(std::string_view glyph, std::string_view hover, std::optional<Rgba> colour) {
  const ImVec2 extent = text_extent(hud_font(), kHudIconSize, glyph);
  const ImVec2 size(std::max(kHudButtonSide, extent.x + 6), std::max(kHudButtonSide, extent.y + 6));
  // The hover text is the only part of the id that varies, so two buttons in one window need
  // different hover texts or ImGui treats them as one item.
  const std::string id = "##hud_icon" + std::string(hover);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
  probe_last_item(hover);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = widget_colours();
  // The highlight goes into the draw list before the glyph, because later entries cover earlier
  // ones.
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl.AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), im_colour(c.selection_fill), 4);
    // A string_view need not end in a null character, which the %s format relies on.
    const std::string tip(hover);
    show_tooltip("%s", tip.c_str());
  }
  paint_text_centred(dl, hud_font(), kHudIconSize, ImVec2(pos.x + size.x * 0.5f, pos.y + size.y * 0.5f),
                     im_colour(colour.value_or(c.text)), glyph);
  return clicked;
}

bool draw_hud_header(HudState& hud, const std::string& label, Rgba glow, const HudAgentView& agent) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 14);
  const bool stop = hud_icon_button(kStopGlyph, "Stop the agent and release the desktop", rgb(192, 58, 58));
  ImGui::SameLine();
  const bool expanded = hud.expanded;
  if (hud_icon_button(expanded ? kCollapseGlyph : kExpandGlyph,
                      expanded ? "Collapse to a slim strip" : "Show the last actions and steer")) {
    hud.expanded = !hud.expanded;
  }
  ImGui::SameLine();

  // The rest of the row: dot, portrait, "Controlling", the agent and action.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // ImGui asserts on an invisible button of zero size, so a row with no room left still gets one
  // point.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::InvisibleButton("##hud_row", ImVec2(width, kHudButtonSide));
  probe_last_item("HUD label");
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const float left = at.x;
  const float right = at.x + width;
  const float mid = at.y + kHudButtonSide * 0.5f;
  const ChromeColours& c = widget_colours();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddCircleFilled(ImVec2(left + 6, mid), 3.5f, im_colour(glow));
  if (agent.portrait && agent.portrait->id) {
    dl.AddCircleFilled(ImVec2(left + 25, mid), 9, im_colour(c.card));
    // Cropped to cover the 16-point square.
    const float w = static_cast<float>(std::max(agent.portrait->width, 1));
    const float h = static_cast<float>(std::max(agent.portrait->height, 1));
    const float side = std::min(w, h);
    // Centred crop: a 200 by 100 image has side 100, so uv0 is (0.25, 0) and uv1 is (0.75, 1).
    // Rounding of 8 then turns the 16-point square into a circle.
    const ImVec2 uv0((w - side) * 0.5f / w, (h - side) * 0.5f / h);
    const ImVec2 uv1(1 - uv0.x, 1 - uv0.y);
    dl.AddImageRounded(agent.portrait->id, ImVec2(left + 17, mid - 8), ImVec2(left + 33, mid + 8), uv0, uv1,
                       IM_COL32(255, 255, 255, 255), 8, ImDrawFlags_RoundCornersAll);
    probe_rect("HUD portrait", Rect{left + 17, mid - 8, left + 33, mid + 8});
  }
  paint_text_at(dl, 12, left + 38, mid, c.weak_text, "Controlling");
  const std::string second = hud_agent_text(agent.short_name, label);
  // The text starts at 110 and stops 4 short of the right edge, so a row 200 wide leaves 86.
  // Nothing clips the text here, so it is painted only when the fit check accepts it.
  const float space = right - 4 - (left + 110);
  if (hud_agent_text_fits(space, text_extent(hud_font(), 11, second).x)) {
    paint_text_at(dl, 11, left + 110, mid, c.text, second);
    probe_rect(second, Rect{left + 110, mid - 6, right - 4, mid + 6});
  }
  return stop;
}

bool draw_hud_steer_box(HudState& hud) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 44, 40.0f));
  // A string's buffer holds its capacity plus the terminator. When typing needs more, ImGui calls
  // the resize callback, which gets the string itself as user data.
  ImGui::InputTextWithHint("##hud_steer", "Steer...", hud.steer_text.data(), hud.steer_text.capacity() + 1,
                           ImGuiInputTextFlags_CallbackResize, resize_string, &hud.steer_text);
  probe_last_item("Steer...");
  // Escape or a click elsewhere also deactivates the field, so the key check tells a submit apart.
  // This must run before the button below becomes ImGui's last item.
  const bool entered =
      ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  ImGui::SameLine();
  const bool clicked = hud_icon_button(kSteerGlyph, "Steer at the next step");
  return entered || clicked;
}

}  // namespace mossvane
