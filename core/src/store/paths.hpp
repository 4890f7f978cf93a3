// Where the application keeps its files: the per-user configuration and data
// folders (XDG base-directory rules), the folders of the former product that
// are still searched for stored sign-ins, and the layout of a workspace's
// `.mossvane/` folder with its brain (sub-folders, ".gitignore",
// "brain.toml", and the one-time move of the old memory file).
//
// Threads: any. The functions hold no state; the per-user lookups read the
// process environment and the password database on every call.
//
// Failures: the per-user folders are absent (none, or an empty list) when no
// home folder can be found; nothing here prints or logs. Functions that touch
// the disk return the system error (errno in `std::system_category()`) of the
// first step that failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

// Names inside a workspace and its brain.
inline constexpr const char* kWorkspaceStateDirName = ".mossvane";
inline constexpr const char* kBrainDirName = "brain";
inline constexpr const char* kBrainIndexDirName = ".index";
inline constexpr const char* kBrainGitignoreName = ".gitignore";
inline constexpr const char* kBrainManifestName = "brain.toml";
inline constexpr const char* kBrainMemoriesName = "memories.json";
inline constexpr const char* kProjectMemoriesName = "project-memories.json";
inline constexpr const char* kSwarmTargetName = "swarm-target";
inline constexpr const char* kSwarmTargetsName = "swarm-targets";
inline constexpr const char* kBrainWriteLockName = "brain.write.lock";
// The team brain folder beside ".mossvane", which arrives by git pull.
inline constexpr const char* kTeamBrainDirName = ".mossvane-team";
// Names inside the per-user folders.
inline constexpr const char* kGlobalBrainDirName = "global-brain";
inline constexpr const char* kGlobalExtensionsDirName = "extensions";
inline constexpr const char* kSelfRebuildDirName = "run";

// The content of a brain's ".gitignore" (68 bytes).
inline constexpr std::string_view kBrainGitignoreText =
    "# Derived, rebuildable from the text bundle. Do not commit.\n.index/\n";

// The text a caller reports when it must write a per-user file and there is
// no configuration folder.
inline constexpr const char* kNoConfigDirMessage = "no config directory";

// What the per-user lookups read. Tests pass their own; production code uses
// `process_environment()`.
struct PathEnvironment {
  // The value of an environment variable, or none when it is not set.
  std::function<std::optional<std::string>(const char* name)> get_env;
  // The home field of the current user's password-database entry, or none
  // when there is no entry.
  std::function<std::optional<std::string>()> passwd_home;
};

// The real environment (getenv) and password database (getpwuid_r of the
// real user id).
const PathEnvironment& process_environment();

// The application's folder name: the name lower-cased with all white space
// removed ("Mossvane" -> "mossvane", "FernvaleWorkloft" -> "fernvaleworkloft").
std::string app_folder_name(std::string_view app_name);

// HOME when set and not empty, else the password database's home when not
// empty, else none.
std::optional<std::filesystem::path> home_dir(const PathEnvironment& env = process_environment());

// XDG_CONFIG_HOME when absolute, else home/.config.
std::optional<std::filesystem::path> config_home(const PathEnvironment& env = process_environment());
// XDG_DATA_HOME when absolute, else home/.local/share.
std::optional<std::filesystem::path> data_home(const PathEnvironment& env = process_environment());

// Configuration home / "mossvane". Never created here.
std::optional<std::filesystem::path> app_config_dir(const PathEnvironment& env = process_environment());
// Data home / "mossvane". Never created here.
std::optional<std::filesystem::path> app_data_dir(const PathEnvironment& env = process_environment());
// The configuration folder joined with `file_name`.
std::optional<std::filesystem::path> config_file_path(const std::string& file_name,
                                                      const PathEnvironment& env = process_environment());

// The configuration folders of the former product ("FernvaleWorkloft", then
// "workloft"), leaving out any that equals the current configuration folder.
// Empty without a home folder.
std::vector<std::filesystem::path> legacy_config_dirs(const PathEnvironment& env = process_environment());
// The data folders of the former product, in the same order and by the same
// rule under the data home.
std::vector<std::filesystem::path> legacy_data_dirs(const PathEnvironment& env = process_environment());
// The rule behind both, for given names and folders.
std::vector<std::filesystem::path> legacy_config_dirs_for(const std::filesystem::path& config_home,
                                                          const std::vector<std::string>& former_app_names,
                                                          const std::filesystem::path& current_config_dir);

// root / ".mossvane". Pure path arithmetic.
std::filesystem::path workspace_state_dir(const std::filesystem::path& workspace_root);
// root / ".mossvane" / "brain". Pure path arithmetic.
std::filesystem::path brain_dir(const std::filesystem::path& workspace_root);

// Fails (ELOOP) when root/.mossvane exists as a symbolic link: a repository
// could otherwise point the product's state at any folder of the operator.
// A missing folder is no error.
Status check_workspace_state_dir(const std::filesystem::path& workspace_root);

// Whether `ensure_private_state_dir` also narrows an existing last folder to
// 0700 (for folders that only ever hold our own private files).
enum class PrivateLeaf : std::uint8_t { KeepMode, Narrow };

// Makes the folder `dir` for files that hold conversation text (logs,
// caches, session records): missing folders are created 0700. Inside
// root/.mossvane every step is looked at without following links, and one
// that is a symbolic link (".mossvane", "logs", "cache" ...) is refused
// (ELOOP) before anything is created through it; a step that is not a
// folder gives ENOTDIR. With `PrivateLeaf::Narrow` the last folder is opened
// without following a link and its mode set to 0700. Steps outside
// root/.mossvane (the root itself) are created 0700 when missing.
Status ensure_private_state_dir(const std::filesystem::path& workspace_root, const std::filesystem::path& dir,
                                PrivateLeaf leaf = PrivateLeaf::KeepMode);

// The manifest of a brain, written once as "brain.toml".
struct BrainManifest {
  std::uint32_t schema_version = 1;
  std::string brain_id;
  std::string owner;
  std::string embedding_model = "deterministic-384-v1";
  std::string created_at;
};

// A manifest for a new brain: a fresh v4 UUID and the current time.
BrainManifest new_brain_manifest();
// The TOML text of a manifest, keys in field order.
std::string brain_manifest_toml(const BrainManifest& manifest);

// Makes sure the workspace brain exists: the brain folder with "agents",
// "skills", "artifacts", "threads" and ".index", the ".gitignore", the
// "brain.toml", then `migrate_project_memories`. Existing files are left
// alone. Returns the first error; what was created before it stays.
Status ensure_brain_dir(const std::filesystem::path& workspace_root);

// Moves the memory store's former file (.mossvane/project-memories.json)
// into the brain once: copies it to the brain's "memories.json" unless that
// exists, then renames the old file to "project-memories.json.migrated"
// (a failed rename is ignored).
Status migrate_project_memories(const std::filesystem::path& workspace_root,
                                const std::filesystem::path& brain);

// The workspace's build-cache folders: ".mossvane/swarm-target" when it is a
// folder, then each entry of ".mossvane/swarm-targets" that is a folder, in
// listing order. Symbolic links count by their target. Never fails.
std::vector<std::filesystem::path> list_swarm_targets(const std::filesystem::path& workspace_root);

}  // namespace mossvane
