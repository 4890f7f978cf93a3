#include "agent_panel/composer_toolbar.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "widgets/activity_paint.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/popup_frame.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/tooltip.hpp"

namespace mossvane {

void paint_hover_ring(const Rect& rect, Rgba colour, ImGuiID ring_id) {
  if (chrome_suppression()) return;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID start_key = ImHashStr("start", 0, ring_id);
  const ImGuiID frame_key = ImHashStr("frame", 0, ring_id);
  const int frame = ImGui::GetFrameCount();
  // A hover that did not go on from the last frame begins anew.
  if (storage->GetInt(frame_key, -2) != frame - 1)
    storage->SetFloat(start_key, static_cast<float>(ImGui::GetTime()));
  storage->SetInt(frame_key, frame);
  const float t = std::clamp(
      (static_cast<float>(ImGui::GetTime()) - storage->GetFloat(start_key)) / kHoverRingSeconds, 0.0f, 1.0f);
  if (t < 1) request_repaint_after(16);
  const std::optional<HoverRing> ring = hover_ring_at(t);
  if (!ring) return;
  ImGui::GetWindowDrawList()->AddRect(
      ImVec2(rect.x0 - ring->grow, rect.y0 - ring->grow), ImVec2(rect.x1 + ring->grow, rect.y1 + ring->grow),
      im_colour(scale_color(colour, ring->strength)), kHoverRingRounding, 0, ring->width);
}

bool toolbar_button(const ToolbarButton& b) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 text = ImGui::CalcTextSize(b.label.data(), b.label.data() + b.label.size());
  const ImVec2 size(std::max(b.min_size.x, text.x + 2 * padding.x), std::max(b.min_size.y, text.y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, b.rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padding.x, 0));
  const ImU32 fill = im_colour(b.fill);
  ImGui::PushStyleColor(ImGuiCol_Button, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(b.stroke));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(b.text));
  // "###": the id alone names the button, so a label that changes while it
  // is pressed (a chip whose text is cut to the room left) keeps the click.
  const std::string label = std::string(b.label) + "###" + std::string(b.id);
  const bool clicked = ImGui::Button(label.c_str(), size);
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  return clicked;
}

void toggle_popup_below(const char* popup_id, bool clicked, float gap) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID was_open = ImHashStr("was-open", 0, ImGui::GetID(popup_id));
  if (ImGui::IsItemActivated()) storage->SetBool(was_open, ImGui::IsPopupOpen(popup_id));
  if (clicked && !storage->GetBool(was_open, false)) ImGui::OpenPopup(popup_id);
  if (!ImGui::IsPopupOpen(popup_id)) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // Under an item in the lower half of the window (the composer's toolbar
  // sits on its bottom edge) it opens above the item instead. Its size of
  // the last frame keeps it inside the window's edges.
  char name[32];
  ImFormatString(name, IM_ARRAYSIZE(name), "##Popup_%08x", ImGui::GetID(popup_id));
  const ImGuiWindow* popup = ImGui::FindWindowByName(name);
  const ImVec2 size = popup != nullptr ? popup->Size : ImVec2(0, 0);
  const bool above = max.y > ImGui::GetIO().DisplaySize.y * 0.5f;
  const ImVec2 at = popup_inside_window(ImVec2(min.x, above ? min.y - gap - size.y : max.y + gap), size);
  // Above the item its bottom edge is anchored, so a popup whose height is
  // not known yet (the frame it opens in) or has just changed still ends on
  // the item.
  if (above && at.y + size.y >= min.y - gap - 0.5f) {
    ImGui::SetNextWindowPos(ImVec2(at.x, min.y - gap), ImGuiCond_Always, ImVec2(0, 1));
  } else {
    ImGui::SetNextWindowPos(at);
  }
}

bool attach_button(const ToolbarColours& c) {
  const bool clicked = toolbar_button({.label = "",
                                       .id = "composer_attach",
                                       .min_size = ImVec2(kAttachButtonSize, kAttachButtonSize),
                                       .rounding = kAttachButtonSize / 2,
                                       .fill = c.attach_fill,
                                       .stroke = c.attach_stroke,
                                       .text = c.accent});
  probe_last_item("Attach");
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 plus = im_colour(c.accent);
  dl->AddLine(ImVec2(centre.x - kAttachPlusArm, centre.y), ImVec2(centre.x + kAttachPlusArm, centre.y), plus,
              kAttachPlusStroke);
  dl->AddLine(ImVec2(centre.x, centre.y - kAttachPlusArm), ImVec2(centre.x, centre.y + kAttachPlusArm), plus,
              kAttachPlusStroke);
  if (ImGui::IsItemHovered()) {
    show_tooltip("Attach, paste, remember, review changes, rewind, or plan");
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    paint_hover_ring(rect_of(min, max), c.accent, ImHashStr("add-hover", 0, ImGui::GetItemID()));
  }
  return clicked;
}

void context_gauge(float fraction, Rgba track, Rgba fill, std::string_view hover) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kGaugeWidth, kGaugeHeight));
  probe_last_item("context gauge");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(at, ImVec2(at.x + kGaugeWidth, at.y + kGaugeHeight), im_colour(track), kGaugeRounding);
  const float filled = kGaugeWidth * std::clamp(fraction, 0.0f, 1.0f);
  if (filled > 0)
    dl->AddRectFilled(at, ImVec2(at.x + filled, at.y + kGaugeHeight), im_colour(fill), kGaugeRounding);
  if (ImGui::IsItemHovered() && !hover.empty())
    show_tooltip("%.*s", static_cast<int>(hover.size()), hover.data());
}

}  // namespace mossvane
