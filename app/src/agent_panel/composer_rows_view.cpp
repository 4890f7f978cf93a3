#include "agent_panel/composer_rows_view.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

#include "agent_panel/chat_missions.hpp"
#include "agent_panel/composer_rows.hpp"
#include "agent_panel/slash_commands.hpp"
#include "base/path_identity.hpp"
#include "project_init/project_init.hpp"
#include "project_init/project_init_card.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"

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

void labelled(const std::string& text, Rgba colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void mission_resume_row(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  const AgentPanel::ComposerOffers::Resume* offer = resume_offer(panel, root);
  if (!offer) return;
  // Copied: the buttons may change what the offer points into.
  const AgentPanel::ComposerOffers::Resume mission = *offer;
  const TranscriptTheme& theme = tt();
  bool resume = false;
  bool highlight = false;
  {
    FramedGroup frame(offer_frame(theme.accent, 0.14f, 0.45f));
    ImGui::PushID("mission_resume_card");
    labelled("Resume mission: " + mission.name, theme.strong_text);
    if (mission.next_action && !mission.next_action->empty())
      labelled("Next: " + *mission.next_action, theme.weak_text);
    resume = ImGui::SmallButton("\xEE\x8F\x90 Resume");  // U+E3D0
    probe_last_item("Resume mission");
    ImGui::SameLine();
    highlight = ImGui::SmallButton("Highlight this mission on the board");
    probe_last_item("Highlight this mission on the board");
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (resume) resume_mission_in_chat(panel, gui, root, mission.id);
  if (highlight) panel.board_request = board_request::FocusMission{mission.id};
}

void project_start_row(AgentPanel& panel, const PanelGui& gui, const fs::path& root, bool still) {
  if (!project_start_offered(panel, root)) return;
  const bool looks_new = panel.composer_offers.looks_new;
  const ProjectStartCopy copy = project_start_copy(looks_new);
  const TranscriptTheme& theme = tt();
  const bool calm = panel.session.running || still;
  float fill = 0.14f;
  float stroke = 0.45f;
  if (!calm) {
    const double u = std::sin(1.4 * ImGui::GetTime()) * 0.5 + 0.5;
    fill = static_cast<float>(0.12 + 0.16 * u);
    stroke = static_cast<float>(0.35 + 0.5 * u);
    if (gui.waker) gui.waker->request_repaint_after(kProjectInitPulseRepaintMs);
  }
  bool pressed = false;
  {
    FramedGroup frame(offer_frame(theme.accent, fill, stroke));
    ImGui::PushID("project_start_card");
    labelled(copy.title, theme.strong_text);
    labelled(copy.subtitle, theme.weak_text);
    labelled(copy.description, theme.text);
    ProjectInitCardStyle style;
    style.highlight = theme.accent;
    style.waker = gui.waker.get();
    pressed = project_init_card(looks_new, calm, style);
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (pressed) initialize_project(panel, root);
}

void ci_watch_row(AgentPanel& panel, bool still) {
  const std::vector<WatchedRun> runs = watched_ci_runs(list_background_jobs(), panel.session.session_root);
  const std::optional<std::string> text = ci_watch_row_text(runs);
  if (!text) return;
  const double t = still ? 0.0 : ImGui::GetTime();
  const float factor = static_cast<float>((std::sin(2.2 * t) * 0.5 + 0.5) * 0.45 + 0.3);
  FrameStyle style;
  style.fill = scale_color(kCiAmber, 0.10f);
  style.stroke = scale_color(kCiAmber, factor);
  style.stroke_width = 1;
  style.margin_left = style.margin_right = 8;
  style.margin_top = style.margin_bottom = 3;
  style.radius = 4;
  {
    FramedGroup frame(style, "ci_watch_row");
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kCiAmber));
    ImGui::TextUnformatted("\xEE\x89\xB8");  // U+E278
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(text->c_str());
    probe_last_item("CI watch row");
    probe_last_item(*text);
    frame.end();
    if (frame.clicked()) ImGui::OpenPopup("ci_watch_popup");
  }
  if (ImGui::BeginPopup("ci_watch_popup")) {
    std::string ids;
    for (const WatchedRun& r : runs) ids += (ids.empty() ? "" : ", ") + r.id;
    ImGui::TextUnformatted(("In progress: " + ids).c_str());
    ImGui::PushStyleColor(ImGuiCol_CheckMark, im_colour(kCiGreen));
    ImGui::Checkbox("Auto-fix CI & address comments", &panel.ci_auto_fix);
    ImGui::PopStyleColor();
    ImGui::EndPopup();
  }
}

void activity_line(const AgentPanel& panel, const PanelGui& gui) {
  const LiveSession& s = panel.session;
  if (!s.running) return;
  const double started = s.run_started_at > 0 ? s.run_started_at : s.launched_at;
  const std::string text = activity_line_text(s.transcript, gui.now() - started);
  ImGui::TextDisabled("%s", text.c_str());
  probe_last_item("activity line");
  probe_last_item(text);
  if (gui.waker) gui.waker->request_repaint_after(500);
}

}  // namespace

void draw_composer_offer_rows(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                              bool still) {
  if (!root) return;
  // Read while they could show: an empty chat, or a workspace whose set-up
  // state is not known yet.
  const auto& cached = panel.initialized_cache;
  if (panel.session.transcript.empty() || !cached.first || !same_path(*cached.first, *root))
    refresh_composer_offers(panel, gui, *root);
  mission_resume_row(panel, gui, *root);
  project_start_row(panel, gui, *root, still);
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
