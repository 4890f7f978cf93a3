// The workspace session: making a folder the workspace on screen.
//
// `switch_workspace` is the one entry for every way of opening a project.
// The leaving workspace is not closed: its whole `WorkspaceView` is parked
// in the warm-project cache (at most two background workspaces, the oldest
// evicted) with its workers running, and its conversations are parked in
// the agent panel, so coming back is instant. A folder that is not warm is
// opened cold by `open_workspace`: seeds, the session lock, the brain
// steps, source control, the `.mossvane/` watcher, the file index, the
// editor layout, and finally `announce_workspace` telling the background
// services which folder is current. `close_project` returns the window to
// no project.
//
// Threads: the interface thread, which never waits on the disk here: the
// file work of an open, a switch and a close runs on the workspace file
// jobs in posting order, and its results come back through the app's
// message channel in a later frame (a result for a view that was closed or
// evicted meanwhile is dropped). Nothing here fails as a whole: every step
// is best effort and the following steps run regardless.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "sessions/session_file.hpp"

namespace mossvane {

// Paths compared component by component (a trailing separator ignored).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// The folder's last component as text, or the whole path without one.
std::string folder_display_name(const std::filesystem::path& folder);

// The parked conversation set of `folder`, by its place in the panel's list.
std::optional<std::size_t> parked_index(const AgentPanel& panel, const std::filesystem::path& folder);

// The nested project notice text for `inner` inside `outer`.
std::string nested_project_notice(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The cold open of `root` into the front view.
void open_workspace(App& app, const std::filesystem::path& root);
void switch_workspace(App& app, const std::filesystem::path& folder);
// Parks `view`; the folder of the view that had to be evicted, if any.
std::optional<std::filesystem::path> evict_warm_projects(std::vector<WorkspaceView>& cache,
                                                         WorkspaceView view);
void announce_workspace(App& app, const std::filesystem::path& folder);

// Points the index at its root and starts its job (see the definition).
void start_file_index_job(App& app, FileIndexState& index);

// One conversation's save, copied on the interface thread and written on
// the workspace file jobs.
struct ConversationSave {
  std::filesystem::path root;
  std::string key;  // the conversation's mission_session_id
  SessionChat chat;
  std::size_t transcript_len = 0;
  std::size_t api_messages_len = 0;
  bool written = false;
};
// The saves of a conversation set: `front` and each of `background`, each
// into its own folder, else into `root`.
std::vector<ConversationSave> conversation_set_saves(LiveSession& front, std::vector<LiveSession>& background,
                                                     const std::filesystem::path& root);
// Writes `saves` in order on the file jobs; in a later frame each written
// conversation that still exists learns its save fingerprint, then `then`
// (when set) is told whether every save was written.
void save_conversations_then(App& app, std::vector<ConversationSave> saves,
                             std::function<void(App&, bool all_saved)> then);

// Posts the view's layout save (none while its open has not come back).
void post_layout_save(App& app, const WorkspaceView& view);

// The close-project action: false with the refusal notice when a run is
// active anywhere (nothing to close: false). Otherwise the project's
// conversations are saved on the file jobs and, in a later frame, the
// project closes; when one of them cannot be saved it stays open with a
// notice.
bool close_project(App& app);

// "Finish or stop the current run before closing the project."
inline constexpr const char* kCloseRefusedNotice =
    "Finish or stop the current run before closing the project.";
// A conversation of the project could not be saved; it stays open.
inline constexpr const char* kConversationSaveFailedNotice =
    "A conversation of this project could not be saved, so it stays open. Check that its .mossvane folder "
    "can be written, then try again.";

// How long the exit waits for the file jobs before saving the layouts.
inline constexpr std::chrono::milliseconds kExitFileJobsWait{10'000};

// At exit, on the calling thread: the front view's layout, then each warm
// view's, in cache order, each written once.
void save_workspace_layouts(App& app);

// Installs the session's own steps into `app`: the exit save, and the
// logic pass's receivers of job results.
void install_workspace_session(App& app);

}  // namespace mossvane
