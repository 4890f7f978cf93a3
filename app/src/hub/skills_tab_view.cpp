#include "hub/skills_tab_view.hpp"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "hub/hub_fields.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

struct ListReport {
  std::optional<std::string> picked;
  std::optional<std::string> current;
  bool keep = false;
};

// The rows of the section; a plain list until the capability rows arrive.
ListReport skills_list(SkillsTabState& state, const std::string& q) {
  ListReport report;
  report.keep = true;
  auto row = [&](const std::string& key, const std::string& label, const std::string& detail) {
    const bool selected = state.selection == key;
    if (ImGui::Selectable((label + "##" + key).c_str(), selected)) report.picked = key;
    probe_last_item("Capability " + label);
    if (!detail.empty()) hub_weak_label(detail);
  };
  switch (static_cast<SkillsSection>(state.section)) {
    case SkillsSection::Skills:
      for (const Skill& s : state.skills) {
        if (!q.empty() &&
            memory_text::to_lower_unicode(s.name + " " + s.description).find(q) == std::string::npos)
          continue;
        row("skill:" + s.slug, s.name, s.description);
      }
      break;
    case SkillsSection::McpServers:
      for (const McpServerRow& r : state.mcp_rows) {
        if (!q.empty() && memory_text::to_lower_unicode(r.name).find(q) == std::string::npos) continue;
        row("mcp:" + r.name, r.name, r.running ? "running" : (r.enabled ? "configured" : "disabled"));
      }
      break;
    case SkillsSection::Secrets:
      hub_weak_label("Secrets are kept in the system keyring; add one with + Add capability.");
      break;
    case SkillsSection::Envelope:
      row("envelope:permission", "Permission mode: " + state.permission_label, "");
      row("envelope:sandbox", "Sandbox: " + state.sandbox_label, "");
      break;
  }
  return report;
}

}  // namespace

void show_skills_tab(SkillsTabState& state, const SkillsTabJobs& jobs, const std::optional<fs::path>& root,
                     const Settings& settings) {
  const PerfSpan span("skills.sidebar");
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    return;
  }
  ensure_skills_loaded(state, jobs, *root);
  state.sandbox_label = sandbox_mode_label(settings.sandbox_mode);
  state.permission_label = permission_mode_label(settings.permission_mode);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("CAPABILITIES");
  ImGui::Dummy(ImVec2(0, 4));
  const std::string labels[] = {fmt::format("Skills {}", state.skills.size()),
                                fmt::format("MCP {}", state.mcp_rows.size()), "Secrets", "Envelope"};
  for (std::uint8_t i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine();
    if (ImGui::RadioButton((labels[i] + "##section").c_str(), state.section == i)) state.section = i;
    probe_last_item("Section " + labels[i]);
  }
  ImGui::Dummy(ImVec2(0, 4));
  hub_text_field("##skills_filter", "Filter\xE2\x80\xA6", state.filter);
  ImGui::Dummy(ImVec2(0, 4));
  if (ImGui::Button("+ Add capability", ImVec2(-1.0f, 24.0f))) {
    state.wizard_open = true;
    state.wizard.reset();
  }
  probe_last_item("+ Add capability");
  if (state.section == static_cast<std::uint8_t>(SkillsSection::McpServers)) {
    ImGui::PushStyleColor(ImGuiCol_Border, im_colour(rgb(0x5a, 0xd1, 0xe6)));
    ImGui::BeginChild("##mcp_explainer", ImVec2(0, 48.0f), true);
    hub_weak_label("MCP servers add tools from outside programs. They are configured in .mossvane/mcp.json.");
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (const std::optional<std::string> summary = mcp_running_summary(state)) {
      ImGui::TextUnformatted(summary->c_str());
      probe_last_item("MCP summary");
    }
  }
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::Separator();
  ImGui::BeginChild("##skills_rows", ImVec2(0, 0), false);
  const ListReport report = skills_list(state, memory_text::to_lower_unicode(trim_unicode(state.filter)));
  ImGui::EndChild();
  apply_skills_list_report(state, report.picked, report.current, report.keep);
}

}  // namespace mossvane
