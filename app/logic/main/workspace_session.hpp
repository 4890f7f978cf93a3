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
// Threads: the interface thread; what they start runs on the app's job
// runtime and reports through channels. Nothing here fails as a whole:
// every step is best effort and the following steps run regardless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"

namespace mossvane {

// Paths compared component by component (a trailing separator ignored).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// The folder's last component as text, or the whole path without one.
std::string folder_display_name(const std::filesystem::path& folder);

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

// Saves a conversation into `root`'s sessions (its id and fingerprint are
// kept in it); false on a write failure (reported on standard error).
bool save_live_session(LiveSession& session, const std::filesystem::path& root);

// The close-project action; false with a notice when a conversation of the
// project cannot be saved, and with the refusal notice when a run is
// active anywhere.
bool close_project(App& app, double now);

// "Finish or stop the current run before closing the project."
inline constexpr const char* kCloseRefusedNotice =
    "Finish or stop the current run before closing the project.";
// A conversation of the project could not be saved; it stays open.
inline constexpr const char* kConversationSaveFailedNotice =
    "A conversation of this project could not be saved, so it stays open. Check that its .mossvane folder "
    "can be written, then try again.";

// At exit: the front view's layout, then each warm view's, in cache order.
void save_workspace_layouts(App& app);

// Installs the session's own steps into `app`: the exit save, and the
// logic pass's receivers of job results.
void install_workspace_session(App& app);

}  // namespace mossvane
