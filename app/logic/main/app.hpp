// `App`: the one application object of the process. `build_app` fills it
// on the boot thread; from then on it belongs to the interface thread,
// where each frame runs its logic pass and then its drawing pass. Other
// threads reach it only through its channels, shared flags and the
// process's phone hub.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account_manager/account_manager.hpp"
#include "accounts/oauth_settings.hpp"
#include "agent_panel/agent_panel.hpp"
#include "agents_tab/agents_tab.hpp"
#include "audio/tone.hpp"
#include "base/channel.hpp"
#include "base/folder_watcher.hpp"
#include "base/waker.hpp"
#include "board/board_state.hpp"
#include "command_palette/palette.hpp"
#include "computer_control_hud/hud.hpp"
#include "diagnostics/idle_trace.hpp"
#include "editor/editor_tabs.hpp"
#include "extension_dockable/ext_dockable.hpp"
#include "extension_views/extension_views.hpp"
#include "extensions/extension_list.hpp"
#include "hub/extensions_tab.hpp"
#include "hub/hub_state.hpp"
#include "learning_dockable/learning_dock.hpp"
#include "main/frame/achievement_toasts.hpp"
#include "main/frame/console_dock.hpp"
#include "main/frame/dock_frame.hpp"
#include "main/dialogs/feedback.hpp"
#include "main/frame/frame_state.hpp"
#include "main/hosts/host_hooks.hpp"
#include "main/frame/oversight_buttons.hpp"
#include "main/workspace/session_state.hpp"
#include "main/start/window_services.hpp"
#include "main/workspace/workspace_view.hpp"
#include "memory/artifact_library.hpp"
#include "memory/memory_detail.hpp"
#include "memory/memory_tab_state.hpp"
#include "perf/perf_dock.hpp"
#include "portraits/avatar_textures.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_window.hpp"
#include "skills_tab/skills_tab_state.hpp"
#include "terminal_panel/terminal_panel.hpp"
#include "theme/theme.hpp"
#include "tools/code/editor_intelligence.hpp"
#include "tour/tour.hpp"
#include "update/update.hpp"

namespace mossvane {

struct App;

// Work handed back to the interface thread by background jobs.
using AppMessage = std::function<void(App&)>;

// What the main area shows (stored as one byte).
enum class MainView : std::uint8_t {
  ChangeReview = 0,
  Editor = 1,
  MissionBoard = 2,
  MemoryCentre = 3,
  Skills = 4,
  Projects = 5,
  Agents = 6
};

// The local MCP server's start report: its endpoint, or why there is none.
struct LocalMcpServer {
  std::optional<std::string> url;    // "http://127.0.0.1:{port}/mcp"
  std::optional<std::string> error;  // set when it did not start
};

struct App {
  // The channels are connected from the start, so every `App` (the
  // program's and a test's) can post and drain. Both are defined in
  // build_app.cpp: inline, the members' construction and destruction were
  // compiled again in every file that made an `App`.
  App();
  ~App();

  // The workspace on screen and the warm background ones.
  WorkspaceView workspace_view;
  std::vector<WorkspaceView> warm_projects;

  Sender<AppMessage> message_tx;
  Receiver<AppMessage> message_rx;
  // Agent requests to open a project whose folder a job is looking up.
  std::size_t projects_being_looked_up = 0;

  std::shared_ptr<SettingsStore> settings;

  bool whats_new = false;
  // The first-run set-up shows until "Start working".
  bool show_first_run = false;
  // "Start working" was pressed before a model was connected (or with no
  // project open): the set-up event is logged once both are there.
  bool setup_finish_pending = false;
  // What the set-up's git card knows: the last probe's answer (none until
  // the first probe ends) and whether a probe runs.
  std::optional<bool> git_found;
  bool git_check_running = false;
  SidebarTab sidebar_tab = SidebarTab::Files;
  MainView main_view = MainView::ChangeReview;

  ThemeRegistry theme_registry;
  ThemeSpec active_theme = builtin_themes().front();

  // The settings window's open flag, page, place and page state.
  SettingsWindowState settings_window;
  // The OAuth client settings last applied to the process (start-up sets
  // them; the logic pass re-applies when the record's "oauth_*" keys change).
  std::optional<OAuthSettings> oauth_applied;

  // Watchers of the themes and the global extensions folder; null when the
  // folder is unknown or inotify refused. The flags are read and cleared by
  // the logic pass in one exchange.
  std::unique_ptr<DebouncedFolderWatcher> themes_watcher;
  std::unique_ptr<DebouncedFolderWatcher> extensions_watcher;
  std::shared_ptr<std::atomic<bool>> themes_changed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> extensions_changed = std::make_shared<std::atomic<bool>>(false);
  ExtensionListState extension_list;
  // The Extensions tab's job answers and its chooser and opener programs.
  ExtensionsTabState extensions_tab;
  // The extension views' calls, results, form texts and the run-command
  // waiting for consent (the active view is `frame.strip.selected_view`).
  ExtensionViewsState extension_views;

  std::shared_ptr<EditorIntelligence> editor_intelligence;
  AgentPanel agent_panel;
  // The call screen's portraits: read on the first drawing pass and again
  // whenever the settings change them, uploaded a frame later.
  PortraitSlots portrait_slots;
  PortraitSlotLoad portrait_slot_load;
  // The agents' pictures being loaded for the window's texture cache.
  AvatarLoads avatar_loads;
  AccountManager account_manager;
  // The Memory tab's lists, switches and background work.
  MemoryTabState memory_tab;
  // The memory detail window: the memory it shows and its copy of the
  // workspace's memories.
  MemoryDetailWindow memory_detail;
  // The Artifacts tab's copy of the library and its switches.
  ArtifactsTabState artifacts_tab;
  // The mission board's copy of the stores, shared by the Missions tab.
  MissionBoardState board;
  // The capability lists of the Skills tab and the skills page.
  SkillsTabState skills_tab;
  // The Agents tab's roster, editor and class defaults.
  AgentsTabState agents_tab;

  // The console dock's terminal: its tabs, shells and dock settings.
  TerminalPanel terminal;
  AudioState audio;
  LocalMcpServer mcp_server;

  std::optional<std::string> screenshot_mode;  // MOSSVANE_SHOT when set and valid text
  IdleTrace idle_trace;

  // The folder start-up chose to open (the workspace session opens it) and
  // the conversation "--session" named.
  std::optional<std::filesystem::path> workspace_to_open;
  std::optional<std::string> pending_session;

  UpdateStatus update_status;
  Sender<UpdateStatus> update_tx;
  Receiver<UpdateStatus> update_rx;
  bool startup_update_check_started = false;
  bool stored_secrets_read_started = false;

  // The window frame's own state and the seams the subsystems drawing into
  // it fill.
  FrameState frame;
  // The "Report & feedback" dialog and where its reports go.
  BugReportState bug_report;
  SupportEndpoint support_endpoint;
  // The achievement check's state and the toasts waiting on screen.
  AchievementToasts achievements;
  LogicPassHooks logic_hooks;
  FrameDrawHooks draw_hooks;
  // The command palette and file finder floating over the window.
  PaletteState palette;
  // The running guided tour or agent guide, and the Learning Center's part
  // in it.
  TourState tour;

  // The dockable tools beside the agent column: one per extension view
  // placed as a dockable, the Learning Center, the performance panel and
  // the debug panel (the console's flags are the terminal's), their bodies'
  // seams, and the drawing pass's build time up to the floating tools
  // (milliseconds), which the performance panel shows.
  std::vector<ExtDockableState> extension_dockables;
  LearningDock learning_center;
  PerfDock perf_panel;
  DebugDock debug_dock;
  // The seam's Dockables settings popper.
  DockablesSettingsState dockables_settings;
  DockHooks dock_hooks;
  float ui_build_ms = 0.0f;
  // The title bar's Review Queue and Agent Command Center seams.
  OversightHooks oversight_hooks;

  std::shared_ptr<Waker> waker = std::make_shared<NullWaker>();
  // Saves each workspace's UI state at exit (the workspace session fills it).
  std::function<void(App&)> save_workspaces;

  // The workspace session: switching, the project list, its modals and the
  // background jobs' receivers.
  WorkspaceSessionState session;

  // The sidebar hub and the agent column's event pump: slots, requests and
  // seams; and the desktop-control HUD.
  HubState hub;
  PumpHooks pump_hooks;
  SidebarHooks sidebar_hooks;
  HudState hud;
  // The window's services: phone upkeep, update apply, screenshots,
  // dashboards.
  WindowServices window_services;
};

// Runs `job` on the process's job runtime (the agent panel's, built on first
// use and shut down at exit with a bounded wait), never on a thread nobody
// owns. False when it could not start (after shutdown); the job is then
// dropped unrun.
bool spawn_app_job(App& app, std::function<void()> job);

}  // namespace mossvane
