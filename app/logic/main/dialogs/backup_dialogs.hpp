// The backup and restore dialogs' records and what their buttons do: the
// export dialog (what to include, then where to save), the restore dialog
// (what to bring back and where each project goes), and the checks
// between a press and the start of a job. The folder pickers, the folder
// checks, the manifest read and the scan for data changed after the backup
// run on jobs; their answers come back through the frame's message queue.
//
// Interface thread, except the pure helpers (any thread). Failures before a
// job starts land in the session's backup status.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_jobs.hpp"
#include "backup/manifest.hpp"

namespace mossvane {

struct App;

struct ExportProjectChoice {
  std::string name;
  std::filesystem::path root;
  std::filesystem::path brain;
  bool selected = false;
};

struct ExportDialog {
  std::vector<ExportProjectChoice> projects;
  std::array<bool, 5> categories{true, true, true, true, true};
  bool include_settings = true;
  bool include_themes = true;
  bool include_global_brain = true;
  bool choosing_folder = false;  // the save picker is open
};

struct RestoreProjectChoice {
  std::string slug;
  std::string name;
  std::string original_path;
  std::optional<std::filesystem::path> target;
  bool selected = false;
  // The folder asked for is one a restore never writes into ("/", the home
  // folder): the operator is to choose another.
  bool refused = false;
};

// Where a backed-up project's original folder stands on this computer. Only
// a project this install knows (the open workspace, a recent project) is
// restored without the operator choosing it; a folder named only by the
// backup's manifest is shown unticked; the root and home folders never
// take a restore.
enum class RestoreTargetStanding : std::uint8_t { Missing, Known, Elsewhere, Refused };

struct RestoreDialog {
  std::filesystem::path backup_folder;
  BackupManifest manifest;
  std::vector<RestoreProjectChoice> projects;
  std::array<bool, 5> categories{};
  std::array<bool, 5> offered{};  // categories the backup holds
  bool restore_settings = false;
  bool restore_themes = false;
  bool restore_global_agents = false;
  bool restore_global_brain = false;
  bool checking = false;           // the newer-data scan runs
  std::optional<NewerData> newer;  // what changed here after the backup
  bool confirming = false;         // asking before replacing newer data
  // The backup has no checksum list, so nothing is checked before it is
  // restored.
  bool unchecked = false;
};

inline constexpr const char* kNothingChosenText = "Pick at least one thing to back up.";
inline constexpr const char* kInstallFolderText =
    "Don't save a backup inside the Mossvane install folder \xE2\x80\x94 updates replace that directory. "
    "Pick "
    "Documents or Desktop.";
inline constexpr const char* kNotABackupPrefix = "That folder isn't a Mossvane backup: ";
inline constexpr const char* kNewerDataQuestion =
    "Some ticked data changed on this computer after this backup was made.";
inline constexpr const char* kNewerDataMark = "changed here after this backup";
inline constexpr const char* kUncheckedBackupText =
    "This backup has no checksum list, so its files can't be checked before they are restored.";
inline constexpr const char* kRefusedTargetText = "not a restore target \xE2\x80\x94 choose a folder";

// ---- pure helpers ----------------------------------------------------------

// "Mossvane Backup 2026-07-06 2104" for that local time.
std::string backup_folder_name(std::time_t when);
// "2026-07-06 21:04".
std::string backup_display_time(std::time_t when);

// True when `chosen` is the install folder or inside it: the folder of the
// running program `exe` counts only when it is named "current" (any case),
// and then its parent is the install folder. Components compare ignoring
// ASCII case.
bool inside_install_folder(const std::filesystem::path& exe, const std::filesystem::path& chosen);

// The Documents folder a desktop's "user-dirs.dirs" text names
// (XDG_DOCUMENTS_DIR, "$HOME" expanded); none when it names none or only
// the home folder itself.
std::optional<std::filesystem::path> documents_folder_from(std::string_view user_dirs,
                                                           const std::filesystem::path& home);

// What the export dialog's ticks ask for, without the destination and
// time. `config_dir` and `global_brain` may be absent.
ExportJob export_job_for(const ExportDialog& dialog, const std::optional<std::filesystem::path>& config_dir,
                         const std::optional<std::filesystem::path>& global_brain);
bool nothing_chosen(const ExportDialog& dialog);

// The restore dialog's ticks as a job: selected projects with a target.
RestoreJob restore_job_for(const RestoreDialog& dialog,
                           const std::optional<std::filesystem::path>& config_dir,
                           const std::optional<std::filesystem::path>& global_brain);

// Whether a restore may write into `folder` (canonical, or as given): never
// the root folder or `home`.
bool refused_restore_target(const std::filesystem::path& folder, const std::filesystem::path& home);

// The standing of a project's original folder: `is_folder` whether it is a
// folder here, `known` the canonical roots of the projects this install
// knows, `home` the home folder; `folder` canonical when it exists.
RestoreTargetStanding restore_target_standing(const std::filesystem::path& folder, bool is_folder,
                                              const std::vector<std::filesystem::path>& known,
                                              const std::filesystem::path& home);

// A restore dialog for a backup read from `folder`; `standings` tells where
// each project's original folder stands here (Known ones are ticked,
// Elsewhere ones shown unticked, the others left without a target).
RestoreDialog restore_dialog_for(const std::filesystem::path& folder, BackupManifest manifest,
                                 const std::vector<RestoreTargetStanding>& standings, bool unchecked = false);

// Whether `bytes` at `rel` in the configuration folder is a built-in
// theme's file as the program seeds it ("themes/<slug>.toml").
bool seeded_theme_file(std::string_view rel, std::string_view bytes);

// The global brain's folder (the brain folder of `global_brain_root`).
std::optional<std::filesystem::path> global_brain_folder();

// ---- the dialogs' actions ----------------------------------------------------

// Opens the export dialog with the projects that have a brain (the open
// workspace first and ticked, then the recent ones), checked on a job.
void list_backup_projects(App& app);
// Asks for a backup folder and opens the restore dialog, or reports why the
// folder is not a backup.
void run_backup_dialog(App& app);

// The export dialog's "Choose folder & export".
void press_export(App& app);
// The restore dialog's "Choose folder…" for project `index`.
void choose_restore_target(App& app, std::size_t index);
// The restore dialog's "Import"; `replace_anyway` skips the newer-data
// question (its "Replace anyway").
void press_import(App& app, bool replace_anyway);

// The Data & Backup page's two requests, taken once.
void take_backup_requests(App& app);

}  // namespace mossvane
