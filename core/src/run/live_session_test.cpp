/*
 * Checks two things about a conversation's live state: a new one gets a key and handles of its
 * own, which survive a move, and a hand-off reaches it only when both the workspace root and the
 * conversation key match. The hand-off test takes one session through refusals first, so the empty
 * transcript and the unset dirty flag prove that a refusal leaves no trace, then through
 * deliveries that build on each other.
 */
#include "run/live_session.hpp"

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(LiveSession, NewConversationsGetTheirOwnKeyAndHandles) {
  LiveSession a = new_live_session(1);
  LiveSession b = new_live_session(2);
  EXPECT_TRUE(looks_like_uuid(a.mission_session_id));
  EXPECT_NE(a.mission_session_id, b.mission_session_id);
  EXPECT_FALSE(a.session_id.has_value());
  EXPECT_NE(a.cancel, b.cancel);
  EXPECT_NE(a.operator_channel, b.operator_channel);

  // Moving keeps the shared handles: a run holding them still reaches the
  // conversation wherever it sits.
  const auto channel = a.operator_channel;
  // Copied before the move, since `a` is moved from below and can no longer be compared.
  const auto steering = a.steer_inbox;
  std::vector<LiveSession> background;
  background.push_back(std::move(a));
  EXPECT_EQ(background[0].operator_channel, channel);
  EXPECT_EQ(background[0].steer_inbox, steering);
  EXPECT_NE(next_run_id(), next_run_id());
}

TEST(LiveSession, HandoffIsDeliveredOnlyToTheOriginatingConversation) {
  testing::TempDir dir;
  const auto root = dir.path() / "proj";
  std::filesystem::create_directories(root);
  LiveSession s = new_live_session(1);
  s.awaiting_cross_project = true;

  // No saving workspace yet: not the originating one.
  EXPECT_FALSE(deliver_handoff_to_session(s, root, s.mission_session_id, "note", "follow"));
  // Spelled with a trailing "/./" on purpose: the deliveries below pass plain `root` and must
  // still match, so comparing the raw path text would not do.
  s.session_root = root / "." / "";
  EXPECT_FALSE(deliver_handoff_to_session(s, dir.path() / "other", s.mission_session_id, "note", "follow"));
  EXPECT_FALSE(deliver_handoff_to_session(s, root, "someone-else", "note", "follow"));
  EXPECT_TRUE(s.transcript.empty());
  EXPECT_FALSE(s.dirty);

  ASSERT_TRUE(
      deliver_handoff_to_session(s, root, s.mission_session_id, "Cross-project work in lib done.", "go on"));
  ASSERT_EQ(s.transcript.size(), 1u);
  EXPECT_EQ(s.transcript[0].role, TurnRole::Note);
  EXPECT_EQ(s.transcript[0].text, "Cross-project work in lib done.");
  EXPECT_EQ(s.pending_kickoff, (PendingKickoff{"Cross-project work in lib done.", "go on"}));
  EXPECT_TRUE(s.auto_kickoff);
  EXPECT_TRUE(s.kickoff_armed);
  EXPECT_TRUE(s.dirty);
  EXPECT_FALSE(s.awaiting_cross_project);

  // A later hand-off replaces the pending one.
  ASSERT_TRUE(deliver_handoff_to_session(s, root, s.mission_session_id, "second", "again"));
  EXPECT_EQ(s.pending_handoff, std::make_pair(std::string("second"), std::string("again")));
  // The transcript is added to, not replaced: the first note stays beside the second.
  EXPECT_EQ(s.transcript.size(), 2u);

  // An empty conversation key matches nothing.
  s.mission_session_id.clear();
  // Both keys are empty and so equal, and the root matches too: plain equality would let this one
  // through.
  EXPECT_FALSE(deliver_handoff_to_session(s, root, "", "n", "f"));
}

}  // namespace
}  // namespace mossvane
