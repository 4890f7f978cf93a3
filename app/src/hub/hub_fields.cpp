/*
 * Wraps ImGui's text inputs, small buttons and labels for the hub's tabs. The text inputs edit a
 * `std::string` in place and grow it through a resize callback, and each helper restores the
 * styles it pushes.
 */
#include "hub/hub_fields.hpp"

#include <imgui.h>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

bool hub_text_field(const char* id, const char* hint, std::string& text, float width) {
  ImGui::SetNextItemWidth(width);
  // A string has room for its capacity and a terminator, so a capacity of 15 is passed as 16.
  // Longer text goes through `resize_string`, which gets the string as user data.
  const bool changed = ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                                ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  probe_last_item(hint);
  return changed;
}

bool hub_text_box(const char* id, std::string& text, float width, float height) {
  const bool changed = ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, ImVec2(width, height),
                                                 ImGuiInputTextFlags_CallbackResize, resize_string, &text);
  probe_last_item(id);
  return changed;
}

// The label is also the ImGui ID, so equal labels in one scope need a "##" suffix.
bool hub_toggle_chip(const std::string& label, bool on, Rgba accent) {
  ImGui::PushStyleColor(ImGuiCol_Button,
                        on ? im_colour(scale_color(accent, 0.45f)) : im_colour(rgb(40, 42, 48)));
  const bool clicked = ImGui::SmallButton(label.c_str());
  ImGui::PopStyleColor();
  return clicked;
}

void hub_weak_label(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  // Position 0 wraps at the window's right edge, whatever wrap the caller had pushed.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace mossvane
