/*
 * Runs what extension views ask for and gathers the data they show. An action enters through
 * `run_extension_action`, which picks a handler by its type: a refusal ends as a notice, an
 * accepted command lands in a terminal request slot, and an accepted tool call waits in
 * `extension_views` until the pump's step starts it. Trust is checked and saved on jobs that send
 * their answers back as messages, so the application's state changes only on the interface thread.
 * The hooks work once `install_extension_views_host` has run.
 */
#include "main/hosts/extension_views_host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/desktop_open.hpp"
#include "base/utf8.hpp"
#include "board/board_model.hpp"
#include "catalog/names.hpp"
#include "extensions/agent_tools.hpp"
#include "extensions/data_context.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/hosts/tour_host.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// The pointer leads into the extension list and dies when that list is rebuilt, so it must not be
// kept or carried into a job. With duplicate ids the first entry wins.
const LoadedExtension* find_extension(const App& app, std::string_view id) {
  for (const LoadedExtension& e : app.extension_list.extensions)
    if (e.manifest.id == id) return &e;
  return nullptr;
}

const ViewContribution* find_view(const LoadedExtension& extension, std::string_view id) {
  for (const ViewContribution& v : extension.manifest.views)
    if (v.id == id) return &v;
  return nullptr;
}

// `spawn` holds the application by reference, so the services must not outlive it.
ExtCallServices call_services(App& app) {
  ExtCallServices services;
  services.spawn = [&app](std::function<void()> job) { return spawn_app_job(app, std::move(job)); };
  services.waker = app.waker;
  return services;
}

void notice(App& app, std::string text) { app.hub.status_message = std::move(text); }

// The slot holds one command: a second one queued before the first is taken replaces it.
void queue_command(App& app, std::string command) {
  app.hub.terminal_command_requests[1] = std::move(command);
}

void open_path(App& app, const std::string& written) {
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  // With the workspace /w, "docs/a.md" becomes /w/docs/a.md, while "/etc/hosts" stays as written.
  // Without a workspace a relative path is passed on unchanged.
  const fs::path path =
      (!written.empty() && written.front() == '/') || !root ? fs::path(written) : *root / written;
  // What the desktop's opener refuses (programs, libraries, launchers)
  // opens in the editor instead.
  if (is_external_file_type(path) && check_desktop_target(path.string())) {
    open_with_desktop_app(app, path);
    return;
  }
  if (app.pump_hooks.open_file_in_editor) app.pump_hooks.open_file_in_editor(app, SidebarFileOpen{path});
  app.main_view = MainView::Editor;
}

// The extension view is deselected and the tab is written to the application, the strip and the
// settings alike; a new way of switching tabs has to keep the three in step.
void focus_mission(App& app, const std::string& id) {
  app.frame.strip.selected_view.reset();
  app.sidebar_tab = SidebarTab::Missions;
  app.frame.strip.tab = SidebarTab::Missions;
  app.frame.strip.sidebar_visible = true;
  app.main_view = MainView::MissionBoard;
  // The hook takes over the whole focusing when it is set; otherwise the board is pointed at the
  // mission and its detail opened directly.
  if (app.pump_hooks.focus_board) {
    app.pump_hooks.focus_board(app, true, id);
  } else {
    focus_board_mission(app.board, id);
    app.board.detail_open = true;
  }
  if (app.settings) app.settings->update([](Settings& s) { s.tab = SidebarTab::Missions; });
}

// A project extension's command runs at once when its manifest is trusted
// for the project, else only after the operator agreed.
void request_command(App& app, const LoadedExtension& extension, std::string command) {
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  if (!root) {
    notice(app, "Open a workspace before running an extension's command.");
    return;
  }
  // Everything the job needs is copied out here, because a reload may replace the extension list
  // while the check runs.
  RunCommandConfirmation ask{extension.manifest.id, extension.manifest.name, extension.dir,
                             extension.manifest_sha256, std::move(command)};
  ExtensionViewsState& views = app.extension_views;
  // One check at a time: a click during a running check is dropped, and its command is not kept
  // for later.
  if (views.trust_check_running) return;
  views.trust_check_running = true;
  const bool started = spawn_app_job(
      app, [ask = std::move(ask), root = *root, tx = app.message_tx, waker = app.waker]() mutable {
        const bool trusted = extension_folder_trusted(root, ask.folder, ask.manifest_sha256);
        // Runs on the interface thread when the queue is drained, so it may touch the
        // application's state, which the job itself must not do.
        tx.send([ask = std::move(ask), root, trusted](App& a) mutable {
          // Lowered before the workspace comparison: if the early return came first, a switch
          // would leave the flag raised and every later command would be dropped.
          a.extension_views.trust_check_running = false;
          // A switch while the check ran: the command belonged to the old one.
          if (a.workspace_view.workspace_path != root) return;
          if (trusted) {
            queue_command(a, std::move(ask.command));
          } else {
            a.extension_views.confirmation = std::move(ask);
          }
        });
        if (waker) waker->request_repaint();
      });
  // Without a job no message will come to lower the flag.
  if (!started) views.trust_check_running = false;
}

// The order of the checks decides which notice the operator sees. Fixture servers come first
// because their click only produces a notice, so it needs neither a project extension nor a
// workspace.
void invoke_mcp(App& app, const InvokeMcpAction& action, const LoadedExtension* extension) {
  // Absent arguments become {}, so both the notice and the call carry an object.
  const Json arguments = action.arguments.is_null() ? Json::object() : action.arguments;
  if (is_fixture_server(action.server)) {
    notice(app, fixture_row_click_notice(action.server, action.tool, arguments));
    return;
  }
  if (!extension || extension->scope != ExtensionScope::Project) {
    notice(app, "invoke-mcp is only allowed from project extensions (.mossvane/extensions).");
    return;
  }
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  if (!root) {
    notice(app, "Open a workspace before calling MCP from an extension.");
    return;
  }
  if (!mcp_tool_name(action.server, action.tool)) {
    notice(app, "invoke-mcp needs a server and tool name.");
    return;
  }
  ExtensionViewsState& views = app.extension_views;
  // A call that waits to be started and one that waits for its reply both block a new one.
  if (views.action_reply || views.pending_action_call) {
    notice(app, "An extension MCP call is already running.");
    return;
  }
  // The call uses the trimmed names, while the last field keeps them as written: " srv " and
  // "greet" call srv but give " srv /greet".
  views.pending_action_call =
      ExtActionCall{*root, std::string(trim_unicode(action.server)), std::string(trim_unicode(action.tool)),
                    arguments, action.server + "/" + action.tool};
}

// The narrowest target wins: the view named by the caller, else the sidebar's view if it belongs
// to this extension, else all views of the extension. Loads are forced, so blocks that do not load
// by themselves are included.
void refresh_view(App& app, const std::string& extension_id, const std::optional<std::string>& view_id) {
  if (view_id) {
    load_mcp_result_fixture(app, extension_id, *view_id, true);
    return;
  }
  if (const std::optional<ExtensionViewId>& active = app.frame.strip.selected_view;
      active && active->extension_id == extension_id) {
    load_mcp_result_fixture(app, extension_id, active->view_id, true);
    return;
  }
  const LoadedExtension* extension = find_extension(app, extension_id);
  if (!extension) return;
  // The ids are copied first, so the loop does not walk the manifest while loads run.
  std::vector<std::string> ids;
  for (const ViewContribution& v : extension->manifest.views) ids.push_back(v.id);
  for (const std::string& id : ids) load_mcp_result_fixture(app, extension_id, id, true);
}

}  // namespace

// Reads only what the application already holds and starts no loading. Parts without a source,
// such as git values before the first status, keep their defaults.
ExtDataContext build_ext_data_context(const App& app) {
  ExtDataContext data;
  if (const std::optional<fs::path>& root = app.workspace_view.workspace_path) {
    std::string name = root->filename().string();
    // A path ending in a slash has an empty file name: for /w/app/ the parent is /w/app, which
    // gives "app".
    if (name.empty()) name = root->parent_path().filename().string();
    if (utf8_is_valid(name)) data.workspace_name = std::move(name);
  }
  if (const std::shared_ptr<const GitStatusSnapshot>& status = app.workspace_view.scm.status) {
    data.git_branch = status->branch.value_or(std::string());
    const auto push = [&](ChangedFileKind kind, const std::vector<GitStatusEntry>& entries) {
      for (const GitStatusEntry& entry : entries) {
        // The limit is shared by the four groups, so the order of the pushes below decides what is
        // cut. With a limit of 24, 10 conflicts and 20 staged files give 10 conflict rows and 14
        // staged ones.
        if (data.changed_files.size() >= kExtDataListMax) return;
        data.changed_files.push_back(changed_file_item(kind, entry.path));
      }
    };
    push(ChangedFileKind::Conflict, status->conflicted);
    push(ChangedFileKind::Staged, status->staged);
    push(ChangedFileKind::Modified, status->unstaged);
    push(ChangedFileKind::Untracked, status->untracked);
    // Counted from the full lists, so the number may exceed the rows above. A path that is both
    // staged and modified counts twice.
    const std::size_t changed = status->staged.size() + status->unstaged.size() + status->untracked.size() +
                                status->conflicted.size();
    // Limited before the cast, which would otherwise wrap a larger count around.
    data.git_dirty = static_cast<std::uint32_t>(std::min<std::size_t>(changed, UINT32_MAX));
    data.git_ahead = status->ahead;
    data.git_behind = status->behind;
  }
  std::size_t total = 0;
  for (const Quest& quest : app.board.missions) {
    ++total;
    switch (quest.status) {
      case QuestStatus::Active:
        // Only the list is capped; `total` has already counted the mission.
        if (data.open_missions.size() < kExtDataListMax)
          data.open_missions.push_back(
              open_mission_item(quest.name, quest.id, quest.next_action.value_or(""), quest.description));
        break;
      case QuestStatus::Blocked:
        if (data.blocked_missions.size() < kExtDataListMax)
          data.blocked_missions.push_back(blocked_mission_item(quest.name, quest.id));
        break;
      case QuestStatus::Completed:
        ++data.missions_done;
        break;
      // A failed mission shows up in the total alone.
      case QuestStatus::Failed:
        break;
    }
  }
  data.missions_total = static_cast<std::uint32_t>(std::min<std::size_t>(total, UINT32_MAX));
  data.memory_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(app.memory_tab.project_memories.size(), UINT32_MAX));
  data.skills_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(app.skills_tab.skills.size(), UINT32_MAX));
  return data;
}

// `extension` is null when the id is unknown. Commands and tool calls refuse that case themselves,
// and the other actions do not use the pointer, so a new branch that does must check it.
void run_extension_action(App& app, const ExtAction& action, const std::string& extension_id,
                          const std::optional<std::string>& view_id) {
  const LoadedExtension* extension = find_extension(app, extension_id);
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, OpenUrlAction>) {
          open_address_with_desktop(app, a.url);
        } else if constexpr (std::is_same_v<T, OpenPathAction>) {
          open_path(app, a.path);
        } else if constexpr (std::is_same_v<T, ShowPanelAction>) {
          app.frame.strip.selected_view.reset();
          open_view_by_name(app, a.panel);
        } else if constexpr (std::is_same_v<T, FocusMissionAction>) {
          focus_mission(app, a.id);
        } else if constexpr (std::is_same_v<T, RunCommandAction>) {
          if (!extension || extension->scope != ExtensionScope::Project) {
            notice(app, "Run command is only allowed from project extensions (.mossvane/extensions).");
            return;
          }
          const std::string_view command = trim_unicode(a.command);
          // A blank command is ignored without a notice.
          if (command.empty()) return;
          request_command(app, *extension, std::string(command));
        } else if constexpr (std::is_same_v<T, InvokeMcpAction>) {
          invoke_mcp(app, a, extension);
        } else {
          // Any type without a branch above ends up here, so a new action needs its own branch or
          // it will refresh the view.
          refresh_view(app, extension_id, view_id);
        }
      },
      action);
}

void load_mcp_result_fixture(App& app, const std::string& extension_id, const std::string& view_id,
                             bool forced) {
  // Done before the lookups, so the state follows the open workspace even when the extension or
  // view is missing.
  follow_extension_workspace(app.extension_views, app.workspace_view.workspace_path);
  const LoadedExtension* extension = find_extension(app, extension_id);
  if (!extension) return;
  const ViewContribution* view = find_view(*extension, view_id);
  if (!view) return;
  load_view_bindings(app.extension_views, *extension, *view, app.workspace_view.workspace_path, forced);
}

void start_next_extension_mcp_call(App& app) {
  start_next_extension_mcp_call(app.extension_views, call_services(app));
}

void answer_run_command(App& app, RunCommandAnswer answer) {
  // The question is taken out before the answer is acted on, so a second answer finds nothing and
  // queues nothing.
  std::optional<RunCommandConfirmation> ask = std::exchange(app.extension_views.confirmation, std::nullopt);
  if (!ask || answer == RunCommandAnswer::Cancel) return;
  // Saving the trust runs beside the command, which is queued below without waiting. If saving
  // fails, the command still runs this once and the operator gets a notice. `ask` is copied into
  // the job because its command is still needed here.
  if (answer == RunCommandAnswer::Trust) {
    if (const std::optional<fs::path>& root = app.workspace_view.workspace_path) {
      (void)spawn_app_job(app, [root = *root, ask = *ask, tx = app.message_tx, waker = app.waker]() mutable {
        Status saved = trust_extension(root, ask.folder, ask.manifest_sha256);
        if (saved) return;
        tx.send([text = fmt::format("Couldn't trust {}: {}", ask.extension_name, saved.error().text())](
                    App& a) { a.hub.status_message = text; });
        if (waker) waker->request_repaint();
      });
    }
  }
  queue_command(app, std::move(ask->command));
}

// Disabled extensions are left out, which the stale-view check below relies on.
std::vector<RailExtensionView> rail_extension_views(const App& app) {
  const std::vector<std::string> disabled =
      app.settings ? app.settings->snapshot()->disabled_extensions : std::vector<std::string>{};
  std::vector<RailExtensionView> out;
  for (const EnabledView& v : enabled_extension_views(app.extension_list.extensions, disabled)) {
    out.push_back(RailExtensionView{v.extension->manifest.id, v.view->id,
                                    std::string(trim_unicode(v.view->title)), v.view->icon});
  }
  return out;
}

// Call it after the palette hook it should extend has been set, since a later assignment would
// replace the chain.
void install_extension_views_host(App& app) {
  app.pump_hooks.extension_mcp = [](App& a) {
    follow_extension_workspace(a.extension_views, a.workspace_view.workspace_path);
    apply_extension_mcp(a.extension_views, call_services(a), a.hub.status_message);
  };
  // The pump's extension step starts the next call itself.
  app.pump_hooks.start_next_extension_mcp_call = [](App& a) { start_next_extension_mcp_call(a); };
  app.draw_hooks.enabled_extension_views = [](App& a) { return rail_extension_views(a); };
  app.draw_hooks.dockable_icon_glyph = [](const std::string& icon) { return dockable_icon_glyph(icon); };
  app.logic_hooks.clear_stale_extension_view = [](App& a) {
    std::optional<ExtensionViewId>& selected = a.frame.strip.selected_view;
    if (!selected) return;
    const std::vector<RailExtensionView> views = rail_extension_views(a);
    const bool present = std::any_of(views.begin(), views.end(), [&](const RailExtensionView& v) {
      return v.extension_id == selected->extension_id && v.view_id == selected->view_id;
    });
    // The list holds enabled views only, so disabling an extension closes its view just as
    // removing it does.
    if (!present) selected.reset();
  };
  // The old handler is captured before the assignment replaces it, and still gets every action
  // that is not an extension command.
  app.draw_hooks.run_owned_palette_action = [previous = app.draw_hooks.run_owned_palette_action](
                                                App& a, const PaletteAction& action) {
    if (action.kind == PaletteAction::Kind::ExtensionCommand) {
      // The palette action's id is the extension's. No view is named, so a refresh falls back to
      // the sidebar's view or to all of them.
      if (action.extension_action) run_extension_action(a, *action.extension_action, action.id, std::nullopt);
      return;
    }
    if (previous) previous(a, action);
  };
}

}  // namespace mossvane
