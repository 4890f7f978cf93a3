/*
 * Repairs a transcript left open by a closed window, queues the prompt that continues a claimed
 * mission, and exchanges the foreground session with a background one. Closing a run also marks
 * its unfinished tool calls, so a caller needs only `close_interrupted_run` for both.
 */
#include "agent_panel/restart_resume.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "brain/missions.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

bool mark_interrupted_tool_items(Transcript& items) {
  bool changed = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A set `ms` means the call has ended. It is tested on the read-only item, so `edit` is called
    // only for items that change.
    if (!items[i].tool || items[i].tool->ms) continue;
    TranscriptItem& item = items.edit(i);
    item.tool->ok = false;
    // A call with an end is no longer drawn as running, here or in the
    // next window that loads the file.
    item.tool->ms = 0;
    if (trim_unicode(item.tool->result).empty()) item.tool->result = std::string(kInterruptedText);
    item.revision = {};
    keep_tool_edit(item);
    changed = true;
  }
  return changed;
}

bool close_interrupted_run(Transcript& items) {
  const auto last_prompt = std::find_if(
      items.rbegin(), items.rend(), [](const TranscriptItem& item) { return item.role == TurnRole::User; });
  if (last_prompt == items.rend()) return false;
  // In reverse order, the range up to `last_prompt` covers the items after the newest user prompt.
  // Summaries of earlier runs therefore do not count as an end.
  const bool ended = std::any_of(items.rbegin(), last_prompt, [](const TranscriptItem& item) {
    return item.role == TurnRole::Summary || item.run_record.has_value();
  });
  if (ended) return false;
  (void)mark_interrupted_tool_items(items);
  TranscriptItem status;
  status.role = TurnRole::Summary;
  status.text = std::string(kInterruptedRunStatus);
  items.push_back(std::move(status));
  return true;
}

bool queue_restart_continuation(LiveSession& conversation, const std::filesystem::path& root) {
  const bool queued =
      std::any_of(conversation.queue.begin(), conversation.queue.end(),
                  [](const QueuedPrompt& p) { return p.display == kContinueAfterRestartLabel; });
  if (queued) return false;
  if (conversation.mission_session_id.empty()) return false;
  // The store is read last, after the two checks that need only memory.
  if (!find_session_claimed_mission(root, conversation.mission_session_id)) return false;
  QueuedPrompt prompt;
  prompt.display = std::string(kContinueAfterRestartLabel);
  prompt.prompt = std::string(kContinueAfterRestartText);
  prompt.id = next_queued_prompt_id();
  conversation.queue.push_front(std::move(prompt));
  conversation.queue_paused = false;
  conversation.dirty = true;
  return true;
}

void swap_in_background_session(AgentPanel& panel, std::size_t index) {
  if (index >= panel.background_sessions.size()) return;
  // The flag travels with its session in the swap, so it is cleared before and set after on
  // whichever session is then in front.
  if (panel.session.foreground) panel.session.foreground->store(false);
  std::swap(panel.session, panel.background_sessions[index]);
  if (panel.session.foreground) panel.session.foreground->store(true);
  panel.session.unseen_events = 0;
}

}  // namespace mossvane
