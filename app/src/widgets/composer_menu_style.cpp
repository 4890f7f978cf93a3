/*
 * Pushes three ImGui button colours on construction and pops them on destruction, so the object
 * must die within the frame, after later colour pushes are popped.
 */
#include "widgets/composer_menu_style.hpp"

#include <imgui.h>

#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"

namespace mossvane {

ComposerMenuStyle::ComposerMenuStyle(Rgba selection) : selection_(selection) {
  ImGui::PushStyleColor(ImGuiCol_Button, 0);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_colour(scale_color(selection, 0.40f)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_colour(scale_color(selection, 0.70f)));
}

ComposerMenuStyle::~ComposerMenuStyle() { ImGui::PopStyleColor(3); }

void ComposerMenuStyle::outline(const Rect& entry) const {
  ImGui::GetWindowDrawList()->AddRect(ImVec2(entry.x0, entry.y0), ImVec2(entry.x1, entry.y1),
                                      im_colour(scale_color(selection_, 0.95f)), 5.0f, 0, 1.0f);
}

// Built directly in the caller's variable, so no copy is needed; a discarded result pops the
// colours at once.
ComposerMenuStyle style_composer_menu() { return ComposerMenuStyle(tt().selection_bg); }

}  // namespace mossvane
