#include "hub/skills_tab.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "mcp/config.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::string format_whole_size(std::uint64_t bytes) {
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

std::string permission_mode_label(PermissionMode mode) {
  switch (mode) {
    case PermissionMode::Plan:
      return "Plan";
    case PermissionMode::AcceptEdits:
      return "Accept edits";
    case PermissionMode::Bypass:
      return "Full access";
  }
  return "Accept edits";
}

bool ensure_skills_loaded(SkillsTabState& state, const SkillsTabJobs& jobs, const fs::path& root) {
  const std::optional<FileStamp> skills = read_file_stamp(project_skills_dir(root));
  const std::optional<FileStamp> team = read_file_stamp(team_skills_dir(root));
  const std::optional<FileStamp> mcp = read_file_stamp(mcp_config_path(root));
  if (state.loaded_root == root && state.skills_stamp == skills && state.team_stamp == team &&
      state.mcp_stamp == mcp) {
    return true;
  }
  if (state.loading) return false;
  state.loading = true;
  const bool started = jobs.start([root, skills, team, mcp, jobs] {
    std::vector<Skill> list = list_skills(root);
    std::vector<McpServerRow> rows;
    if (auto servers = load_mcp_config(root)) {
      for (const McpServerConfig& s : servers.value()) rows.push_back(McpServerRow{s.name, s.enabled, false});
    }
    jobs.hand_back([root, skills, team, mcp, list = std::move(list),
                    rows = std::move(rows)](SkillsTabState& st) mutable {
      st.loading = false;
      st.skills = std::move(list);
      // Running flags come from the live servers, not the file: keep them.
      for (McpServerRow& row : rows) {
        const auto old = std::find_if(st.mcp_rows.begin(), st.mcp_rows.end(),
                                      [&](const McpServerRow& r) { return r.name == row.name; });
        if (old != st.mcp_rows.end()) row.running = old->running;
      }
      st.mcp_rows = std::move(rows);
      st.loaded_root = root;
      st.skills_stamp = skills;
      st.team_stamp = team;
      st.mcp_stamp = mcp;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) state.loading = false;
  return false;
}

std::optional<std::string> mcp_running_summary(const SkillsTabState& state) {
  const auto running = std::count_if(state.mcp_rows.begin(), state.mcp_rows.end(),
                                     [](const McpServerRow& r) { return r.running; });
  if (running == 0) return std::nullopt;
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : state.mcp_sizes) total += bytes;
  return fmt::format("{} running \xC2\xB7 {}", running, format_whole_size(total));
}

void apply_skills_list_report(SkillsTabState& state, const std::optional<std::string>& picked,
                              const std::optional<std::string>& current, bool keep) {
  if (picked) {
    state.selection = picked;
  } else if (!keep) {
    state.selection = current;
  }
}

}  // namespace mossvane
