#include "agent_panel/chat_saves.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

ChatSaveLine& line_of(AgentPanel& panel) {
  if (!panel.chat_save_line) panel.chat_save_line = std::make_shared<ChatSaveLine>();
  return *panel.chat_save_line;
}

// What a save job reports back.
struct ChatSaveOutcome {
  bool written = false;
  std::optional<std::uint64_t> fingerprint;
  std::string error;
};

}  // namespace

bool start_chat_save(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  LiveSession& s = panel.session;
  ChatSaveLine& line = line_of(panel);
  if (!s.dirty || line.in_flight) return false;
  if (!s.session_root) s.session_root = root;
  if (!s.session_id || !is_valid_session_id(*s.session_id)) s.session_id = new_uuid_v4();
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(line.mutex);
    ticket = ++line.taken;
    line.taken_key = s.mission_session_id;
  }
  auto chat = std::make_shared<SessionChat>(session_chat_of(s));
  auto job = [line = panel.chat_save_line, chat, root, ticket, key = s.mission_session_id, id = *s.session_id,
              turns = s.transcript.size(), messages = s.api_messages.size(), tx = panel.updates.sender,
              waker = gui.waker]() mutable {
    ChatSaveOutcome outcome;
    bool write = false;
    {
      std::unique_lock lock(line->mutex);
      line->idle.wait(lock, [&line] { return !line->writing; });
      // A save of this conversation written on the interface thread since
      // this copy was taken holds newer state: this one is dropped.
      write = ticket > line->superseded;
      line->writing = write;
    }
    if (write) {
      Result<SessionSaveOutcome> saved = save_chat_session(root, *chat);
      outcome.written = saved.has_value();
      if (saved) {
        outcome.fingerprint = chat->saved_fingerprint;
      } else {
        outcome.error = saved.error().text();
      }
      {
        std::lock_guard lock(line->mutex);
        line->writing = false;
      }
      line->idle.notify_all();
    }
    (void)tx.send(
        [line, outcome = std::move(outcome), key, id, turns, messages](AgentPanel& panel, const PanelGui&) {
          line->in_flight = false;
          if (!outcome.error.empty())
            logf(LogPrefix::Mossvane, "agent panel: the conversation was not saved: {}", outcome.error);
          // A conversation replaced meanwhile is no longer the one saved.
          LiveSession* c = find_conversation(panel, key);
          if (c == nullptr || c->session_id != id) return;
          if (!outcome.error.empty()) {
            c->dirty = true;
          } else if (outcome.written && outcome.fingerprint) {
            c->save_fingerprint = SaveFingerprint{turns, messages, *outcome.fingerprint};
          }
        });
    if (waker) waker->request_repaint();
  };
  s.dirty = false;
  line.in_flight = true;
  if (panel.file_jobs) {
    panel.file_jobs(std::move(job));
    return true;
  }
  if (!ensure_agent_runtime(panel).spawn([job = std::move(job)](std::stop_token) mutable { job(); })) {
    // The program is ending: the exit's own save writes this state.
    line.in_flight = false;
    s.dirty = true;
    return false;
  }
  return true;
}

Status save_chat_session_now(AgentPanel& panel, const fs::path& root, std::chrono::milliseconds wait) {
  ChatSaveLine& line = line_of(panel);
  {
    std::unique_lock lock(line.mutex);
    (void)line.idle.wait_for(lock, wait, [&line] { return !line.writing; });
    // A copy of this conversation handed off and not yet written would
    // only put older state over this save; one of another conversation
    // still writes its own file, after this.
    if (line.taken_key == panel.session.mission_session_id) line.superseded = line.taken;
    line.writing = true;
  }
  Status saved = save_chat_session(panel, root);
  {
    std::lock_guard lock(line.mutex);
    line.writing = false;
  }
  line.idle.notify_all();
  if (saved) panel.session.dirty = false;
  return saved;
}

}  // namespace mossvane
