// What the phone panels and the cloud account controller may do to the
// running phone companion, and what they may read of it: the host binds
// these to the window's server handle and its life cycle, so the panels and
// the controller never hold the application record.
//
// Interface thread only. Every seam may be empty: reads then give "off",
// actions do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mossvane {

// The companion server's run state, one byte.
enum class PhoneServerState : std::uint8_t { Stopped = 0, Starting = 1, Running = 2, StopRequested = 3 };

struct CompanionControl {
  std::function<PhoneServerState()> state;
  // Whether a server handle is held, and its relay link state (none
  // without a handle).
  std::function<bool()> handle_held;
  std::function<std::optional<std::uint8_t>()> relay_link;
  // Starts the server unless it is starting or running.
  std::function<void()> launch;
  // Stops it (starting or running only).
  std::function<void()> stop;
  // Stops it with a restart pending (starting or running only).
  std::function<void()> restart;
  // Clears a pending restart.
  std::function<void()> cancel_restart;
  // Hands a (relay origin, desktop ticket) pair to the running companion;
  // false when it has no queue or the queue is gone.
  std::function<bool(const std::string& origin, const std::string& ticket)> send_ticket;
  // The connect-phone dialog's managed link, and its opening.
  std::function<void(std::optional<std::string>)> set_phone_pairing_url;
  std::function<void()> open_connect_phone;

  PhoneServerState run_state() const { return state ? state() : PhoneServerState::Stopped; }
  bool starting_or_on() const {
    const PhoneServerState s = run_state();
    return s == PhoneServerState::Starting || s == PhoneServerState::Running;
  }
};

}  // namespace mossvane
