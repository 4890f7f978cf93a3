#include "widgets/tooltip.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdarg>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// Hover texts wider than this read as a wall; narrower windows wrap them
// sooner.
constexpr float kWidestTooltip = 420.0f;
// Room kept between a hover text and the window's edges.
constexpr float kEdgeRoom = 16.0f;

// The toolkit's hover text window of this frame, when one was begun: its
// next begin would add to it.
bool tooltip_begun_this_frame() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  char name[16];
  ImFormatString(name, IM_ARRAYSIZE(name), "##Tooltip_%02d", g.TooltipOverrideCount);
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w != nullptr && w->Active;
}

}  // namespace

float tooltip_wrap_width() {
  const float window = ImGui::GetIO().DisplaySize.x;
  const float padding = ImGui::GetStyle().WindowPadding.x;
  return std::max(std::min(kWidestTooltip, window - 2 * (kEdgeRoom + padding)), 80.0f);
}

bool begin_tooltip() {
  if (tooltip_begun_this_frame()) return false;
  continue_tooltip();
  return true;
}

void continue_tooltip() {
  const ChromeColours& c = widget_colours();
  ImGui::PushStyleColor(ImGuiCol_PopupBg, im_colour(c.window_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, im_colour(c.popup_outline));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.text));
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(tooltip_wrap_width());
}

void end_tooltip() {
  ImGui::PopTextWrapPos();
  if (item_probe_on()) {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    probe_rect("hover text", Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y});
  }
  ImGui::EndTooltip();
  ImGui::PopStyleColor(3);
}

void show_tooltip(const char* fmt, ...) {
  ImGuiTextBuffer text;
  va_list args;
  va_start(args, fmt);
  text.appendfv(fmt, args);
  va_end(args);
  if (!begin_tooltip()) return;
  ImGui::TextUnformatted(text.begin(), text.end());
  end_tooltip();
}

}  // namespace mossvane
