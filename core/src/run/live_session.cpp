/*
 * Builds conversation state and keeps related session fields in step. A hand-off passes its
 * checks, goes into the transcript through `add_notice`, then fills the kickoff fields; no run is
 * started here.
 */
#include "run/live_session.hpp"

#include <algorithm>

#include "base/uuid.hpp"
#include "tools/app/app_seam.hpp"

namespace mossvane {

std::uint64_t next_run_id() {
  static std::atomic<std::uint64_t> counter{0};
  // `fetch_add` returns the old value, so the first id is 1 and 0 stays free for idle.
  return counter.fetch_add(1) + 1;
}

LiveSession::LiveSession() = default;
LiveSession::~LiveSession() = default;
LiveSession::LiveSession(LiveSession&&) noexcept = default;
LiveSession& LiveSession::operator=(LiveSession&&) noexcept = default;

LiveSession new_live_session(std::uint64_t seq) {
  LiveSession session;
  session.seq = seq;
  session.mission_session_id = new_uuid_v4();
  return session;
}

void history_changed_from(LiveSession& session, std::size_t from) {
  std::vector<std::uint64_t>& revisions = session.api_message_revisions;
  // Cutting first drops stale revisions that growing alone would keep: with 5 revisions, `from` 3
  // and 6 messages, three survive and three zeros follow. Call this after `api_messages` has
  // changed, since its new size is read.
  revisions.resize(std::min(from, revisions.size()));
  revisions.resize(session.api_messages.size(), 0);
}

void add_notice(LiveSession& session, std::string text) {
  TranscriptItem item;
  item.role = TurnRole::Note;
  item.text = std::move(text);
  session.transcript.push_back(std::move(item));
}

bool deliver_handoff_to_session(LiveSession& session, const std::filesystem::path& origin_root,
                                std::string_view conversation_id, const std::string& note,
                                const std::string& follow_up) {
  // Also guards the dereference of `session_root` below.
  if (!session.session_root) return false;
  if (session.mission_session_id.empty() || session.mission_session_id != conversation_id) return false;
  if (!paths_equivalent(*session.session_root, origin_root)) return false;

  add_notice(session, note);
  session.pending_handoff = std::make_pair(note, follow_up);
  session.pending_kickoff = PendingKickoff{note, follow_up};
  session.auto_kickoff = true;
  session.kickoff_armed = true;
  session.dirty = true;
  session.awaiting_cross_project = false;
  return true;
}

}  // namespace mossvane
