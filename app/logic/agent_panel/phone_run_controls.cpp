#include "agent_panel/phone_run_controls.hpp"

#include "run/phone_inbox.hpp"

namespace mossvane {

namespace {

// A conversation whose run waits on the operator: its question is routed
// to it, whichever conversation is in front.
void route_open_question(RemoteHub& hub, const LiveSession& session) {
  if (!session.operator_channel) return;
  if (auto id = session.operator_channel->open_question())
    hub.register_question(*id, session.operator_channel);
}

}  // namespace

void sync_phone_run_controls(AgentPanel& panel) {
  if (!panel.remote_hub) return;
  RemoteHub& hub = *panel.remote_hub;
  route_open_question(hub, panel.session);
  for (const LiveSession& s : panel.background_sessions) route_open_question(hub, s);
  for (const ParkedProject& project : panel.parked_projects) {
    route_open_question(hub, project.session);
    for (const LiveSession& s : project.background_sessions) route_open_question(hub, s);
  }

  // Each run has its own cancel flag, so installing the same run's handles
  // again changes nothing.
  const LiveSession& active = panel.session;
  if (!active.running || active.run_id == 0) {
    hub.clear_run_handles();
  } else {
    hub.set_run_handles(active.operator_channel, active.steer_inbox, active.cancel);
  }
}

}  // namespace mossvane
