/*
 * Starts and ends a desktop-control session on one shared record. The begin overloads funnel into
 * the locked variant, which expects its caller to hold the gate, and both release paths funnel
 * into one helper run under that same gate.
 */
#include "tools/app/gui_control.hpp"

namespace mossvane {

ControlSession& control_session() {
  static ControlSession session;
  return session;
}

void begin_control_action(ControlSession& session, std::string_view action,
                          std::chrono::steady_clock::time_point now) {
  begin_control_action(session, action, std::string_view(), now);
}

void begin_control_action(ControlSession& session, std::string_view action, std::string_view run_id,
                          std::chrono::steady_clock::time_point now) {
  std::lock_guard gate(session.gate);
  begin_control_action_locked(session, action, run_id, now);
}

void begin_control_action_locked(ControlSession& session, std::string_view action, std::string_view run_id,
                                 std::chrono::steady_clock::time_point now) {
  // exchange returns the old value, so only the action that raises the flag drops the geometry;
  // later actions of the session keep it.
  if (!session.active.exchange(true)) session.set_geometry(std::nullopt);
  std::lock_guard lock(session.action_mutex);
  session.last_action = ControlAction{std::string(action), now};
  if (run_id.empty()) {
    session.holder.reset();
  } else {
    session.holder = std::string(run_id);
  }
}

namespace {
void release_locked(ControlSession& session) {
  session.active.store(false);
  {
    std::lock_guard lock(session.action_mutex);
    session.last_action.reset();
    session.holder.reset();
  }
  session.set_geometry(std::nullopt);
}
}  // namespace

bool release_desktop_control_held_by(ControlSession& session, std::string_view run_id) {
  // The gate covers both check and release, so the holder cannot change between them. The inner
  // lock ends first because release_locked takes action_mutex again.
  std::lock_guard gate(session.gate);
  {
    std::lock_guard lock(session.action_mutex);
    if (!session.active.load() || !session.holder || run_id.empty() || *session.holder != run_id)
      return false;
  }
  release_locked(session);
  return true;
}

void release_desktop_control(ControlSession& session) {
  std::lock_guard gate(session.gate);
  release_locked(session);
}

}  // namespace mossvane
