/*
 * Builds one row of the open projects list per distinct path, skipping paths already seen.
 */
#include "widgets/project_entries.hpp"

namespace mossvane {

void add_project_entry(std::set<std::filesystem::path>& seen, const ProjectAgentStateFn& project_agent_state,
                       std::vector<OpenProjectEntry>& entries, const std::filesystem::path& path,
                       bool is_current) {
  if (!seen.insert(path).second) return;
  OpenProjectEntry entry;
  // A path ending in a separator names its folder by the component before it.
  std::filesystem::path trimmed = path;
  // "/work/app/" has an empty filename, so its parent "/work/app" supplies "app". The root has no
  // such component and is shown as the whole path.
  if (!trimmed.has_filename() && trimmed.has_parent_path() && trimmed != trimmed.root_path()) {
    trimmed = trimmed.parent_path();
  }
  const std::string last = trimmed.filename().string();
  entry.name = last.empty() ? path.string() : last;
  entry.root = path.string();
  entry.is_current = is_current;
  // Without a callback the state counts as 255, not open.
  entry.state = project_list_state(project_agent_state ? project_agent_state(path) : 255);
  entries.push_back(std::move(entry));
}

}  // namespace mossvane
