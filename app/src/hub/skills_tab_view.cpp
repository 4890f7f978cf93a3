/*
 * Lays out the sidebar's capabilities list afresh each frame from SkillsTabState. Labels and data
 * are brought up to date first, then the controls edit the state, and last the rows are drawn and
 * their click is applied. Without a root folder nothing is loaded or changed.
 */
#include "hub/skills_tab_view.hpp"

#include <imgui.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "hub/hub_fields.hpp"
#include "skills_tab/capabilities_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

void show_skills_tab(SkillsTabState& state, const SkillsTabJobs& jobs, const std::optional<fs::path>& root,
                     const Settings& settings) {
  const PerfSpan span("skills.sidebar");
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    return;
  }
  // Both labels are rewritten each frame, so a changed setting shows without a reload.
  state.sandbox_label = sandbox_mode_label(settings.sandbox_mode);
  state.permission_label = permission_mode_label(settings.permission_mode);
  ensure_skills_loaded(state, jobs, *root);
  refresh_mcp_runtime_rows(state, jobs, *root, std::chrono::steady_clock::now());
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("CAPABILITIES");
  ImGui::Dummy(ImVec2(0, 4));
  show_section_chips(state);
  ImGui::Dummy(ImVec2(0, 4));
  if (state.section == static_cast<std::uint8_t>(CapabilitiesSection::Mcp)) {
    show_mcp_rail_header();
    if (const std::optional<std::string> summary = mcp_running_summary(state)) {
      ImGui::TextUnformatted(summary->c_str());
      probe_last_item("MCP summary");
    }
  }
  hub_text_field("##skills_filter", "Filter\xE2\x80\xA6", state.filter);
  ImGui::Dummy(ImVec2(0, 4));
  // The button only raises a flag in the state; the width of -1 stretches it to the right edge.
  if (ImGui::Button("+ Add capability", ImVec2(-1.0f, 24.0f))) state.add_capability_requested = true;
  probe_last_item("+ Add capability");
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  ImGui::BeginChild("##skills_rows", ImVec2(0, 0), false);
  // The filter is trimmed and lower-cased in a copy, so the field keeps the text as typed: " Git "
  // stays in the box while "git" is passed on.
  const RailListReport report =
      show_skills_list(state, memory_text::to_lower_unicode(trim_unicode(state.filter)));
  ImGui::EndChild();
  // The selection is applied after the list is finished, so the state does not change under the
  // rows while they are being drawn.
  apply_rail_selection(state, report.drawn, report.clicked);
}

}  // namespace mossvane
