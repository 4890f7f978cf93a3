#include "main/workspace/roster_reload.hpp"

#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/upkeep.hpp"
#include "roster/roster.hpp"

namespace mossvane {

namespace fs = std::filesystem;

bool roster_has_new_agents(const fs::path& root, const std::set<std::string>& known) {
  for (const Agent& agent : load_agent_roster(root)) {
    if (!known.contains(agent.id)) return true;
  }
  return false;
}

namespace {

void refresh(App& app, const fs::path& root, bool new_agents) {
  if (app.window_services.refresh_roster_cache) {
    app.window_services.refresh_roster_cache(app, root, new_agents);
    return;
  }
  PanelGui gui;
  gui.waker = app.waker;
  refresh_roster_cache(app.agent_panel, gui, root, new_agents);
}

}  // namespace

namespace {

// The stamp a job read for `root`, carried out in the view it belongs to:
// the one on screen compares it and reloads on a change; a view gone to
// the warm list meanwhile only learns that no read is on its way, and its
// own next read decides when it comes back.
void apply_roster_stamp(App& app, const fs::path& root, const std::optional<FileStamp>& stamp) {
  WorkspaceView& view = app.workspace_view;
  if (view.workspace_path != root) {
    for (WorkspaceView& warm : app.warm_projects) {
      if (warm.workspace_path == root) warm.roster_stamp_reading = false;
    }
    return;
  }
  view.roster_stamp_reading = false;
  if (stamp == view.roster_file_stamp) return;
  view.roster_file_stamp = stamp;
  // The copy prompts are ranked with follows the file too.
  roster_file_changed(app.agent_panel, root);
  if (app.window_services.reset_agents_tab_picks) app.window_services.reset_agents_tab_picks(app);

  const AgentPanel& panel = app.agent_panel;
  if (panel.roster_cache_root != root || panel.roster_cache.empty()) {
    refresh(app, root, true);
    return;
  }
  std::set<std::string> known;
  for (const Agent& agent : panel.roster_cache) known.insert(agent.id);
  const bool started =
      spawn_app_job(app, [root, known = std::move(known), tx = app.message_tx, waker = app.waker]() mutable {
        const bool new_agents = roster_has_new_agents(root, known);
        (void)tx.send([root, new_agents](App& a) {
          // The workspace on screen changed meanwhile: its own stamp decides.
          if (a.workspace_view.workspace_path == root) refresh(a, root, new_agents);
        });
        if (waker) waker->request_repaint();
      });
  if (!started) refresh(app, root, true);
}

}  // namespace

void reload_roster_if_changed(App& app) {
  WorkspaceView& view = app.workspace_view;
  if (!view.workspace_path) {
    view.roster_file_stamp.reset();
    return;
  }
  if (view.roster_stamp_reading) return;
  const fs::path root = *view.workspace_path;
  view.roster_stamp_reading = true;
  const bool started = spawn_app_job(
      app, [root, shown = view.roster_file_stamp, tx = app.message_tx, waker = app.waker]() mutable {
        const std::optional<FileStamp> stamp = read_file_stamp(agents_file_path(root));
        (void)tx.send([root, stamp](App& a) { apply_roster_stamp(a, root, stamp); });
        // The same time as shown changes nothing: the next frame drawn for
        // another reason takes the answer, and starts the next read.
        if (stamp != shown && waker) waker->request_repaint();
      });
  if (!started) view.roster_stamp_reading = false;
}

}  // namespace mossvane
