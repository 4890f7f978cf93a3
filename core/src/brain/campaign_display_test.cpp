/*
 * Pins the exact wording, phase and button for each situation a campaign can be in, one table row
 * per case, and then checks the counting of missions. The rows go through a single loop that
 * builds a campaign, asks campaign_display_state and compares the whole result. Several rows set
 * conflicting inputs on purpose, so they guard the order of the checks as well as the texts.
 */
#include "brain/campaign_display.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(CampaignDisplayState, Table) {
  using S = CampaignState;
  using C = CampaignControl;
  // One case: the inputs first, then the expected display. `what` appears only in failure
  // messages, where it tells which row broke.
  struct Row {
    const char* what;
    S status;
    std::optional<std::string> paused_reason;
    CampaignDisplayCounts counts;
    CampaignActivity activity;
    CampaignPhase phase;
    const char* word;
    const char* reason;
    C control;
  };
  // Each activity names just the flags that are on; the rest keep their default of false.
  const CampaignActivity idle;
  const CampaignActivity run{.run_in_flight = true};
  const CampaignActivity conducted{.conducted = true};
  const CampaignActivity stepping{.conducted = true, .conductor_working = true};
  // The run stays in flight while it asks, so this activity also satisfies the driving rule. Its
  // row fails if the question is no longer tested first.
  const CampaignActivity asking{.run_in_flight = true, .conducted = true, .question = true};
  const CampaignActivity shipping{.shipping = true};
  // The counts read {done, total, blocked}: {1, 2, 1} is one mission done and one blocked of two.
  // "one blocked" is also paused and conducted, and must still show "blocked". "done" and
  // "aborted" carry a run in flight that must not show. "paused without one" holds only spaces,
  // which have to be treated as no reason.
  const Row rows[] = {
      {"a new plan",
       S::Planning,
       {},
       {0, 2, 0},
       idle,
       CampaignPhase::Waiting,
       "not started",
       "Press Start to run its missions.",
       C::Start},
      {"a run of it is in flight",
       S::Running,
       {},
       {0, 2, 0},
       run,
       CampaignPhase::Driving,
       "driving now",
       "",
       C::None},
      {"the conductor's step is on its way",
       S::Running,
       {},
       {1, 2, 0},
       stepping,
       CampaignPhase::Driving,
       "driving now",
       "",
       C::None},
      {"conducted, nothing running",
       S::Running,
       {},
       {1, 2, 0},
       conducted,
       CampaignPhase::Waiting,
       "stalled",
       "No mission of it is running now. Press Resume to run the next one.",
       C::Resume},
      {"recorded running, nothing runs it",
       S::Running,
       {},
       {0, 1, 0},
       idle,
       CampaignPhase::Waiting,
       "stopped",
       "Nothing runs it now. Press Resume to go on.",
       C::Resume},
      {"paused with a reason",
       S::Paused,
       std::string("Mossvane closed while it ran"),
       {0, 1, 0},
       idle,
       CampaignPhase::Waiting,
       "paused",
       "Mossvane closed while it ran. Press Resume to go on.",
       C::Resume},
      {"paused without one",
       S::Paused,
       std::string("  "),
       {0, 1, 0},
       idle,
       CampaignPhase::Waiting,
       "paused",
       "Paused. Press Resume to go on.",
       C::Resume},
      {"a question waits",
       S::Running,
       {},
       {0, 2, 0},
       asking,
       CampaignPhase::Waiting,
       "needs your answer",
       "A question waits for your answer in its conversation.",
       C::None},
      {"two blocked",
       S::Running,
       {},
       {0, 3, 2},
       idle,
       CampaignPhase::Waiting,
       "blocked",
       "2 missions are blocked. Sort them out on the board, then press Resume.",
       C::Resume},
      {"one blocked",
       S::Paused,
       {},
       {1, 2, 1},
       conducted,
       CampaignPhase::Waiting,
       "blocked",
       "1 mission is blocked. Sort it out on the board, then press Resume.",
       C::Resume},
      {"all done, not closed off",
       S::Running,
       {},
       {2, 2, 0},
       idle,
       CampaignPhase::Waiting,
       "waiting",
       "Every mission is done. Press Resume to close it off for review.",
       C::Resume},
      {"no missions",
       S::Planning,
       {},
       {0, 0, 0},
       idle,
       CampaignPhase::Waiting,
       "no missions",
       "It has no missions, so it cannot start. Delete it and plan it again.",
       C::None},
      {"ready for review",
       S::ReadyForReview,
       {},
       {2, 2, 0},
       idle,
       CampaignPhase::Review,
       "ready for review",
       "Every mission is done. Review the work, then ship it.",
       C::Ship},
      {"its ship runs",
       S::ReadyForReview,
       {},
       {2, 2, 0},
       shipping,
       CampaignPhase::Shipping,
       "shipping",
       "",
       C::None},
      {"promoting", S::Promoting, {}, {2, 2, 0}, idle, CampaignPhase::Shipping, "shipping", "", C::None},
      {"done", S::Done, {}, {2, 2, 0}, run, CampaignPhase::Done, "done", "", C::None},
      {"aborted", S::Aborted, {}, {0, 2, 0}, run, CampaignPhase::Aborted, "aborted", "", C::None},
  };
  for (const Row& row : rows) {
    Campaign c;
    c.id = "qst_c";
    c.status = row.status;
    c.paused_reason = row.paused_reason;
    const CampaignDisplay got = campaign_display_state(c, row.counts, row.activity);
    // Comparing the whole struct catches a wrong button as well as a wrong text. EXPECT lets the
    // loop go on, so one failing row doesn't hide the others.
    EXPECT_EQ(got, (CampaignDisplay{row.phase, row.word, row.reason, row.control})) << row.what;
    // Waiting always says why; driving offers nothing to press.
    if (got.phase == CampaignPhase::Waiting) {
      // These two rules hold for any row added later, even one whose expected values were filled
      // in wrongly.
      EXPECT_FALSE(got.reason.empty()) << row.what;
    }
    if (got.phase == CampaignPhase::Driving) {
      EXPECT_EQ(got.control, C::None) << row.what;
    }
  }
}

// Guards the id comparison and the split into done, blocked and the rest.
TEST(CampaignDisplayState, CountsOnlyTheCampaignsMissions) {
  // Always sets campaign_id, so an empty argument gives a mission with an empty campaign id, not
  // one without any.
  auto quest = [](std::string campaign, QuestStatus status) {
    Quest q;
    q.campaign_id = std::move(campaign);
    q.status = status;
    return q;
  };
  // "qst_ab" starts with the id asked for and would slip in if prefixes were compared. Both it and
  // the mission with the empty id are completed, so counting either would raise `done` along with
  // `total`.
  const std::vector<Quest> missions = {
      quest("qst_a", QuestStatus::Completed), quest("qst_a", QuestStatus::Blocked),
      quest("qst_a", QuestStatus::Active), quest("qst_ab", QuestStatus::Completed),
      quest("", QuestStatus::Completed)};
  const CampaignDisplayCounts n = campaign_mission_counts(missions, "qst_a");
  // The active mission appears only here: 3 in total, of which 1 is done and 1 blocked.
  EXPECT_EQ(n.total, 3u);
  EXPECT_EQ(n.done, 1u);
  EXPECT_EQ(n.blocked, 1u);
}

}  // namespace
}  // namespace mossvane
