/*
 * Hosts the desktop-control HUD as a floating ImGui window and paints its body. Each frame a plan
 * made from the HUD state, the control session and the viewport decides whether the window shows,
 * where and how large, and those wishes are handed to ImGui before the window begins. The body
 * then paints its own backdrop, runs the header and, if expanded, adds the recent lines and the
 * steering box. The header and steering box are callbacks held in the HUD state, with a plain
 * header standing in when none is set.
 */
#include "computer_control_hud/hud_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr Rgba kWhite = rgb(255, 255, 255);

// An accent with zero alpha counts as not set, and the selection stroke takes its place.
Rgba emphasis_colour() {
  const ChromeColours& c = widget_colours();
  return c.accent.a != 0 ? c.accent : c.selection_stroke;
}

Rgba line_colour(HudLineKind kind) {
  switch (kind) {
    case HudLineKind::Agent:
      return emphasis_colour();
    case HudLineKind::Operator:
      return widget_colours().signals.info;
    case HudLineKind::Tool:
    case HudLineKind::Other:
      return widget_colours().weak_text;
  }
  return widget_colours().weak_text;
}

// The header until the roster panel's lands: the label and a toggle for
// the details.
void plain_header(HudState& hud, const std::string& label, Rgba glow) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  dl.AddCircleFilled(ImVec2(at.x + 6, at.y + line * 0.5f), 4.0f, im_colour(glow));
  // Drawing the dot through the draw list does not move the layout cursor, so this empty item
  // reserves its room.
  ImGui::Dummy(ImVec2(14, line));
  ImGui::SameLine();
  ImGui::TextUnformatted((std::string(kHudTitle) + " the " + label).c_str());
  probe_last_item("HUD label");
  // The cursor is already back at the start of a line here, so the maximum only keeps the arrow
  // from landing left of that in a very narrow window.
  ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - 24.0f, ImGui::GetCursorPosX()));
  if (ImGui::ArrowButton("##hud_details", hud.expanded ? ImGuiDir_Down : ImGuiDir_Left)) {
    hud.expanded = !hud.expanded;
  }
  probe_last_item("HUD details");
}

}  // namespace

const char* hud_line_tag(HudLineKind kind) {
  switch (kind) {
    case HudLineKind::Agent:
      return "AI";
    case HudLineKind::Operator:
      return "YOU";
    case HudLineKind::Tool:
      return "OS";
    case HudLineKind::Other:
      return "..";
  }
  return "..";
}

void show_hud_lines(const std::vector<HudLine>& lines) {
  // In ImGui a negative wrap position means no wrapping. The pop at the end restores the caller's
  // setting, so both branches must reach it.
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));
  if (lines.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    ImGui::TextUnformatted("Waiting for the first desktop action");
    ImGui::PopStyleColor();
    probe_last_item("Waiting for the first desktop action");
  } else {
    for (const HudLine& line : lines) {
      tagged_line(hud_line_tag(line.kind), line_colour(line.kind), line.text);
      probe_last_item(line.text);
    }
  }
  ImGui::PopTextWrapPos();
}

void show_desktop_control_hud(HudState& hud, const std::vector<TranscriptItem>& transcript,
                              bool reduced_effects) {
  const std::string label = hud_label(control_session());
  const float strength = hud_glow_strength(reduced_effects, ImGui::GetTime());
  const ChromeColours& c = widget_colours();
  // Zero alpha again means the theme leaves the stroke unset. The result pulses towards white and
  // tints both the header's dot and the border.
  const Rgba highlight = c.selection_stroke.a != 0 ? c.selection_stroke : c.selection_fill;
  const Rgba glow = lerp_color(highlight, kWhite, strength);
  const Rgba fill = lerp_color(c.panel_fill, c.card, 0.35f);
  const Rgba stroke = lerp_color(c.separator, glow, 0.35f);

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetWindowPos();
  const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
  // The host window has no background of its own, so this fill has to be the first thing drawn or
  // it would cover the content.
  dl.AddRectFilled(min, max, im_colour(fill), 6.0f);
  dl.AddRect(min, max, im_colour(stroke), 6.0f, 0, 1.5f);
  ImGui::Dummy(ImVec2(0, 6));

  if (hud.header) {
    hud.header(label, glow);
  } else {
    plain_header(hud, label, glow);
  }
  // Read after the header has run, so a toggle clicked there takes effect in this same frame,
  // though the window's size was planned before it.
  if (!hud.expanded) return;

  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Separator();
  const std::vector<HudLine> lines = collect_hud_lines(transcript);
  ImGui::Dummy(ImVec2(0, 8));
  const float width = std::max(ImGui::GetWindowWidth() - 12.0f, 1.0f);
  // The list scrolls inside its own child, at most 104 points high, so a long history does not
  // push the steering box down.
  ImGui::BeginChild("##hud_lines", ImVec2(width, std::min(104.0f, ImGui::GetContentRegionAvail().y)), false);
  show_hud_lines(lines);
  ImGui::EndChild();
  if (hud.steer_box) hud.steer_box();
  ImGui::Dummy(ImVec2(0, 4));
}

void draw_control_hud(HudState& hud, const HudFrame& frame) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Runs even when nothing will be shown, because this call also ends desktop control once no run
  // is active.
  const HudWindowPlan plan = hud_host_frame(hud, control_session(), frame.any_run_active,
                                            HudSize{vp->Size.x, vp->Size.y}, frame.waker);
  if (!plan.show) return;
  if (plan.position) {
    // The plan's position is an offset from the viewport's corner, with width used as x and height
    // as y.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + plan.position->width, vp->Pos.y + plan.position->height));
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(plan.min_size.width, plan.min_size.height),
                                      ImVec2(FLT_MAX, FLT_MAX));
  if (plan.size) {
    ImGui::SetNextWindowSize(ImVec2(plan.size->width, plan.size->height));
    // Embedded in the main window, the expanded HUD grows down from where
    // the slim strip was placed; lift it so its steering field stays on
    // screen.
    const ImGuiWindow* window = ImGui::FindWindowByName(kHudViewportId);
    const float bottom = vp->Pos.y + vp->Size.y;
    // With a viewport from 0 to 800, a strip at 744 growing to 200 would end at 944, past 784, so
    // it moves up to 584. The top is held at least 16 below the viewport's edge. The lookup gives
    // null until the window has been begun once.
    if (!plan.position && window && window->Pos.y + plan.size->height > bottom - 16) {
      const float y = std::max(bottom - plan.size->height - 16, vp->Pos.y + 16);
      ImGui::SetNextWindowPos(ImVec2(window->Pos.x, y));
    }
  }
  ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;
  if (!plan.take_focus) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::SetNextWindowBgAlpha(0.0f);
  if (ImGui::Begin(kHudViewportId, nullptr, flags)) {
    // Kept above the panels it floats over.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    show_desktop_control_hud(hud, frame.transcript, frame.reduced_effects);
  }
  // ImGui needs End after every Begin, even one that returned false.
  ImGui::End();
}

}  // namespace mossvane
