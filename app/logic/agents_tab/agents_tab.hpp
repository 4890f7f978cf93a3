// The Agents tab: the workspace roster as last read, the agent editor's
// form, the class defaults and the personas library, the dialogs that are
// open, and the one action per frame the tab's widgets report, carried
// out here. Everything that reads or writes a file (the roster, the
// personas, the classes, the portraits) runs on a lent job; the roster's
// read-change-write holds the brain write lock. The tab reloads from disk
// when "agents.json" changes or an action cleared `load_stamp`.
//
// Interface thread; the file work on the jobs. Failures become `status`
// (the red line above the roster) and leave the dialogs as they were;
// portrait deletion failures are silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "roster/agent.hpp"
#include "roster/agent_classes.hpp"
#include "services/file_stamp.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

inline constexpr std::uint8_t kNoPostureOverride = 255;
inline constexpr const char* kAgentNameEmptyStatus = "Agent name can't be empty.";

// What the editor keeps beside the form fields (the edited agent's
// portraits on disk).
struct AgentFormExtras {
  bool has_icon = false;
  bool operator==(const AgentFormExtras&) const = default;
};

// The form as it was loaded, for the dirty test.
struct AgentFormSnapshot {
  std::string name, expertise, model;
  std::vector<std::string> loadout;
  std::uint8_t agent_class = 1;
  std::uint8_t posture = kNoPostureOverride;
  bool operator==(const AgentFormSnapshot&) const = default;
};

// What the tab keeps of one agent.
struct AgentCacheEntry {
  std::uint32_t runs = 0;
};

struct AgentsTabState {
  std::vector<Agent> roster;
  std::vector<Agent> personas;
  std::string form_name, form_expertise, form_model;
  std::vector<std::string> form_loadout;
  std::uint8_t form_class = 1;  // `AgentClass`
  std::uint8_t form_posture = kNoPostureOverride;
  AgentFormExtras form_extra;
  std::vector<AgentClassConfig> classes;
  std::optional<std::filesystem::path> load_root;
  // What the lists were read for; a cleared root forces a reload (and
  // closes the dialogs, as another workspace would).
  std::optional<FileStamp> load_stamp;
  std::optional<std::string> editing_id;
  std::map<std::string, AgentCacheEntry> agent_cache;
  std::optional<std::string> pending_delete;
  std::optional<std::string> status;
  std::size_t selected_class = 0;
  bool editor_open = false, class_manager_open = false, reset_confirm_open = false,
       discard_confirm_open = false;

  AgentFormSnapshot baseline;
  bool loading = false;
  bool busy = false;  // a write runs on a job
};

namespace agents_action {
struct NewAgent {};
struct EditAgent {
  std::size_t i = 0;
};
struct SaveAgent {};
struct RequestClose {};
struct DiscardEdits {};
struct SaveAndClose {};
struct KeepEditing {};
struct SetIcon {
  std::filesystem::path image;
};
struct RemoveIcon {};
struct SetExpression {
  std::size_t i = 0;
  std::filesystem::path image;
};
struct RemoveExpression {
  std::size_t i = 0;
};
struct SavePersona {
  std::size_t i = 0;
};
struct AddPersona {
  std::size_t i = 0;
};
struct AddPremade {
  std::size_t i = 0;
};
struct ResetTeam {};
struct AskDelete {
  std::size_t i = 0;
};
struct DeleteAgent {
  std::string id;
};
struct CancelDelete {};
struct OpenClasses {};
struct CloseClasses {};
struct SelectClass {
  std::size_t i = 0;
};
struct SaveClasses {};
struct ResetClasses {};
}  // namespace agents_action

using AgentsTabAction =
    std::variant<agents_action::NewAgent, agents_action::EditAgent, agents_action::SaveAgent,
                 agents_action::RequestClose, agents_action::DiscardEdits, agents_action::SaveAndClose,
                 agents_action::KeepEditing, agents_action::SetIcon, agents_action::RemoveIcon,
                 agents_action::SetExpression, agents_action::RemoveExpression, agents_action::SavePersona,
                 agents_action::AddPersona, agents_action::AddPremade, agents_action::ResetTeam,
                 agents_action::AskDelete, agents_action::DeleteAgent, agents_action::CancelDelete,
                 agents_action::OpenClasses, agents_action::CloseClasses, agents_action::SelectClass,
                 agents_action::SaveClasses, agents_action::ResetClasses>;

using AgentsTabJobs = PanelJobs<AgentsTabState>;

// Starts a reload when the copy is not the current one; true when current.
bool ensure_agents_tab_loaded(AgentsTabState& state, const AgentsTabJobs& jobs,
                              const std::filesystem::path& root);

// Whether the form differs from what was loaded.
bool agent_form_dirty(const AgentsTabState& state);
void mark_agent_form_clean(AgentsTabState& state);
void close_agent_editor(AgentsTabState& state);

// The editor's effective posture: the override; else the workspace class
// whose slug is the form class's word; else the class's built-in default.
ToolPosture effective_form_posture(const AgentsTabState& state);

// Deletes the file at `path` and its siblings with the extension "png",
// "jpg" and "jpeg"; failures are ignored.
void remove_portrait_files(const std::filesystem::path& path);
// The agent's icon and seven expression portraits, in every image format.
void remove_agent_portraits(const std::filesystem::path& root, const std::string& agent_id);

// Carries out one action (clearing `status` first).
void apply_agents_tab_action(AgentsTabState& state, const AgentsTabJobs& jobs,
                             const std::filesystem::path& root, const AgentsTabAction& action);

}  // namespace mossvane
