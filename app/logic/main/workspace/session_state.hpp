// What the workspace session keeps in `App`: the seams to the services a
// workspace is announced to (phone companion, local MCP server, source
// control, file index, brain jobs), the window-wide flags the session
// raises (nested project notice, workspace-lock warning, past
// conversations, the Remember form), the saved conversations grouped by
// project, the cached project list, and the receivers of the background
// jobs whose results the frame applies (clone, repository list, backups).
//
// Interface thread only; plain values and std::function seams. A seam left
// empty is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/job_line.hpp"
#include "commands/backup_status.hpp"
#include "main/dialogs/backup_dialogs.hpp"
#include "main/workspace/workspace_view.hpp"
#include "sessions/session_index.hpp"
#include "settings/settings.hpp"
#include "widgets/project_list_state.hpp"

namespace mossvane {

struct App;
// Workspace file jobs, tagged with the folder whose editor layout the job
// only writes (none for other jobs).
using WorkspaceFileJobs = JobLine<std::optional<std::filesystem::path>>;

struct ProjectListEntry {
  std::string name;  // the folder's last component, or the whole path without one
  std::string path;
  bool is_current = false;
  ProjectListState agent_state = ProjectListState::NotOpen;
  bool operator==(const ProjectListEntry&) const = default;
};

// The saved conversations of one project.
struct ConversationGroup {
  std::filesystem::path root;
  std::string name;
  std::vector<SessionSummary> sessions;  // newest first
};

// One repository of the operator's GitHub account, for the clone dialog.
struct GhRepo {
  std::string name_with_owner;
  std::string url;  // the HTTPS address the dialog clones
  std::string ssh_url;
  std::optional<std::string> description;
  bool is_private = false;
  bool operator==(const GhRepo&) const = default;
};

// What a job sends back: its value, or the error text shown.
template <class T>
struct JobOutcome {
  std::optional<T> value;
  std::string error;
};

// Takes one outcome of an optional receiver: the message, or an empty
// outcome when the job ended without one; nothing while the job runs.
template <class T>
std::optional<std::optional<JobOutcome<T>>> take_job_outcome(std::optional<Receiver<JobOutcome<T>>>& rx) {
  if (!rx) return std::nullopt;
  auto got = rx->try_recv();
  if (got.has_message()) {
    rx.reset();
    return std::optional<JobOutcome<T>>(std::move(*got.value));
  }
  if (got.closed()) {
    rx.reset();
    return std::optional<JobOutcome<T>>();
  }
  return std::nullopt;
}

// The clone dialog, present exactly while it is open.
struct CloneDialog {
  std::optional<std::size_t> picked_repo;  // into `account_repos`
  std::string repo_url;
  std::string dest_folder;
  std::vector<GhRepo> account_repos;  // in gh's order; empty without gh
  std::optional<std::string> error;
  bool cloning = false;
  bool loading_repos = false;
  // Stops the running clone's git (Cancel while cloning).
  std::stop_source stop;
};

struct BackupSummary {
  std::filesystem::path folder;
  std::size_t projects = 0;
};
struct RestoreSummary {
  std::size_t projects = 0;
  bool restart_needed = false;
  // The record the restore put in "settings.json", so the one in memory
  // does not write the old one back over it.
  std::optional<Settings> settings;
};

// The services a workspace is announced to and the jobs an open starts,
// filled by their subsystems. Empty: skipped.
struct WorkspaceServices {
  std::function<void(const std::optional<std::filesystem::path>&)> set_phone_workspace_root;
  std::function<void(const std::optional<std::filesystem::path>&)> set_shared_workspace_path;
  std::function<void(const std::optional<std::string>&)> set_shared_project_name;
  // Remote detection, the git watcher, the first status read and the
  // campaign entries of the source control panel for a new root.
  std::function<void(App&, WorkspaceView&, const std::filesystem::path&)> start_source_control;
  std::function<void(App&, ScmMessage)> apply_scm_message;
  // The file index job body (on its own thread): lists the job's workspace
  // and sends one result for its generation while it is current. The
  // session installs `run_file_index_job` when none is set.
  std::function<void(FileIndexJob)> file_index_job;
  // The workspace-open brain job body (on its own thread).
  std::function<void(const std::filesystem::path& root)> workspace_open_brain_job;
  // The campaign resume after a restart, on the open job's thread after the
  // brain preparation (it may wait on the brain write lock): the campaign it
  // resumed, posted back to `resumed_campaign` while `root` is still open.
  // The session installs `resume_campaign_after_restart` when none is set.
  std::function<std::optional<std::string>(const std::filesystem::path& root)> resume_campaigns;
  // Loads a saved conversation into the agent panel.
  std::function<void(App&, const std::filesystem::path& root, const std::string& session_id)>
      open_saved_conversation;
  // The file tree's Refresh.
  std::function<void(App&)> refresh_file_tree;
  // The folder picker (tests answer it); null: the native dialog job.
  std::function<void(App&, std::function<void(std::optional<std::filesystem::path>)>)> pick_folder;
};

struct WorkspaceSessionState {
  // Defined in workspace_session.cpp, so the members' construction and
  // destruction are compiled there once rather than in every file that
  // holds the application object.
  WorkspaceSessionState() noexcept;
  ~WorkspaceSessionState();

  WorkspaceServices services;

  std::optional<std::string> nested_project_notice;
  // A folder named on the command line that could not be opened, said
  // until the operator closes the notice.
  std::optional<std::string> missing_folder_notice;
  // The campaign the last open's resume step resumed (its workspace, its id).
  std::optional<std::pair<std::filesystem::path, std::string>> resumed_campaign;
  bool workspace_lock_warning_open = false;
  bool saved_conversations_open = false;
  bool remember_open = false;
  std::vector<ConversationGroup> conversation_groups;
  std::uint64_t conversation_groups_ticket = 0;

  // The open and recent projects, rebuilt at most every half second.
  std::vector<ProjectListEntry> projects;
  double projects_built_at = 0;

  // What the services were last told.
  std::optional<std::filesystem::path> shared_workspace_path;
  std::optional<std::string> shared_project_name;

  // The agent panel's conversation view must be rebuilt.
  bool conversation_refresh = false;

  // The line of workspace file jobs (made on first use), the number of the
  // last cold open (a view carries the one that opened it) and of the last
  // close asked for (a close whose saves come back after another request
  // is dropped).
  std::shared_ptr<WorkspaceFileJobs> file_jobs;
  std::uint64_t open_generation = 0;
  std::uint64_t close_ticket = 0;

  // Job receivers: present while their job may still deliver.
  std::optional<CloneDialog> clone_dialog;
  std::optional<Receiver<JobOutcome<std::filesystem::path>>> clone_result;
  std::optional<Receiver<JobOutcome<std::vector<GhRepo>>>> repository_list;
  std::optional<Receiver<JobOutcome<BackupSummary>>> backup_export;
  std::optional<Receiver<JobOutcome<RestoreSummary>>> backup_restore;
  std::optional<BackupStatus> backup_status;
  std::optional<ExportDialog> export_dialog;
  std::optional<RestoreDialog> restore_dialog;
  bool backup_job_running = false;
  std::optional<std::filesystem::path> last_backup_folder;
  bool restart_needed = false;
};

}  // namespace mossvane
