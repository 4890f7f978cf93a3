/*
 * Work posted here runs on the panel's agent runtime and sends its result, a callable, through
 * `panel.updates`; the drain later calls it with the panel. An update can look up its conversation
 * by key at that moment: first the one in front, then the background list, then the parked
 * projects. `with_conversation` searches in the same order but swaps the match into
 * `panel.session` while a callback runs.
 */
#include "agent_panel/panel_updates.hpp"

#include <utility>

namespace mossvane {

bool post_panel_job(AgentPanel& panel, const PanelGui& gui, std::function<PanelUpdate()> work,
                    std::source_location where) {
  return post_panel_refresh(
      panel, gui, [work = std::move(work)] { return PanelRefresh{work(), true}; }, where);
}

bool post_panel_refresh(AgentPanel& panel, const PanelGui& gui, std::function<PanelRefresh()> work,
                        std::source_location where) {
  return ensure_agent_runtime(panel).spawn(
      [work = std::move(work), tx = panel.updates.sender, waker = gui.waker, where](std::stop_token) mutable {
        PanelRefresh refresh = work();
        // An empty update ends the job here, with nothing queued and no repaint, although the post
        // returned true.
        if (!refresh.update) return;
        // Sent before the repaint is asked for, so the frame that the wake brings finds the update
        // in the channel.
        tx.send(std::move(refresh.update));
        if (refresh.changes_view && waker) waker->request_repaint(where);
      });
}

bool drain_panel_updates(AgentPanel& panel, const PanelGui& gui) {
  bool any = false;
  while (true) {
    auto got = panel.updates.receiver.try_recv();
    if (!got.has_message()) break;
    (*got.value)(panel, gui);
    any = true;
  }
  return any;
}

LiveSession* find_conversation(AgentPanel& panel, std::string_view key) {
  // Without this test an empty key would match a conversation whose own key is still empty.
  if (key.empty()) return nullptr;
  if (panel.session.mission_session_id == key) return &panel.session;
  for (LiveSession& s : panel.background_sessions) {
    if (s.mission_session_id == key) return &s;
  }
  for (ParkedProject& project : panel.parked_projects) {
    if (project.session.mission_session_id == key) return &project.session;
    for (LiveSession& s : project.background_sessions) {
      if (s.mission_session_id == key) return &s;
    }
  }
  return nullptr;
}

LiveSession* conversation_of_job(AgentPanel& panel, std::string_view key) {
  // Null when a key was given but its conversation has closed since.
  return key.empty() ? &panel.session : find_conversation(panel, key);
}

bool with_conversation(AgentPanel& panel, std::string_view key, const std::function<void()>& op) {
  if (key.empty()) return false;
  if (panel.session.mission_session_id == key) {
    op();
    return true;
  }
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    if (panel.background_sessions[i].mission_session_id != key) continue;
    // `op` may change the list, so the loop returns right after the swap instead of going on.
    with_swapped_background(panel, i, op);
    return true;
  }
  for (std::size_t p = 0; p < panel.parked_projects.size(); ++p) {
    ParkedProject& project = panel.parked_projects[p];
    if (project.session.mission_session_id == key) {
      with_swapped_parked_session(panel, p, std::nullopt, op);
      return true;
    }
    for (std::size_t i = 0; i < project.background_sessions.size(); ++i) {
      if (project.background_sessions[i].mission_session_id != key) continue;
      with_swapped_parked_session(panel, p, i, op);
      return true;
    }
  }
  return false;
}

}  // namespace mossvane
