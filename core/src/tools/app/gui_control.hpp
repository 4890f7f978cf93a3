// The desktop-control session of the `ComputerControl` tool: one
// process-wide record that the tool's calls (in agent runs) and the window's
// frame pass share. A session begins with the first action accepted while
// the active flag is down; it starts without screenshot geometry, so input
// actions first need a screenshot. The window ends it when no run is active
// any more (`release_desktop_control`).
//
// Locks: the gate lock keeps a release and the start of a tool call from
// interleaving; inside it the latest-action lock and the geometry lock are
// each taken and let go in turn, never both at once. The active flag is an
// atomic the frame pass reads without a lock.
//
// Threads: any. Nothing here fails.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// The screen rectangle the latest image shows and that image's size.
struct ControlGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  bool operator==(const ControlGeometry&) const = default;
};

// The most recent action: its word and the monotonic instant it began.
struct ControlAction {
  std::string name;
  std::chrono::steady_clock::time_point started;
  bool operator==(const ControlAction&) const = default;
};

struct ControlSession {
  std::mutex gate;
  std::atomic<bool> active{false};
  std::mutex action_mutex;
  std::optional<ControlAction> last_action;
  std::mutex geometry_mutex;
  std::optional<ControlGeometry> latest_geometry;
  // The run (its id as text) whose action began or continued the session;
  // none for a session begun outside a run. Guarded by `action_mutex`.
  std::optional<std::string> holder;

  std::optional<std::string> holding_run() {
    std::lock_guard lock(action_mutex);
    return holder;
  }

  std::optional<ControlAction> action() {
    std::lock_guard lock(action_mutex);
    return last_action;
  }
  std::optional<ControlGeometry> geometry() {
    std::lock_guard lock(geometry_mutex);
    return latest_geometry;
  }
  void set_geometry(std::optional<ControlGeometry> geometry) {
    std::lock_guard lock(geometry_mutex);
    latest_geometry = geometry;
  }
};
using DesktopControlState = ControlSession;

// The one session record of the process.
ControlSession& control_session();

// A `ComputerControl` call's action was carried out: raises the active flag
// (forgetting the geometry first when the flag was down, so a new session
// begins) and records the action word with `now`.
void begin_control_action(ControlSession& session, std::string_view action,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The same, recording `run_id` (the acting run's id as text; empty: none) as
// the run that holds the desktop.
void begin_control_action(ControlSession& session, std::string_view action, std::string_view run_id,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The same for a caller that already holds `session.gate`.
void begin_control_action_locked(ControlSession& session, std::string_view action, std::string_view run_id,
                                 std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Ends the session: lowers the active flag, clears the latest action, then
// the geometry, all under the gate lock. Releasing an ended session changes
// nothing.
void release_desktop_control(ControlSession& session);
inline void release_desktop_control() { release_desktop_control(control_session()); }
// Ends the session only when the run `run_id` holds it, so a run that ends
// never takes the desktop from another run that is driving it. True when
// it released.
bool release_desktop_control_held_by(ControlSession& session, std::string_view run_id);

}  // namespace mossvane
