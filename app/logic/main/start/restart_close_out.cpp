#include "main/start/restart_close_out.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent_panel/chat_saves.hpp"
#include "agent_panel/restart_resume.hpp"
#include "base/utf8.hpp"
#include "run/phone_notify.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The queue as the hand-off note lists it: each prompt's label, or its
// text when the label is blank; blank ones left out.
std::vector<std::string> queued_texts(const LiveSession& s) {
  std::vector<std::string> out;
  for (const QueuedPrompt& p : s.queue) {
    std::string text = is_blank_text(p.display) ? p.prompt : p.display;
    if (!is_blank_text(text)) out.push_back(std::move(text));
  }
  return out;
}

// The conversation in front (`panel.session`), bound to `root`.
void close_out_conversation(AgentPanel& panel, const fs::path& root) {
  LiveSession& s = panel.session;
  const fs::path brain = s.brain_root.value_or(root);
  (void)queue_restart_continuation(s, brain);
  if (!s.mission_session_id.empty()) (void)checkpoint_mission_for_restart(brain, s.mission_session_id);
  (void)write_restart_handoff(brain, s.mission_session_id, queued_texts(s));
  s.dirty = true;
  if (Status saved = save_chat_session_now(panel, root, std::chrono::seconds(2)); !saved) {
    std::fputs(fmt::format("[session] cannot save the conversation in {} before the restart: {}\n",
                           root.string(), saved.error().text())
                   .c_str(),
               stderr);
  }
}

void mark_and_close_out(AgentPanel& panel) {
  if (mark_interrupted_tool_items(panel.session.transcript)) panel.session.dirty = true;
  if (std::optional<fs::path> root = conversation_root(panel.session)) close_out_conversation(panel, *root);
}

}  // namespace

void close_out_for_restart(App& app) {
  AgentPanel& panel = app.agent_panel;
  // 1.
  bool running = panel.session.running;
  for (const LiveSession& s : panel.background_sessions) running = running || s.running;

  // 2. The conversation in front: the restart note once, at the end.
  if (mark_interrupted_tool_items(panel.session.transcript)) panel.session.dirty = true;
  const std::vector<TranscriptItem>& items = panel.session.transcript;
  if (items.empty() || items.back().role != TurnRole::Note || items.back().text != kRestartNote) {
    add_notice(panel.session, std::string(kRestartNote));
    panel.session.dirty = true;
  }
  if (std::optional<fs::path> root = conversation_root(panel.session)) close_out_conversation(panel, *root);

  // 3. Each background conversation, in its place for the time it takes.
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    swap_in_background_session(panel, i);
    mark_and_close_out(panel);
    swap_in_background_session(panel, i);
  }
  // The conversations of the other open projects are left the same way.
  for (std::size_t p = 0; p < panel.parked_projects.size(); ++p) {
    with_swapped_parked_session(panel, p, std::nullopt, [&] { mark_and_close_out(panel); });
    for (std::size_t b = 0; b < panel.parked_projects[p].background_sessions.size(); ++b) {
      with_swapped_parked_session(panel, p, b, [&] { mark_and_close_out(panel); });
    }
  }

  // 5. Once per close (a second request in the frame finds it closing).
  if (!app.window_services.close_requested) {
    const std::string body(running ? kRestartPhoneBodyInterrupted : kRestartPhoneBody);
    const PhoneNotifyHandles handles = panel.phone_notify;
    (void)spawn_app_job(app, [handles, body] {
      send_phone_notification(handles, PhoneNotificationKind::Attention, kRestartPhoneTitle, body, true);
    });
  }
  // 6.
  app.window_services.close_requested = true;
  if (app.waker) app.waker->request_repaint();
}

}  // namespace mossvane
