/*
 * Draws the frame that wraps whatever a callback draws, handing its rectangle to the probe and the
 * caller, and the row menu, which leaves its choice in the caller's pending slot.
 */
#include "hub/artifact_list_widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr const char* kOpenBodyLabel = "Open / edit body";
constexpr float kChunkBoxInset = 8;

}  // namespace

Rect artifact_chunk_box(ChunkBoxStroke stroke, const std::function<void()>& content) {
  FrameStyle fs;
  fs.stroke = stroke.colour;
  fs.stroke_width = stroke.width;
  fs.margin_left = fs.margin_right = fs.margin_top = fs.margin_bottom = kChunkBoxInset;
  // A theme gives every widget state one rounding, so the frame rounding
  // is the non-interactive widgets' too.
  fs.radius = ImGui::GetStyle().FrameRounding;
  FramedGroup frame(fs);
  content();
  // The rectangle is read after end(), which closes the group around what content() drew.
  frame.end();
  probe_rect("artifact chunk box", frame.rect());
  return frame.rect();
}

void artifact_row_menu(std::optional<ArtifactRowAction>& pending) {
  const float fitted = fit_menu_width({kOpenBodyLabel});
  apply_menu_style();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Taken after apply_menu_style, so the padding is the menu's: a 100 wide label with a padding of
  // 4 needs 108.
  const float needed = ImGui::CalcTextSize(kOpenBodyLabel).x + style.FramePadding.x * 2;
  if (ImGui::Button(kOpenBodyLabel, ImVec2(std::max(fitted, needed), 0))) {
    pending = ArtifactRowAction{ArtifactRowActionKind::OpenBody, {}};
    ImGui::CloseCurrentPopup();
  }
  probe_last_item(kOpenBodyLabel);
  pop_menu_style();
}

}  // namespace mossvane
