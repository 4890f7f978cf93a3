#include "tools/app/gui_control.hpp"

namespace mossvane {

ControlSession& control_session() {
  static ControlSession session;
  return session;
}

void begin_control_action(ControlSession& session, std::string_view action,
                          std::chrono::steady_clock::time_point now) {
  std::lock_guard gate(session.gate);
  if (!session.active.exchange(true)) session.set_geometry(std::nullopt);
  std::lock_guard lock(session.action_mutex);
  session.last_action = ControlAction{std::string(action), now};
}

void release_desktop_control(ControlSession& session) {
  std::lock_guard gate(session.gate);
  session.active.store(false);
  {
    std::lock_guard lock(session.action_mutex);
    session.last_action.reset();
  }
  session.set_geometry(std::nullopt);
}

}  // namespace mossvane
