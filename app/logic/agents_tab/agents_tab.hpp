// The Agents tab: the workspace roster as last read with its skills,
// personas, class defaults and per-agent statistics, the agent editor, the
// class manager, the confirmations, and the one action per frame the tab's
// widgets (the editor's and the class manager's included) report, carried
// out here. Everything that reads or writes a file (the roster, the
// personas, the classes, the portraits) runs on a lent job whose answer
// the next drain applies; the roster's read-change-write holds the brain
// write lock. The tab reloads from disk when "agents.json" changes or an
// action cleared `loaded_root`.
//
// Interface thread; the file work on the jobs. Failures become `error`
// (the red line under the toolbar, also the editor's error line) and
// leave the dialogs as they were; portrait deletion failures are silent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "portraits/avatar_textures.hpp"
#include "roster/agent.hpp"
#include "roster/agent_classes.hpp"
#include "services/file_stamp.hpp"
#include "services/panel_jobs.hpp"
#include "skills/skill.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

inline constexpr const char* kAgentNameEmptyError = "Agent name can't be empty.";
inline constexpr const char* kAgentGoneError = "This agent is no longer on the roster.";

// What the dirty test compares against.
struct AgentFormSnapshot {
  std::string name;
  AgentClass agent_class = AgentClass::Engineer;
  std::optional<ToolPosture> posture_override;
  std::string expertise;
  std::string model_route;
  std::vector<std::string> loadout;
  bool operator==(const AgentFormSnapshot&) const = default;
};

// The agent editor's form, kept by the tab for the open workspace.
struct AgentEditorState {
  bool open = false;
  std::optional<std::string> agent_id;  // none while creating
  std::string name;                     // as typed
  AgentClass agent_class = AgentClass::Engineer;
  std::optional<ToolPosture> posture_override;
  std::string expertise;
  std::string model_route;
  std::vector<std::string> loadout;  // loadout keys, in ticking order
  std::optional<AgentFormSnapshot> baseline;
  bool confirm_discard = false;
  // "icon" and the seven expressions → the texture shown; a slot absent
  // from `portraits_settled` is asked of the loader again next frame.
  std::map<std::string, std::optional<TextureRef>> portraits;
  std::set<std::string> portraits_settled;
};

namespace agent_editor_action {
struct Save {};
struct RequestClose {};
struct DiscardAndClose {};
struct SaveAndClose {};
struct KeepEditing {};
struct UploadIcon {};
struct ClearIcon {};
struct UploadExpression {
  std::size_t i = 0;
};
struct ClearExpression {
  std::size_t i = 0;
};
}  // namespace agent_editor_action

using AgentEditorAction =
    std::variant<agent_editor_action::Save, agent_editor_action::RequestClose,
                 agent_editor_action::DiscardAndClose, agent_editor_action::SaveAndClose,
                 agent_editor_action::KeepEditing, agent_editor_action::UploadIcon,
                 agent_editor_action::ClearIcon, agent_editor_action::UploadExpression,
                 agent_editor_action::ClearExpression>;

// One roster agent's figures, rebuilt on every load.
struct AgentStats {
  std::uint32_t level = 1;
  float strength = 0;
  std::uint32_t mastery_tier = 0;  // 0, 1 or 2
};

struct AgentsTabState {
  std::vector<Agent> roster;
  std::vector<Skill> skills;
  std::vector<Agent> personas;
  std::vector<AgentClassConfig> classes;  // also the class manager's working copy
  std::optional<std::filesystem::path> loaded_root;
  std::optional<FileStamp> agents_file_time;
  std::map<std::string, AgentStats> agent_stats;
  // The roster's icons (none: the agent has none), filled lazily by the list.
  std::map<std::string, std::optional<TextureRef>> avatar_textures;
  AgentEditorState editor;
  bool class_manager_open = false;
  std::size_t selected_class_slot = 0;
  bool reset_confirmation = false;
  std::optional<std::string> pending_delete;
  std::optional<std::string> error;

  // Texture names whose pictures changed on disk: the window forgets what
  // it loaded for them before the next load.
  std::vector<std::string> stale_textures;
  bool loading = false;
  bool busy = false;  // a write runs on a job
};

namespace agents_action {
struct NewAgent {};
struct EditAgent {
  std::size_t i = 0;
};
struct RequestDelete {
  std::size_t i = 0;
};
struct DeleteAgent {
  std::string id;
};
struct CancelDelete {};
struct SaveToGlobal {
  std::size_t i = 0;
};
struct AddPersonaHere {
  std::size_t i = 0;
};
struct AddPremade {
  std::size_t i = 0;  // in the full `premade_specialists` list
};
struct ResetTeam {};
struct ManageClasses {};
struct CloseClassManager {};
struct SelectClassSlot {
  std::size_t i = 0;
};
struct SaveClassDefaults {};
struct ResetClassesToBuiltins {};
}  // namespace agents_action

using AgentsTabAction =
    std::variant<agents_action::NewAgent, agents_action::EditAgent, agents_action::RequestDelete,
                 agents_action::DeleteAgent, agents_action::CancelDelete, agents_action::SaveToGlobal,
                 agents_action::AddPersonaHere, agents_action::AddPremade, agents_action::ResetTeam,
                 agents_action::ManageClasses, agents_action::CloseClassManager,
                 agents_action::SelectClassSlot, agents_action::SaveClassDefaults,
                 agents_action::ResetClassesToBuiltins, AgentEditorAction>;

using AgentsTabJobs = PanelJobs<AgentsTabState>;

// What the tab's portrait uploads need beyond the jobs: the image chooser
// (run on a job; none when cancelled).
struct AgentsTabServices {
  std::function<std::optional<std::filesystem::path>()> pick_image;
};

// Starts a reload when the copy is not the current one (one stat of
// "agents.json"); true when current.
bool ensure_agents_tab_loaded(AgentsTabState& state, const AgentsTabJobs& jobs,
                              const std::filesystem::path& root);

// The editor's form as the dirty test sees it.
AgentFormSnapshot agent_form_snapshot(const AgentEditorState& editor);
// False while there is no baseline.
bool agent_editor_dirty(const AgentEditorState& editor);
void close_agent_editor(AgentEditorState& editor);

// The class configuration of `agent_class` in the loaded list, else the
// built-in one.
AgentClassConfig class_config_of(const std::vector<AgentClassConfig>& classes, AgentClass agent_class);
// The override, else the class configuration's posture.
ToolPosture effective_editor_posture(const AgentsTabState& state);

// Deletes every candidate file of `path` (the same name as .png, .jpg and
// .jpeg); failures are ignored.
void remove_avatar_files(const std::filesystem::path& path);
// The agent's icon and seven expression portraits, in every image format.
void remove_agent_portraits(const std::filesystem::path& root, const std::string& agent_id);

// The editor's portrait slots: "icon", then the seven expressions.
inline constexpr std::array<std::string_view, 8> kPortraitSlots = {
    "icon", "idle", "discovery", "recall", "modify", "learn", "execute", "error"};
// "ed-{slot}-{id}".
std::string editor_portrait_texture_name(std::string_view slot, std::string_view agent_id);
// Asks `loader` for each slot not yet settled (the slot's file, else the
// built-in picture "{id}-{slot}"); nothing without an agent id.
void load_editor_portraits(AgentEditorState& editor, const std::filesystem::path& root,
                           AvatarTextureLoader& loader);

// The picture of `image` scaled (three-lobe Lanczos) to cover `width` ×
// `height` and cropped to it around its centre, as PNG bytes; the error
// text ("open image: …") when the file is not a picture or too large.
Result<std::vector<std::uint8_t>> portrait_png_from_file(const std::filesystem::path& image, int width,
                                                         int height);

// Carries out one action (clearing `error` first).
void apply_agents_tab_action(AgentsTabState& state, const AgentsTabJobs& jobs,
                             const AgentsTabServices& services, const std::filesystem::path& root,
                             const AgentsTabAction& action);

}  // namespace mossvane
