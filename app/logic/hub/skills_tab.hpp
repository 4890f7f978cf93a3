// The Skills tab's host logic: the labels copied from the settings, the
// reload of the skill and MCP lists on a job when their folders or
// "mcp.json" change, the running servers' summary, and the rule that turns
// the list's report into the page's selection.
//
// Interface thread; the reads on the lent jobs. Nothing fails: unreadable
// folders are empty lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent_panel/permission_names.hpp"
#include "services/panel_jobs.hpp"
#include "settings/settings.hpp"
#include "skills_tab/skills_tab_state.hpp"
#include "skills_tab/skills_work.hpp"

namespace mossvane {

// "1023 B", "1 KB" (integer division by 1024), "1 MB" (by 1,048,576).
std::string format_whole_size(std::uint64_t bytes);

std::string sandbox_mode_label(SandboxMode mode);

// "{n} running · {size}" over the live rows and every sampled size; none
// without a running row.
std::optional<std::string> mcp_running_summary(const SkillsTabState& state);

// The list's report: a picked item becomes the selection; without one the
// selection follows the current item unless `keep` is set.
void apply_skills_list_report(SkillsTabState& state, const std::optional<std::string>& picked,
                              const std::optional<std::string>& current, bool keep);

}  // namespace mossvane
