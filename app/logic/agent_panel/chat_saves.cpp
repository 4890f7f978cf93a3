#include "agent_panel/chat_saves.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_updates.hpp"
#include "base/log.hpp"
#include "base/path_identity.hpp"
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
  std::optional<Error> error;
};

// A copy of the foreground conversation handed to the file line, with what
// its result needs to find the conversation again.
struct TakenCopy {
  std::shared_ptr<SessionChat> chat;
  std::uint64_t ticket = 0;
  std::string key;
  std::string id;
  std::size_t turns = 0;
  std::size_t messages = 0;
};

// Copies the foreground conversation for a save (its file id is fixed now,
// so every later save names the same file) and takes the copy's ticket.
TakenCopy take_copy(AgentPanel& panel, LiveSession& s, const fs::path& root) {
  ChatSaveLine& line = line_of(panel);
  if (!s.session_root) s.session_root = root;
  if (!s.session_id || !is_valid_session_id(*s.session_id)) s.session_id = new_uuid_v4();
  TakenCopy copy;
  {
    std::lock_guard lock(line.mutex);
    copy.ticket = ++line.taken;
    line.taken_key = s.mission_session_id;
  }
  copy.chat = std::make_shared<SessionChat>(session_chat_of(s));
  copy.key = s.mission_session_id;
  copy.id = *s.session_id;
  copy.turns = s.transcript.size();
  copy.messages = s.api_messages.size();
  s.dirty = false;
  ++line.in_flight;
  return copy;
}

// Writes a copy once no other save is being written, unless a save written
// on the interface thread since it was taken holds newer state (file line).
ChatSaveOutcome write_copy(ChatSaveLine& line, SessionChat& chat, const fs::path& root,
                           std::uint64_t ticket) {
  ChatSaveOutcome outcome;
  {
    std::unique_lock lock(line.mutex);
    line.idle.wait(lock, [&line] { return !line.writing; });
    if (ticket <= line.superseded) return outcome;
    line.writing = true;
  }
  Result<SessionSaveOutcome> saved = save_chat_session(root, chat);
  outcome.written = saved.has_value();
  if (saved) {
    outcome.fingerprint = chat.saved_fingerprint;
  } else {
    outcome.error = saved.error();
  }
  {
    std::lock_guard lock(line.mutex);
    line.writing = false;
  }
  line.idle.notify_all();
  return outcome;
}

// Applies a save's result to the conversation it was taken from, wherever
// that conversation has gone (interface thread).
void land_copy(AgentPanel& panel, const TakenCopy& copy, const ChatSaveOutcome& outcome) {
  --line_of(panel).in_flight;
  if (outcome.error)
    logf(LogPrefix::Mossvane, "agent panel: the conversation was not saved: {}", outcome.error->text());
  // A conversation replaced meanwhile is no longer the one saved.
  LiveSession* c = find_conversation(panel, copy.key);
  if (c == nullptr || c->session_id != copy.id) return;
  if (outcome.error) {
    c->dirty = true;
  } else if (outcome.written && outcome.fingerprint) {
    c->save_fingerprint = SaveFingerprint{copy.turns, copy.messages, *outcome.fingerprint};
  }
}

// Hands a job to the panel's file line (the workspace's file jobs when the
// window set one, else the agent runtime); false when it could not start.
bool hand_to_file_line(AgentPanel& panel, std::function<void()> job) {
  if (panel.file_jobs) {
    panel.file_jobs(std::move(job));
    return true;
  }
  return ensure_agent_runtime(panel).spawn([job = std::move(job)](std::stop_token) mutable { job(); });
}

// A copy whose job could not start: the conversation stays marked, so the
// exit's own save writes this state.
void give_back(AgentPanel& panel, const TakenCopy& copy) {
  --line_of(panel).in_flight;
  if (LiveSession* c = find_conversation(panel, copy.key)) c->dirty = true;
}

// Hands a copy of `s` to the file line; false when no job could start.
bool hand_off_save(AgentPanel& panel, const PanelGui& gui, LiveSession& s, const fs::path& root) {
  TakenCopy copy = take_copy(panel, s, root);
  auto job = [line = panel.chat_save_line, copy, root, tx = panel.updates.sender,
              waker = gui.waker]() mutable {
    ChatSaveOutcome outcome = write_copy(*line, *copy.chat, root, copy.ticket);
    copy.chat.reset();
    (void)tx.send([copy = std::move(copy), outcome = std::move(outcome)](AgentPanel& panel, const PanelGui&) {
      land_copy(panel, copy, outcome);
    });
    if (waker) waker->request_repaint();
  };
  if (hand_to_file_line(panel, std::move(job))) return true;
  give_back(panel, copy);
  return false;
}

// The background conversations of `root` that a save may write: the
// operator's own chats, and any other one that was saved before (it was in
// front once). A dispatch, campaign or automation run nobody looked at gets
// no chat file of its own from being behind.
bool background_chat_of(const LiveSession& s, const fs::path& root) {
  if (!s.session_root || !same_path(*s.session_root, root) || s.mission_session_id.empty()) return false;
  const bool operators = !s.dispatch_id && !s.campaign_run && !s.automation_key;
  return operators || s.session_id.has_value();
}

}  // namespace

bool start_chat_save(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  LiveSession& s = panel.session;
  ChatSaveLine& line = line_of(panel);
  if (!s.dirty || line.in_flight != 0) return false;
  // A streaming run changes the chat every frame: its saves are paced, and
  // the state left marked meanwhile goes in the next one.
  const double now = gui.now();
  if (s.running && line.last_started_at && now - *line.last_started_at < kRunSaveInterval) {
    // The window sleeps between events: without a frame when the pause is
    // over, the last words of a reply that then stalls would wait unsaved
    // for the next event (and be lost to a crash meanwhile).
    if (gui.waker) {
      const double wait = kRunSaveInterval - (now - *line.last_started_at);
      gui.waker->request_repaint_after(static_cast<std::uint32_t>(std::ceil(std::max(wait, 0.0) * 1000.0)) + 1);
    }
    return false;
  }
  line.last_started_at = now;
  return hand_off_save(panel, gui, s, root);
}

bool start_background_chat_save(AgentPanel& panel, const PanelGui& gui, const fs::path& root) {
  ChatSaveLine& line = line_of(panel);
  std::erase_if(line.background_started_at, [&](const auto& entry) {
    return std::none_of(panel.background_sessions.begin(), panel.background_sessions.end(),
                        [&](const LiveSession& s) { return s.mission_session_id == entry.first; });
  });
  if (line.in_flight != 0) return false;
  const double now = gui.now();
  LiveSession* pick = nullptr;
  double pick_at = 0;
  std::optional<double> next_due;
  for (LiveSession& s : panel.background_sessions) {
    if (!s.dirty || !background_chat_of(s, root)) continue;
    const auto last = line.background_started_at.find(s.mission_session_id);
    const double at = last == line.background_started_at.end() ? -1.0 : last->second;
    if (s.running && at >= 0 && now - at < kRunSaveInterval) {
      const double due = at + kRunSaveInterval;
      next_due = next_due ? std::min(*next_due, due) : due;
      continue;
    }
    if (pick == nullptr || at < pick_at) {
      pick = &s;
      pick_at = at;
    }
  }
  if (pick == nullptr) {
    // As in front: a reply that stalls after a paced change is saved
    // when the pause is over, not at the next event.
    if (next_due && gui.waker)
      gui.waker->request_repaint_after(
          static_cast<std::uint32_t>(std::ceil(std::max(*next_due - now, 0.0) * 1000.0)) + 1);
    return false;
  }
  line.background_started_at[pick->mission_session_id] = now;
  return hand_off_save(panel, gui, *pick, root);
}

bool save_then_load(AgentPanel& panel, const PanelGui& gui, const fs::path& root, std::string id,
                    SavedThenLoaded then) {
  TakenCopy copy = take_copy(panel, panel.session, root);
  auto job = [line = panel.chat_save_line, copy, root, id = std::move(id), then = std::move(then),
              tx = panel.updates.sender, waker = gui.waker]() mutable {
    ChatSaveOutcome outcome = write_copy(*line, *copy.chat, root, copy.ticket);
    copy.chat.reset();
    auto loaded = std::make_shared<std::optional<LoadedChat>>();
    if (!outcome.error && is_valid_session_id(id)) {
      *loaded = load_chat_session(root, id);
      // A file that is there but does not read is kept aside and said so
      // (why, and where it went) rather than reported as missing.
      if (!*loaded) {
        if (auto opened = open_or_start_chat(root, id); opened && opened->unreadable) *loaded = std::move(*opened);
      }
    }
    (void)tx.send([copy = std::move(copy), outcome = std::move(outcome), loaded, then = std::move(then)](
                      AgentPanel& panel, const PanelGui& gui) {
      land_copy(panel, copy, outcome);
      Status saved = outcome.error ? Status(*outcome.error) : ok();
      then(panel, gui, copy.key, std::move(saved), std::move(*loaded));
    });
    if (waker) waker->request_repaint();
  };
  if (hand_to_file_line(panel, std::move(job))) return true;
  give_back(panel, copy);
  return false;
}

namespace {

// Saves `s` on the calling thread once no save is being written (at most
// `wait`); a copy of it handed off and not yet written is dropped.
Status save_now_on_line(ChatSaveLine& line, LiveSession& s, const fs::path& root,
                        std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(line.mutex);
    // Two writers would race on the session file and the index: whichever
    // renames last wins, so this newer state could be lost under an older
    // one. A save still being written when the wait ends is left alone.
    if (!line.idle.wait_for(lock, wait, [&line] { return !line.writing; })) {
      return make_error(std::errc::device_or_resource_busy,
                        fmt::format("an earlier save was still being written after {} ms", wait.count()));
    }
    // A copy of this conversation handed off and not yet written would
    // only put older state over this save; one of another conversation
    // still writes its own file, after this.
    if (line.taken_key == s.mission_session_id) line.superseded = line.taken;
    line.writing = true;
  }
  Status saved = save_conversation(s, root);
  {
    std::lock_guard lock(line.mutex);
    line.writing = false;
  }
  line.idle.notify_all();
  if (saved) s.dirty = false;
  return saved;
}

}  // namespace

Status save_background_chats_now(AgentPanel& panel, const fs::path& root, std::chrono::milliseconds wait) {
  ChatSaveLine& line = line_of(panel);
  Status first = ok();
  for (LiveSession& s : panel.background_sessions) {
    if (!s.dirty || !background_chat_of(s, root)) continue;
    Status saved = save_now_on_line(line, s, root, wait);
    if (!saved && first) first = std::move(saved);
  }
  return first;
}

Status save_chat_session_now(AgentPanel& panel, const fs::path& root, std::chrono::milliseconds wait) {
  if (!panel.session.session_root) panel.session.session_root = root;
  return save_now_on_line(line_of(panel), panel.session, root, wait);
}

}  // namespace mossvane
