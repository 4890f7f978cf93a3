// The Skills tab's record: the capability lists the skills page and the
// sidebar share (skills, MCP servers, secrets, the capability envelope),
// the section shown, the filter, the add-capability wizard's progress and
// the item the skills page shows, plus what the last read of the skills
// folders and "mcp.json" found.
//
// Interface thread only. Plain values; nothing here fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/file_stamp.hpp"
#include "skills/skill.hpp"

namespace mossvane {

// The sections, in the switch's order.
enum class SkillsSection : std::uint8_t { Skills = 0, McpServers = 1, Secrets = 2, Envelope = 3 };

// One configured MCP server as the tab lists it.
struct McpServerRow {
  std::string name;
  bool enabled = true;
  bool running = false;
  bool operator==(const McpServerRow&) const = default;
};

// Where the add-capability wizard stands.
struct CapabilityWizardState {
  std::uint8_t step = 0;
};

struct SkillsTabState {
  std::string sandbox_label;     // "advisory", "off" or "os"
  std::string permission_label;  // "Plan", "Accept edits" or "Full access"
  std::string filter;
  std::uint8_t section = 0;  // `SkillsSection`
  bool wizard_open = false;
  std::optional<CapabilityWizardState> wizard;
  std::vector<McpServerRow> mcp_rows;
  std::map<std::string, std::uint64_t> mcp_sizes;  // byte counts per running server
  std::optional<std::string> selection;

  std::vector<Skill> skills;
  // What the lists were read for, and the read running on a job.
  std::optional<std::filesystem::path> loaded_root;
  std::optional<FileStamp> skills_stamp, team_stamp, mcp_stamp;
  bool loading = false;
};

}  // namespace mossvane
