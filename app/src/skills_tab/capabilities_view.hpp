// The Capabilities tab's views: the rail's chips, MCP header and rows (the
// sidebar frames them), the skills page in the main area with the
// add-capability window, and the skill, MCP server, secrets and envelope
// panes with the browser workflow card. Panes only record requests; the
// page hands them to the tab's jobs after everything is drawn.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills_tab/capabilities.hpp"
#include "skills_tab/skills_work.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// The row widget: hover and selection fill, accent bar, full-width click.
bool skills_list_row(const std::string& widget_id, const RailRowData& row, bool selected);
void draw_rail_row_content(const RailRowData& row);

void show_section_chips(SkillsTabState& state);
void show_mcp_rail_header();
// Draws the current section's rows, empty states and add buttons; gives
// the rows drawn and the clicked id, for `apply_rail_selection`.
struct RailListReport {
  std::vector<RailRowData> drawn;
  std::optional<std::string> clicked;
};
RailListReport show_skills_list(SkillsTabState& state, std::string_view filter);
void show_centered_hint(std::string_view text);
// The body inside a filled, rounded frame as tall as it needs, over the
// full available width.
void framed_group(Rgba fill, float rounding, float padding, const std::function<void()>& body);

void show_browser_workflow_card();
void show_skill_detail(SkillsTabState& state, const std::optional<std::filesystem::path>& workspace);
void show_mcp_detail(SkillsTabState& state, CapabilityRequests& requests);
void show_secrets_detail(SkillsTabState& state, CapabilityRequests& requests);
void show_envelope_detail(const SkillsTabState& state);
void show_capability_detail(SkillsTabState& state, CapabilityRequests& requests,
                            const std::optional<std::filesystem::path>& workspace);

void show_add_capability_wizard(SkillsTabState& state, const SkillsTabJobs& jobs,
                                const CapabilityServices& services, const std::filesystem::path& workspace,
                                std::string_view provider_id, bool* open, float* drag_x, float* drag_y);

// The page, once a frame while the Capabilities tab is shown.
void show_skills_page(SkillsTabState& state, const SkillsTabJobs& jobs, const CapabilityServices& services,
                      const std::optional<std::filesystem::path>& workspace, std::string_view provider_id);

}  // namespace mossvane
