// The open and recent projects the project switcher and the projects page
// offer: the workspace on screen, the warm background ones and the recent
// folders, each once, with its agent state; removing a project from that
// list; picking a new project folder with the desktop's folder picker; and
// the saved conversations grouped by project.
//
// Threads: the interface thread. The folder picker runs as a job and its
// answer is applied in a later frame; nothing here blocks on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "main/app.hpp"

namespace mossvane {

// The cached list when it is younger than half a second (and not empty)
// and `force` is off; otherwise rebuilt from the current workspace, the
// warm ones in cache order and the recents.
const std::vector<ProjectListEntry>& open_projects_list(App& app, bool force, double now);

inline constexpr const char* kRemoveCurrentNotice =
    "Close the open project first, then remove it from the list.";
inline constexpr const char* kRemoveRunningNotice =
    "Stop the run on that project before removing it from the list.";
inline constexpr const char* kRemoveSaveFailedNotice =
    "A conversation of that project could not be saved, so it stays in the list.";

// Drops `folder` from the warm cache, the parked conversations and the
// recents; refuses the open project and a project with a run in progress
// with a notice. Parked conversations are saved first on the file jobs, and
// the rest happens in the later frame their saves come back in (refused
// then, with its notice, when one could not be saved). The folder stays on
// disk untouched.
void remove_project_from_list(App& app, const std::filesystem::path& folder, double now);

// Asks for a folder (as a job) and switches to it when one is picked.
void pick_and_open_project_folder(App& app);

// Appends the group of `root` unless it was seen or has no saved chats.
void add_conversation_group(std::vector<ConversationGroup>& groups, std::vector<std::filesystem::path>& seen,
                            const std::filesystem::path& root);
// The groups of `roots` in order, each folder once.
std::vector<ConversationGroup> build_conversation_groups(const std::vector<std::filesystem::path>& roots);
// Rebuilds the groups of the open workspace, then each recent folder, as a
// job; the answer replaces `App::session.conversation_groups` when it is
// applied (the newest request wins).
void refresh_conversation_groups(App& app);

}  // namespace mossvane
