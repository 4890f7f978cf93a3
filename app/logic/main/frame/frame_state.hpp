// The window frame's own state inside `App`: the frame-time history, the
// geometry behind the effects pause, the agent column's and the sidebar's
// width bookkeeping, the window flags the chrome opens and closes, the
// shortcuts the window shell queued, and the seams through which the
// subsystems that draw into the frame (sidebar, agent panel, console dock,
// theme store, extensions, background-job results) are reached until and
// after they land. A seam left empty is skipped; it never fails the frame.
//
// Interface thread only. Plain values and std::function seams (their
// bodies may draw through the current ImGui context; this header includes
// no GUI type).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_palette/palette_action.hpp"
#include "main/workspace/file_stamp.hpp"
#include "main/frame/frame_layout.hpp"
#include "main/frame/shortcuts.hpp"
#include "main/frame/status_inputs.hpp"
#include "main/frame/tab_strip.hpp"
#include "platform/frame_input.hpp"
#include "widgets/modal_rules.hpp"

namespace mossvane {

struct App;

// How many views the main area has (`MainView`).
inline constexpr std::size_t kMainViewCount = 7;

// The newest modification time among `folder` and the "extension.json" of
// each of its entries; none when the folder cannot be read.
std::optional<FileStamp> extension_folder_stamp(const std::filesystem::path& folder);

// An extension view placed in the sidebar, as the rail shows it.
struct RailExtensionView {
  std::string extension_id;
  std::string view_id;
  std::string title;
  std::string icon;  // the view's icon name
};

// The steps of the logic pass that other subsystems carry. Each is called
// at its place in the pass when set.
struct LogicPassHooks {
  // Stands in for `load_theme_registry` on `App::theme_registry` (tests);
  // one error text per theme file that failed. Null: the real loader.
  std::function<std::vector<std::string>(App&)> load_theme_registry;
  // Reloads every extension (global and workspace).
  std::function<void(App&)> load_extensions;
  // The end of every extension load: the open sidebar view closes when it
  // is gone, and the dockable panels follow the enabled dockable views.
  std::function<void(App&)> clear_stale_extension_view;
  std::function<void(App&)> collect_extension_dockables;
  // A notice in the agent panel's active conversation.
  std::function<void(App&, const std::string&)> add_chat_notice;
  std::function<void(App&)> achievement_check;  // every 6 s with a workspace
  std::function<void(App&)> clone_result;
  std::function<void(App&)> repository_list;
  std::function<void(App&)> backup_export_result;
  std::function<void(App&)> backup_restore_result;
  std::function<void(App&)> phone_server_upkeep;
  std::function<void(App&)> relay_upkeep;
  std::function<void(App&)> cloud_account_results;
  std::function<void(App&)> scm_drain;
  std::function<void(App&)> reindex_after_head_change;
  std::function<void(App&)> phone_grok_sign_in;
  std::function<void(App&)> file_index_results;
  std::function<void(App&)> roster_reload;
  std::function<void(App&)> commit_watcher;  // every 3 s with a workspace, not in screenshot mode
  std::function<void(App&)> editor_snapshot;
  // Once, in the first pass (the window is up): the jobs that read what
  // start-up leaves in the secret store (the relay key, the sign-ins).
  std::function<void(App&)> read_stored_secrets;
};

// The panels that other subsystems draw inside the frame. Called inside
// the panel's ImGui window when set.
struct FrameDrawHooks {
  // The sidebar's tabs (`draw_left_sidebar`).
  std::function<void(App&)> draw_left_sidebar;
  // The agent column's body: the per-frame job pump and the agent panel.
  std::function<void(App&, bool effects_paused, bool reduced_effects)> pump_job_results;
  // The main area's body: the console dock and the main-area views.
  std::function<void(App&, const Rect& agent_column, bool effects_paused, bool reduced_effects)>
      show_console_dock;
  // The main area's views, one per `MainView` (by its value), each drawn
  // into the main area's rectangle.
  std::array<std::function<void(App&, const Rect& area)>, kMainViewCount> main_views;
  // Takes the open workspace's live brain activity into the memory views'
  // snapshot while the memory centre is not on screen.
  std::function<void(App&)> take_brain_activity;
  // The agent panel's part of the title bar and of the rail's bottom.
  std::function<void(App&)> title_bar_agent_hook;
  std::function<void(App&)> show_queued_prompts;
  // The operator screenshot (Ctrl+Shift+S).
  std::function<void(App&)> request_screenshot;
  // The console dock's open flag flip (Ctrl+Backtick, Alt+T).
  std::function<void(App&)> toggle_console_dock;
  // The rail's extension views of this frame (`enabled_extension_views`).
  std::function<std::vector<RailExtensionView>(App&)> enabled_extension_views;
  // The icon-font glyph of an extension view's icon name.
  std::function<char32_t(const std::string&)> dockable_icon_glyph;
  // The performance panel's open flag flip (the status bar's chip).
  std::function<void(App&)> toggle_performance_panel;
  // The command palette in commands or files mode (Ctrl+Shift+P, Ctrl+P).
  std::function<void(App&, bool files_mode)> open_palette;
  // The palette's backup export and restore and the extensions' commands:
  // carried out by the hosts of the backup dialogs and extension views.
  std::function<void(App&, const PaletteAction&)> run_owned_palette_action;
  // The source control panel's: clears the file focused in its Change
  // Review pane (and the loaded diff), so the pane lists all changes again.
  std::function<void(App&)> clear_change_review_selection;
  // The memory views' Remember form inside its host; sets `*close` when the
  // memory was saved or the operator cancelled.
  std::function<void(App&, bool* close)> show_remember_form;
};

struct FrameState {
  // Files dropped on the window since the composer last took them, in drop
  // order.
  std::vector<std::filesystem::path> dropped_files;
  // Whether the window has the input focus this frame.
  bool window_focused = true;
  // Durations of the last frames, seconds (each frame's own work, not the
  // idle sleep before it).
  std::deque<float> frame_times;
  // The previous frame's own duration, set by the window loop after it.
  float previous_frame_seconds = 0;
  // Counts the frames drawn, so what several hosts ask for in one frame is
  // worked out once in it.
  std::uint64_t serial = 0;
  WindowGeometry window_geometry;
  double effects_pause_until = 0;
  double window_settle_until = 0;  // a maximise/restore from the bar settles until then
  AgentColumnBook agent_column;
  float sidebar_width = kSidebarDefaultWidth;
  std::optional<float> sidebar_debug_last_width;

  // The rail's tab strip state (the tab mirrors the setting "tab").
  TabStripState strip;
  bool release_notes_open = false;
  bool update_banner_dismissed = false;

  // The enabled extension views for the rail, collected each frame by the
  // extensions' seam.
  std::vector<RailExtensionView> rail_views;

  // What the status bar shows of subsystems not yet on screen.
  PhoneHostState phone_host = PhoneHostState::Off;
  RelayState relay = RelayState::None;

  // Shortcuts the window shell took this frame, applied by the drawing pass.
  std::vector<WindowShortcut> pending_shortcuts;
  // The keys, text and clipboard commands of this frame in their order
  // (shortcuts the window took left out), cleared after the drawing pass.
  FrameInputList input;
  // The touch screen's pinch since the last drawing pass, as a zoom factor
  // (1 without one); set by the window loop before each frame.
  float zoom_delta = 1.0f;

  // The logic pass's own.
  std::optional<std::string> theme_notice;
  std::optional<FileStamp> extension_stamp;
  std::optional<double> last_achievement_check;
  std::optional<double> last_commit_count;
};

}  // namespace mossvane
