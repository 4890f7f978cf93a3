// The two backup jobs: writing a new backup folder (`export_backup`) and
// bringing chosen parts of one back (`import_backup`), plus the check of
// what a restore would replace that changed here after the backup was made
// (`scan_newer_data`). Their writes go through `FileOps`, so a test can
// make any one of them fail.
//
// Both are all or nothing. An export is written into a hidden staging
// folder beside the destination (0700, files 0600), every file hashed
// while copied and read back, and the folder takes its final name only
// once complete; a failure removes it. A restore first reads and checks
// everything it will use against "checksums.sha256" (a backup without
// that list is restored unchecked), stages each file beside its target,
// and swaps them in only once all are staged, holding the brain write lock
// of every workspace it writes into; a failure puts every replaced file
// back. Links are neither followed nor copied, and a target whose
// ".mossvane" folder is a link is refused.
//
// Threads: a job thread, never the interface thread (the brain lock may
// wait). Failures: the file system's message, or "the backup is damaged: "
// and the path of the first file that does not match its digest.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/manifest.hpp"
#include "backup/restore_record.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "store/fs_atomic.hpp"

namespace mossvane {

struct ExportProject {
  std::string name;
  std::filesystem::path root;
  std::filesystem::path brain;  // root/.mossvane/brain
};

struct ExportJob {
  std::filesystem::path destination;
  std::vector<std::uint8_t> categories;  // codes, in code order
  std::vector<ExportProject> projects;
  std::string app_version;
  std::string machine;
  std::string created_display;
  std::optional<std::filesystem::path> settings_file;
  std::optional<std::filesystem::path> accounts_file;
  std::optional<std::filesystem::path> themes_folder;
  std::optional<std::filesystem::path> personas_file;
  std::optional<std::filesystem::path> global_brain;
  std::uint64_t created_epoch = 0;
};

struct ExportDone {
  std::filesystem::path destination;
  BackupManifest manifest;
};

struct RestoreProject {
  std::string slug;
  std::filesystem::path target_brain;  // target/.mossvane/brain
  // Where the project was on the computer the backup was made on (the
  // manifest's text): the restored settings name the target instead.
  std::string original_path;
};

struct RestoreJob {
  std::filesystem::path backup_folder;
  std::vector<std::uint8_t> categories;
  std::vector<RestoreProject> projects;
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> global_brain;
  bool restore_settings = false;
  bool restore_themes = false;
  bool restore_global_agents = false;
  bool restore_global_brain = false;
  bool restart = false;  // handed back in the report
  // The backup's creation time (Unix seconds): the age of what it brings,
  // noted as known content once restored.
  std::uint64_t created_epoch = 0;
};

struct RestoreReport {
  std::uint64_t themes_restored = 0;
  std::size_t projects_restored = 0;
  bool settings_restored = false;
  bool global_agents_restored = false;
  bool global_brain_restored = false;
  bool restart = false;
};

Result<ExportDone> export_backup(const ExportJob& job, FileOps& ops = real_file_ops());
Result<RestoreReport> import_backup(const RestoreJob& job, FileOps& ops = real_file_ops());

// The job thread bodies: one result sent, then a repaint asked for.
void run_export_job(const ExportJob& job, Sender<Result<ExportDone>> result, std::shared_ptr<Waker> waker);
void run_restore_job(const RestoreJob& job, Sender<Result<RestoreReport>> result,
                     std::shared_ptr<Waker> waker);

// The accounts a restore writes, from the backup's "accounts.json" text:
// an account whose id is taken here by an account of another provider or
// address, or whose id has a key stored here without an account of the same
// provider and address to own it (a removed account's key, or any key when
// the local file cannot be read), gets a fresh id under which no key is
// stored, so a key stored here is never sent elsewhere (the restored account
// asks for its own key). Backup text that is not an accounts store is
// returned unchanged: nothing loads accounts from it.
using StoredKeyCheck = std::function<bool(std::string_view account_id)>;
bool account_key_is_stored(std::string_view account_id);
std::string restored_accounts_text(std::string_view backup_text, const std::filesystem::path& local_file,
                                   const StoredKeyCheck& key_stored = account_key_is_stored);

// The settings a restore writes, from the backup's "settings.json" text:
// the recent folders and the project last open name each restored project's
// target in place of its old folder, folders that are not on this computer
// are left out, and the recent folders of this computer's own settings
// (`local_file`) follow the backup's (each folder once, the list's cap of
// five kept). Text that is no settings record is returned unchanged.
struct ProjectMove {
  std::string original_path;
  std::filesystem::path root;
};
std::string restored_settings_text(std::string_view backup_text, const std::filesystem::path& local_file,
                                   const std::vector<ProjectMove>& moves);

// Which ticked parts of `job` hold a file on this computer that changed
// after the backup was made (`job.created_epoch`): a file a restore of that
// part would replace whose content is neither the backup's, nor what the
// program writes by itself, nor content a backup was made of or a restore
// put there no later than this backup (restore_record.hpp). `seeded`
// answers for files of the configuration folder the caller knows the seeds
// of. Never fails; an unreadable file counts as unchanged.
struct NewerData {
  bool settings = false;
  bool themes = false;
  bool global_agents = false;
  bool global_brain = false;
  std::array<bool, 5> categories{};  // by code
  std::vector<bool> projects;        // by the job's projects
  bool any() const;
};
NewerData scan_newer_data(const RestoreJob& job, const SeededCheck& seeded = {});

}  // namespace mossvane
