// The window's own services kept in `App`: the phone companion server's
// life cycle and the managed relay's upkeep, the in-place update's apply,
// screenshots, the usage and progress dashboards and the connect-phone
// dialog. The phone companion server, its cloud account and the dialogs'
// bodies belong to other subsystems: they reach the window through the
// seams below, each of which may be left empty (its work is then skipped).
//
// Interface thread only. Plain values, channels and std::function seams;
// no GUI type.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/shared_slot.hpp"
#include "main/dialogs/dashboards.hpp"
#include "main/workspace/file_stamp.hpp"
#include "phone/cloud_controller.hpp"
#include "phone/companion_control.hpp"
#include "phone/connect_phone_state.hpp"
#include "remote/relay_state.hpp"
#include "sessions/run_telemetry.hpp"
#include "settings/settings.hpp"
#include "tools/code/editor_intelligence.hpp"
#include "update/update.hpp"

namespace mossvane {

struct App;
namespace companion {
struct PhoneServerState;
}

// ---- phone companion ---------------------------------------------------------

// What the phone companion server thread shares with the window: it writes,
// the window reads.
struct PhoneServerShared {
  std::atomic<bool> stopped{false};
  std::atomic<std::uint8_t> relay_link{companion::kRelayNone};
  std::atomic<bool> phone_present{false};
  SharedSlot<std::optional<std::string>> present_phone;  // device id
  SharedSlot<std::optional<std::string>> last_drop;      // why the relay link last dropped
  // Unix seconds of the last phone frame through the operator's own relay.
  std::atomic<std::int64_t> self_hosted_phone_seen{0};
};

struct PhoneServerHandle {
  std::shared_ptr<PhoneServerShared> shared = std::make_shared<PhoneServerShared>();
  // Tells the server thread to shut down (it then sets `stopped`).
  std::function<void()> shut_down;
  // Hands a (relay origin, desktop ticket) pair to the managed relay's
  // link, which dials with it; false when the companion has no queue.
  std::function<bool(const std::string& origin, const std::string& ticket)> send_ticket;
};

// What the server's start thread reports once: the handle and, when the
// server came up, its local address ("http://127.0.0.1:{port}").
struct PhoneStartOutcome {
  PhoneServerHandle handle;
  std::optional<std::string> address;
};

// The seams of the phone companion subsystems.
struct PhoneCompanionServices {
  // Starts the server thread; its outcome arrives on the receiver. None:
  // nothing was started.
  std::function<std::optional<Receiver<PhoneStartOutcome>>(App&)> start_server;
  std::function<void(App&)> start_cloud_devices_load;
  // Starts a renewal of the relay's desktop ticket and reports whether it
  // took through `done`, on the interface thread (the frame queue).
  std::function<void(App&, std::function<void(App&, bool ok)> done)> restore_relay_desktop_ticket;
  // Starts the Grok device sign-in on the agent panel's runtime; false when
  // it could not start. Null: the core's device sign-in.
  std::function<bool(App&)> start_grok_device_sign_in;
  // The pairing dialog's contents (drawn by the phone pairing subsystem);
  // sets `done` or `save`.
  struct DialogInputs {
    std::optional<std::uint8_t> relay_link;
    bool phone_present = false;
    std::optional<std::string> last_drop;
  };
  std::function<void(App&, const DialogInputs&, bool* done, bool* save)> show_phone_pairing_dialog;
  std::function<void(const std::string& name)> set_home_screen_name;
  // Whether the managed relay's sign-in is pending or polling, and its cancel.
  std::function<bool(App&)> relay_sign_in_waiting;
  std::function<void(App&)> cancel_cloud_sign_in;
  // The monotonic clock of the relay grace (tests advance their own).
  std::function<std::chrono::steady_clock::time_point()> now;
  // The cloud account's service and the clock of its sign-in polls (none,
  // null: the build's address, the process's clock), and the opener of its
  // confirmation page (null: the desktop's handler on a job).
  std::optional<companion::CloudEndpoint> cloud_endpoint;
  const InterfaceClock* cloud_clock = nullptr;
  std::function<void(const std::string& url)> open_url;
  // Where the upkeep's lines go (null: standard error).
  std::function<void(const std::string&)> log;
};

struct PhoneCompanionState {
  // What the companion's routes share with the desktop (the stores, the
  // hub, the event channel, the workspace root); set by start-up.
  std::shared_ptr<const companion::PhoneServerState> shared;
  PhoneServerState phone_server_state = PhoneServerState::Stopped;
  std::optional<Receiver<PhoneStartOutcome>> start_rx;
  std::optional<PhoneServerHandle> server;
  // The held server's address ("http://127.0.0.1:{port}"), when it came up.
  std::optional<std::string> hosting_address;
  bool phone_server_restart = false;
  std::optional<std::string> relay_presence_seen;
  std::optional<std::chrono::steady_clock::time_point> relay_offline_since;
  bool relay_ticket_restoring = false;
  // The cloud account's controller (with the managed relay's session) and
  // the renewals waiting for its next relay result.
  CloudAccountState cloud;
  std::vector<std::function<void(App&, bool ok)>> ticket_waiters;
  // The connect-phone dialog.
  bool connect_phone_open = false;
  ConnectPhoneState connect_phone;
  PhoneCompanionServices services;
};

// ---- in-place update -----------------------------------------------------------

struct UpdateApplyServices {
  UpdateManagerFactory make_manager;  // null: `make_update_manager`
  // Starts the updater without waiting for it. Null: a detached child.
  std::function<Status(const std::filesystem::path& program, const std::vector<std::string>& args)>
      start_updater;
  // Ends the process if shutdown hangs after the window closed. Null: a
  // detached thread that exits after a grace period.
  std::function<void()> start_exit_watchdog;
};

// ---- screenshots -----------------------------------------------------------------

struct ScreenshotToast {
  std::filesystem::path path;
  double saved_at = 0;  // UI time
  // Set when the picture could not be saved (the path is then empty): the
  // notice says why instead.
  std::optional<std::string> error;
};

struct ScreenshotState {
  std::uint32_t mode_frames = 0;  // screenshot mode's frame counter
  bool requested = false;
  bool pending = false;
  std::optional<ScreenshotToast> toast;
  // The per-user configuration folder (null: the real one; tests point it
  // elsewhere).
  std::function<std::optional<std::filesystem::path>()> config_dir;
};

// ---- screenshot mode's selections --------------------------------------------------

enum class ShotSkillsSection : std::uint8_t { Skills, McpServers, Secrets, Hooks };
enum class ShotCenter : std::uint8_t {
  Editor,
  Welcome,
  Projects,
  Progress,
  Backup,
  ConsolePreview,
  Export,
  Import,
  Clone
};

struct ShotSelections {
  std::optional<SidebarTab> tab;
  std::optional<ShotSkillsSection> section;
  std::optional<std::string> select;  // the item shown selected, as given
  std::optional<ShotCenter> center;
  // The skills tab's canned texts.
  std::optional<std::string> skill_address;
  std::optional<std::string> operator_prompt;
  // The demo workspace (made with `MOSSVANE_BRAIN_DEMO`).
  std::optional<std::filesystem::path> demo_folder;
};

// ---- dashboards ----------------------------------------------------------------------

// The dashboards' open state; their contents draw from the caches, each
// rebuilt on a job when its files change.
struct DashboardHosts {
  bool usage_open = false;
  bool progress_open = false;
  bool open_usage_request = false;
  bool open_progress_request = false;
  UsageCache usage;
  ProgressCache progress;
};

// ---- editor snapshot ---------------------------------------------------------------

// One open editor tab as the snapshot reads it.
struct EditorTabSource {
  std::filesystem::path path;
  std::uint64_t revision = 0;  // changes on every edit
  std::size_t length = 0;      // the text's length in bytes
  std::function<std::string()> text;
};

// One diagnostic of the language servers, positions zero-based as sent.
struct LspDiagnosticEntry {
  std::string uri;
  std::string message;
  std::optional<std::string> source;
  std::optional<std::string> code;
  std::uint32_t start_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_column = 0;
  std::uint8_t severity = 0;
};

// What the editor and the language servers give the snapshot (each seam
// may be empty: no tabs, no diagnostics, no navigation).
struct EditorSources {
  std::function<std::vector<EditorTabSource>(App&)> tabs;
  // None until the servers published diagnostics for a document.
  std::function<std::optional<std::vector<LspDiagnosticEntry>>(App&)> diagnostics;
  std::function<std::optional<NavigationTarget>(App&)> navigation;
  std::function<std::chrono::steady_clock::time_point()> now;  // null: the steady clock
  // Runs an outline extraction off the logic pass (the file's older
  // symbols serve meanwhile); false when it could not start. Null: the
  // extraction runs in the pass.
  std::function<bool(std::function<void()>)> extract;
};

struct WindowServices {
  PhoneCompanionState phone;
  UpdateApplyServices update;
  bool update_apply_started = false;
  // The logic pass asks the window to close (the frame loop ends normally).
  bool close_requested = false;
  ScreenshotState screenshots;
  ShotSelections shot;
  EditorSources editor;
  DashboardHosts dashboards;
  // Resets the agents tab's picks when the roster file changed.
  std::function<void(App&)> reset_agents_tab_picks;
  // Has the agent panel reload its roster cache (null: the panel's own).
  std::function<void(App&, const std::filesystem::path& root, bool new_agents)> refresh_roster_cache;
};

}  // namespace mossvane
