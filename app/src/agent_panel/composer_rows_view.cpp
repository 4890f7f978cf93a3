#include "agent_panel/composer_rows_view.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

#include "agent_panel/chat_missions.hpp"
#include "agent_panel/composer/ci_watch_strip.hpp"
#include "agent_panel/composer/mission_resume_strip.hpp"
#include "agent_panel/composer/project_start_strip.hpp"
#include "agent_panel/composer_rows.hpp"
#include "agent_panel/composer_strips.hpp"
#include "agent_panel/slash_commands.hpp"
#include "base/path_identity.hpp"
#include "project_init/project_init.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/shown_since.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr Rgba kCiAmber = rgb(255, 180, 84);
constexpr Rgba kCiGreen = rgb(57, 217, 138);

FrameStyle offer_frame(Rgba accent, float fill, float stroke) {
  FrameStyle style;
  style.fill = scale_color(accent, fill);
  style.stroke = scale_color(accent, stroke);
  style.stroke_width = 1;
  style.margin_left = style.margin_right = 8;
  style.margin_top = style.margin_bottom = 5;
  style.radius = 9;
  return style;
}

void mission_resume_row(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  const AgentPanel::ComposerOffers::Resume* offer = resume_offer(panel, root);
  if (!offer) return;
  // Copied: the buttons may change what the offer points into.
  const AgentPanel::ComposerOffers::Resume mission = *offer;
  const TranscriptTheme& theme = tt();
  bool resume = false;
  bool show_on_board = false;
  {
    FramedGroup frame(offer_frame(theme.accent, 0.14f, 0.45f));
    ImGui::PushID("mission_resume_card");
    draw_mission_resume_row(mission.name, theme.accent, theme.accent_text, resume, show_on_board);
    ImGui::PopID();
    frame.end();
    probe_rect("mission resume card", frame.rect());
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (resume) {
    resume_mission_in_chat(panel, gui, root, mission.id);
  } else if (show_on_board) {
    panel.board_request = board_request::FocusMission{mission.id};
  }
}

float project_start_row(AgentPanel& panel, const PanelGui& gui, const fs::path& root, bool still) {
  if (!project_start_offered(panel, root)) return 0;
  const ProjectStartCopy copy = project_start_copy(panel.composer_offers.looks_new);
  const TranscriptTheme& theme = tt();
  const bool idle = !panel.session.running;
  // One pulse for the card and its button; it plays when the card appears
  // and then rests, so an unanswered card does not keep the window drawing.
  const bool moves = animation_moves(shown_since(ImGui::GetID("project_start_pulse")), ImGui::GetTime());
  const std::optional<StartPulse> pulse = project_start_pulse(still, idle && moves, ImGui::GetTime());
  const StartPulse look = pulse.value_or(StartPulse{});
  if (pulse && gui.waker) gui.waker->request_repaint_after(kProjectInitPulseRepaintMs);
  bool pressed = false;
  float height = 0;
  {
    FramedGroup frame(offer_frame(theme.accent, look.fill, look.stroke));
    ImGui::PushID("project_start_card");
    ProjectStartRow row;
    row.accent = theme.accent;
    row.title = copy.title;
    row.subtitle = copy.subtitle;
    row.button_label = copy.short_label;
    row.tooltip = copy.hover;
    row.pulse = pulse;
    row.stroke_factor = look.stroke;
    row.button_text_colour = theme.accent_text;
    row.enabled = idle;
    draw_project_start_row(row, pressed);
    ImGui::PopID();
    frame.end();
    probe_rect("project start card", frame.rect());
    height = frame.rect().height();
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (pressed) initialize_project(panel, gui, root);
  return height;
}

// The strip of running CI watches: its frame pulses in orange; the
// monitor button opens the list of runs with the auto-fix switch.
void ci_watch_row(AgentPanel& panel, bool still) {
  const std::vector<CiWatchEntry> runs = watched_ci_runs(list_background_jobs(), panel.session.session_root);
  const std::optional<std::string> text = ci_watch_row_text(runs);
  if (!text) return;
  const float factor = ci_strip_stroke_factor(still ? 0.0 : ImGui::GetTime());
  FrameStyle style;
  style.fill = scale_color(kCiAmber, 0.10f);
  style.stroke = scale_color(kCiAmber, factor);
  style.stroke_width = 1.4f;
  style.margin_left = style.margin_right = 8;
  style.margin_top = style.margin_bottom = 3;
  style.radius = 4;
  ImGui::PushID("ci_watch_strip");
  constexpr const char* kPopup = "ci_watch_popup";
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID was_open = ImGui::GetID("ci_watch_popup_was_open");
  Rect button;
  bool clicked = false;
  {
    FramedGroup frame(style);
    const WidgetResponse r = draw_ci_watch_row(*text, kCiAmber, panel.ci_auto_fix, kCiGreen);
    // A click on the button while the popup is open closes it (the press
    // outside the popup already did; the release must not open it again).
    if (ImGui::IsItemActivated()) storage->SetBool(was_open, ImGui::IsPopupOpen(kPopup));
    clicked = r.clicked;
    button = r.rect;
  }
  if (clicked && !storage->GetBool(was_open, false)) ImGui::OpenPopup(kPopup);
  // Above the button with the right edges aligned; below it when the strip
  // stands in the window's upper half, where above would leave the screen.
  if (ImGui::IsPopupOpen(kPopup)) {
    if (button.y0 > ImGui::GetIO().DisplaySize.y * 0.5f) {
      ImGui::SetNextWindowPos(ImVec2(button.x1, button.y0 - 6), ImGuiCond_Always, ImVec2(1, 1));
    } else {
      ImGui::SetNextWindowPos(ImVec2(button.x1, button.y1 + 6), ImGuiCond_Always, ImVec2(1, 0));
    }
  }
  if (ImGui::BeginPopup(kPopup)) {
    bool auto_fix = panel.ci_auto_fix;
    draw_ci_watch_popup(runs.size(), runs, kCiAmber, auto_fix);
    panel.ci_auto_fix = auto_fix;
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void activity_line(const AgentPanel& panel, const PanelGui& gui) {
  const LiveSession& s = panel.session;
  if (!s.running) return;
  const double started = s.run_started_at > 0 ? s.run_started_at : s.launched_at;
  const std::string text = activity_line_text(s.transcript, gui.now() - started);
  ImGui::TextDisabled("%s", text.c_str());
  probe_last_item("activity line");
  probe_last_item(text);
  // The line counts the run's seconds; a run that waits on the operator's
  // answer does nothing meanwhile, and its line waits with it rather than
  // keep the window drawing.
  if (gui.waker && !s.pending_ask) gui.waker->request_repaint_after(500);
}

}  // namespace

float draw_composer_offer_rows(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                               bool still, bool start_card) {
  if (!root) return 0;
  // Read while they could show: an empty chat, or a workspace whose set-up
  // state is not known yet.
  const auto& cached = panel.initialized_cache;
  if (panel.session.transcript.empty() || !cached.first || !same_path(*cached.first, *root))
    refresh_composer_offers(panel, gui, *root);
  mission_resume_row(panel, gui, *root);
  return start_card ? project_start_row(panel, gui, *root, still) : 0.0f;
}

void draw_composer_status_rows(AgentPanel& panel, const PanelGui& gui, bool still) {
  ci_watch_row(panel, still);
  activity_line(panel, gui);
}

void draw_admission_hint(const AgentPanel& panel) {
  const std::optional<std::string> hint = admission_hint_text(panel);
  if (!hint) return;
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kCiAmber));
  ImGui::TextWrapped("%s", hint->c_str());
  ImGui::PopStyleColor();
  probe_last_item("admission hint");
}

}  // namespace mossvane
