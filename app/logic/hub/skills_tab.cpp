/*
 * Turns the Skills tab's state into short display text and settles which list item is selected.
 * The running summary counts live rows, adds up the sampled sizes and hands the total to the
 * whole-size formatter. Only the selection rule writes to the state.
 */
#include "hub/skills_tab.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "mcp/config.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string format_whole_size(std::uint64_t bytes) {
  // Integer division drops the remainder, so 1048575 bytes read 1023 KB and are not rounded up.
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{} MB", bytes / 1048576);
}

std::string sandbox_mode_label(SandboxMode mode) {
  switch (mode) {
    case SandboxMode::Advisory:
      return "advisory";
    case SandboxMode::Off:
      return "off";
    case SandboxMode::Os:
      return "os";
  }
  return "advisory";
}

std::optional<std::string> mcp_running_summary(const SkillsTabState& state) {
  const auto running = std::count_if(state.mcp_rows.begin(), state.mcp_rows.end(),
                                     [](const McpRuntimeRow& r) { return r.live; });
  if (running == 0) return std::nullopt;
  std::uint64_t total = 0;
  for (const auto& [pid, bytes] : state.mcp_memory) total += bytes;
  return fmt::format("{} running \xC2\xB7 {}", running, format_whole_size(total));
}

void apply_skills_list_report(SkillsTabState& state, const std::optional<std::string>& picked,
                              const std::optional<std::string>& current, bool keep) {
  if (picked) {
    state.selected_id = picked;
  } else if (!keep) {
    // An empty `current` clears the selection here.
    state.selected_id = current;
  }
}

}  // namespace mossvane
