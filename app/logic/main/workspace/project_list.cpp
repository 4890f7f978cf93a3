/*
 * Builds the lists of known projects from the view on screen, the warm views and the recents in
 * the settings, and takes a folder out of those places again. Slow work (saving conversations, the
 * folder dialog, reading session indexes) is handed off, and its result comes back later as a call
 * with the App. State may have moved on by then, so a removal repeats its refusal check and a
 * group refresh compares its ticket before changing anything.
 */
#include "main/workspace/project_list.hpp"

#include <memory>

#include "main/workspace/workspace_session.hpp"
#include "platform/native_dialog.hpp"
#include "sessions/session_index.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The first entry for a folder wins, so the order of the calls decides the flags: the workspace on
// screen is added first and keeps `is_current` even when the recents name it again.
void add_entry(App& app, std::vector<fs::path>& seen, std::vector<ProjectListEntry>& entries,
               const fs::path& path, bool is_current, bool is_open) {
  for (const fs::path& s : seen) {
    if (same_folder(s, path)) return;
  }
  seen.push_back(path);
  ProjectListEntry entry;
  entry.name = folder_display_name(path);
  entry.path = path.string();
  entry.is_current = is_current;
  // Only the front view and the warm ones are open; a project evicted from
  // the warm cache still has parked conversations, but is not open.
  entry.agent_state =
      is_open ? project_list_state(project_agent_state(app.agent_panel, path)) : ProjectListState::NotOpen;
  entries.push_back(std::move(entry));
}

}  // namespace

const std::vector<ProjectListEntry>& open_projects_list(App& app, bool force, double now) {
  WorkspaceSessionState& s = app.session;
  // A list built at 10.0 is returned as it is at 10.3 and rebuilt at 10.5. An empty list never
  // counts as cached, so it is rebuilt on every call.
  if (!force && now - s.projects_built_at < 0.5 && !s.projects.empty()) return s.projects;
  std::vector<ProjectListEntry> entries;
  std::vector<fs::path> seen;
  if (app.workspace_view.workspace_path)
    add_entry(app, seen, entries, *app.workspace_view.workspace_path, true, true);
  for (const WorkspaceView& warm : app.warm_projects) {
    if (warm.workspace_path) add_entry(app, seen, entries, *warm.workspace_path, false, true);
  }
  if (app.settings) {
    for (const fs::path& r : app.settings->snapshot()->recents)
      add_entry(app, seen, entries, r, false, false);
  }
  // The result refers to this member, so the next rebuild replaces the entries a caller still
  // holds references to.
  s.projects = std::move(entries);
  s.projects_built_at = now;
  return s.projects;
}

namespace {

// The removal's refusals, each with its notice: the open project, and a
// project whose parked conversations have a run going.
bool removal_refused(App& app, const fs::path& folder) {
  AgentPanel& panel = app.agent_panel;
  if (app.workspace_view.workspace_path && same_folder(*app.workspace_view.workspace_path, folder)) {
    push_system_note(panel, kRemoveCurrentNotice);
    return true;
  }
  if (const std::optional<std::size_t> i = parked_index(panel, folder)) {
    const ParkedProject& parked = panel.parked_projects[*i];
    // A run in a background conversation blocks the removal just as one in the project's main
    // session does.
    bool running = parked.session.running;
    for (const LiveSession& s : parked.background_sessions) running = running || s.running;
    if (running) {
      push_system_note(panel, kRemoveRunningNotice);
      return true;
    }
  }
  return false;
}

std::vector<ConversationSave> parked_saves(ParkedProject& parked, const fs::path& folder) {
  return conversation_set_saves(parked.session, parked.background_sessions, folder);
}

// Forgets the folder everywhere without asking; callers check `removal_refused` first. The parked
// index is looked up again here because the list may have changed while the saves ran.
void drop_project(App& app, const fs::path& folder, double now) {
  AgentPanel& panel = app.agent_panel;
  if (const std::optional<std::size_t> i = parked_index(panel, folder)) {
    // What arrived while the first saves ran is saved once more (unchanged
    // conversations are skipped by their fingerprint) before the set goes.
    save_conversations_then(app, parked_saves(panel.parked_projects[*i], folder), {});
    panel.parked_projects.erase(panel.parked_projects.begin() + static_cast<std::ptrdiff_t>(*i));
    app.session.conversation_refresh = true;
  }
  // The predicate skips views without a workspace path, which cannot match any folder.
  std::erase_if(app.warm_projects, [&](const WorkspaceView& v) {
    return v.workspace_path && same_folder(*v.workspace_path, folder);
  });
  bool changed = false;
  if (app.settings) {
    const auto snap = app.settings->snapshot();
    bool in_recents = false;
    for (const fs::path& r : snap->recents) in_recents = in_recents || same_folder(r, folder);
    const bool last = snap->last_workspace && same_folder(*snap->last_workspace, folder);
    if (in_recents || last) {
      // Only the recents feed the project list, so clearing `last_workspace` alone forces no
      // rebuild.
      changed = in_recents;
      app.settings->update([&](Settings& s) {
        std::erase_if(s.recents, [&](const fs::path& r) { return same_folder(r, folder); });
        if (s.last_workspace && same_folder(*s.last_workspace, folder)) s.last_workspace.reset();
      });
    }
  }
  if (changed) open_projects_list(app, true, now);
}

}  // namespace

// With nothing parked the project is dropped within this call. Otherwise the drop waits for the
// saves, and until then the project stays listed and its conversations stay parked.
void remove_project_from_list(App& app, const fs::path& folder, double now) {
  if (removal_refused(app, folder)) return;
  AgentPanel& panel = app.agent_panel;
  const std::optional<std::size_t> parked = parked_index(panel, folder);
  if (!parked) {
    drop_project(app, folder, now);
    return;
  }
  // Each conversation is saved before it is dropped; one that cannot be
  // saved keeps the whole set, and the project stays in the list.
  save_conversations_then(app, parked_saves(panel.parked_projects[*parked], folder),
                          [folder](App& a, bool saved) {
                            if (!saved) {
                              push_system_note(a.agent_panel, kRemoveSaveFailedNotice);
                            } else if (!removal_refused(a, folder)) {
                              // The refusal was checked again because the project may have been
                              // opened, or a run started, during the saves. The clock is read anew
                              // since the caller's `now` is from an earlier frame.
                              drop_project(a, folder, interface_clock().now_seconds());
                            }
                          });
}

void pick_and_open_project_folder(App& app) {
  // Holds only the sender and the waker, not the App, so it can be called from the picker's job;
  // the switch itself runs when the message is applied.
  auto apply = [tx = app.message_tx, waker = app.waker](std::optional<fs::path> picked) mutable {
    if (!picked) return;  // cancelled: nothing changes
    tx.send([folder = *picked](App& a) { switch_workspace(a, folder); });
    if (waker) waker->request_repaint();
  };
  if (app.session.services.pick_folder) {
    app.session.services.pick_folder(app, std::move(apply));
    return;
  }
  start_folder_picker_job(ensure_agent_runtime(app.agent_panel), FolderPickerRequest{}, std::move(apply));
}

void add_conversation_group(std::vector<ConversationGroup>& groups, std::vector<fs::path>& seen,
                            const fs::path& root) {
  for (const fs::path& s : seen) {
    if (same_folder(s, root)) return;
  }
  // Recorded before the sessions are read, so a folder without chats that turns up twice is read
  // only once.
  seen.push_back(root);
  std::vector<SessionSummary> sessions = list_session_summaries(root);
  if (sessions.empty()) return;
  groups.push_back(ConversationGroup{root, folder_display_name(root), std::move(sessions)});
}

std::vector<ConversationGroup> build_conversation_groups(const std::vector<fs::path>& roots) {
  std::vector<ConversationGroup> groups;
  std::vector<fs::path> seen;
  for (const fs::path& root : roots) add_conversation_group(groups, seen, root);
  return groups;
}

void refresh_conversation_groups(App& app) {
  std::vector<fs::path> roots;
  if (app.workspace_view.workspace_path) roots.push_back(*app.workspace_view.workspace_path);
  if (app.settings) {
    for (const fs::path& r : app.settings->snapshot()->recents) roots.push_back(r);
  }
  // Of requests 4 and 5, the answer to 4 finds the counter at 5 and is dropped, even if it arrives
  // last.
  const std::uint64_t ticket = ++app.session.conversation_groups_ticket;
  // The sessions indexes are read off the interface thread; the newest
  // request's answer replaces the list in a later frame.
  const bool started = spawn_app_job(
      app, [roots = std::move(roots), tx = app.message_tx, waker = app.waker, ticket]() mutable {
        auto groups = std::make_shared<std::vector<ConversationGroup>>(build_conversation_groups(roots));
        tx.send([groups, ticket](App& a) {
          if (a.session.conversation_groups_ticket == ticket)
            a.session.conversation_groups = std::move(*groups);
        });
        if (waker) waker->request_repaint();
      });
  // The ticket has already moved on, so an earlier job still running cannot fill the cleared list.
  if (!started) app.session.conversation_groups.clear();
}

}  // namespace mossvane
