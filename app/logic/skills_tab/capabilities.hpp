// The Capabilities tab's pure rules: what a pasted source is, the wizard's
// checklist and verdict, skill ids, statistics and levels, the rail's rows
// for each section with the filter applied, the byte-size text, a
// SKILL.md's body, the secrets pane's "Referenced by" line, and the MCP
// pane's status texts and buttons.
//
// Any thread; no disk, no ImGui. Nothing fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skills_tab/skills_tab_state.hpp"

namespace mossvane {

enum class CapabilityKind : std::uint8_t { AgentSkill = 0, McpServer = 1, Plugin = 2, Hook = 3, Unknown = 4 };

const char* capability_kind_label(CapabilityKind kind);
const char* capability_kind_explanation(CapabilityKind kind);

// Whether the direct preview and install can take the source.
bool looks_like_skill_source(std::string_view source);
CapabilityKind detect_capability_kind(std::string_view source);

enum class CompatStatus : std::uint8_t { Ok, Warn };
struct CompatItem {
  std::string title;
  std::string detail;
  CompatStatus status = CompatStatus::Ok;
  bool operator==(const CompatItem&) const = default;
};

std::vector<CompatItem> compatibility_checklist(CapabilityKind kind, std::string_view provider_id,
                                                bool workspace_trusted);
// "Ready to set up" when every item is Ok, else "Workable — see the items above".
std::string compatibility_verdict(const std::vector<CompatItem>& items);
bool compatibility_ready(const std::vector<CompatItem>& items);
// Whether the source and goal ask for a browser, so the wizard shows the card.
bool mentions_browser_automation(std::string_view source, std::string_view goal);

// The rail id of a skill: the slug of its name.
std::string skill_row_id(const Skill& skill);
SkillStat skill_stat_for(const std::vector<SkillStat>& stats, std::string_view id);
std::uint32_t skill_level(float strength);
std::string format_memory_size(std::uint64_t bytes);

// A SKILL.md's text without its front matter (the whole text when it has
// none or it is not closed).
std::string extract_skill_body(std::string_view text);

// "Referenced by: a, b" or "Referenced by: (none yet)": servers whose env
// values hold "${secret:NAME}".
std::string referenced_by_line(const std::vector<McpServerConfig>& servers, std::string_view name);

// One row of the rail.
struct RailRowColour {
  enum class Kind : std::uint8_t { Amber, Running, Idle, Weak };
  Kind kind = Kind::Weak;
  bool operator==(const RailRowColour&) const = default;
};
struct RailRowData {
  std::string id;
  std::optional<RailRowColour> dot;
  std::optional<float> progress;
  std::string title;
  std::optional<std::string> badge;  // always amber
  std::optional<std::string> subtitle;
  bool monospace = false;
};

// The rows of the current section that pass `filter` (already trimmed and
// lower-cased), in list order.
std::vector<RailRowData> rail_rows(const SkillsTabState& state, std::string_view filter,
                                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The chip texts with their counts.
std::vector<std::string> section_chip_labels(const SkillsTabState& state);

// The host's rule after the list was drawn.
void apply_rail_selection(SkillsTabState& state, const std::vector<RailRowData>& drawn,
                          const std::optional<std::string>& clicked);

// The MCP rail's status word ("running · 12 MB", "ready", "stopped",
// "disabled") and the pane's status line.
std::string mcp_rail_status(const McpRuntimeRow& row, const std::map<std::uint32_t, std::uint64_t>& memory);
RailRowColour mcp_status_colour(const McpRuntimeRow& row);
std::string mcp_status_line(const McpRuntimeRow& row, const std::map<std::uint32_t, std::uint64_t>& memory);

// The pane's buttons, right to left.
enum class McpButton : std::uint8_t { Remove, Disable, Enable, Stop, RefreshTools, Start, SignOut, Reconnect, Connect };
const char* mcp_button_label(McpButton button);
std::vector<McpButton> mcp_action_buttons(const McpRuntimeRow& row, const McpServerConfig* config,
                                          bool token_present);

}  // namespace mossvane
