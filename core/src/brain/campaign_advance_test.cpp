/*
 * Exercises campaign advancement against real files: a test saves a campaign and its quests in a
 * temporary folder, calls one operation and reads the record back to see what was stored. The
 * campaign is "c1" throughout, while ids such as "zz" and "nobody" stand for records that do not
 * exist. Prompts, reasons and reports are compared as exact text, so a change of wording in the
 * code has to be made here as well.
 */
#include "brain/campaign_advance.hpp"

#include <gtest/gtest.h>

#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "memory/artifacts.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so no files carry over between tests. Within one
// test, campaign() and quests() each write a whole list to their own file, so calling one again
// sets up a new case while the other file keeps its contents.
struct Advancement : ::testing::Test {
  TempDir dir;
  fs::path root() const { return dir.path(); }

  void campaign(CampaignState status, std::string goal = "",
                std::optional<std::string> report = std::nullopt) {
    Campaign c;
    c.id = "c1";
    c.title = "Uploads";
    c.goal = std::move(goal);
    c.status = status;
    c.report_artifact = std::move(report);
    // Present on every seeded campaign, so a test can tell a reason that was cleared from one that
    // was never there.
    c.paused_reason = "old reason";
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper; the test
    // body goes on.
    ASSERT_TRUE(save_campaigns(root(), {c}).has_value());
  }
  // `deps` holds the ids of other missions, not their names.
  Quest mission(std::string id, QuestStatus status, std::vector<std::string> deps = {}) {
    Quest q;
    q.id = std::move(id);
    q.name = "Mission " + q.id;
    q.status = status;
    q.depends_on = std::move(deps);
    q.campaign_id = "c1";
    return q;
  }
  void quests(std::vector<Quest> list) {
    QuestStoreFile store;
    store.quests = std::move(list);
    ASSERT_TRUE(save_quest_store(root(), store).has_value());
  }
  // Reads the file afresh on each call. It dereferences without checking, so campaign() must have
  // succeeded first.
  Campaign stored() { return *find_campaign(root(), "c1"); }
};

TEST_F(Advancement, DispatchSetsRunningAndClearsTheReason) {
  campaign(CampaignState::Paused);
  Quest a = mission("a", QuestStatus::Active);
  a.description = "  make it resumable ";
  // Both missions are open, but b waits on a, so a is the only one that can be dispatched.
  quests({a, mission("b", QuestStatus::Active, {"a"})});
  const CampaignAdvance next = advance_campaign(root(), "c1");
  ASSERT_EQ(next.kind, CampaignAdvance::Kind::Dispatch);
  EXPECT_EQ(next.mission_id, "a");
  const MissionRunPlace place{false, "feature-x"};
  // The outer spaces of the description are gone from the expected prompt.
  EXPECT_EQ(campaign_dispatch_prompt(root(), "c1", a, place),
            "You are running the mission \"Mission a\" as part of the campaign \"Uploads\". Work it to "
            "completion now.\n\nMission: make it resumable\n\n" +
                autonomous_run_text(place));
  EXPECT_EQ(stored().status, CampaignState::Running);
  EXPECT_FALSE(stored().paused_reason.has_value());

  Quest blank = mission("x", QuestStatus::Active);
  blank.description = "   ";
  // A description of spaces only must not leave an empty "Mission: " section behind.
  EXPECT_EQ(campaign_dispatch_prompt(root(), "c1", blank, place).find("Mission: "), std::string::npos);
  // An unknown campaign yields an empty title between the quotes, not a failure.
  EXPECT_TRUE(campaign_dispatch_prompt(root(), "gone", blank, place)
                  .starts_with("You are running the mission \"Mission x\" as part of the campaign \"\"."));
}

// Where the run works and on which branch, as the model reads it: a run in
// the main checkout is never told it is isolated, and the branch named is
// the one checked out.
TEST(AutonomousRunText, SaysWhereTheRunWorksAndOnWhichBranch) {
  struct Row {
    MissionRunPlace place;
    std::string opening;
  };
  const std::vector<Row> rows = {
      {{true, "fernvale/qst-1-fix"},
       "This is an autonomous run in an isolated git worktree on branch "
       "`fernvale/qst-1-fix` \u2014 "},
      {{false, "feature-x"},
       "This is an autonomous run in the operator's main checkout on branch `feature-x`, "
       "not in an isolated worktree: the files you change are their own working tree, "
       "and uncommitted changes you did not make are theirs, so leave them as they are "
       "\u2014 "},
      {{false, ""},
       "This is an autonomous run in the operator's main checkout with no branch checked out (a "
       "detached HEAD), not in an isolated worktree: "},
      {{true, ""},
       "This is an autonomous run in an isolated git worktree with no branch checked out (a "
       "detached HEAD) \u2014 "},
  };
  // The opening and the ending are checked separately, so a row may stop partway through the
  // sentence, as the detached main-checkout row does.
  for (const Row& row : rows) {
    const std::string text = autonomous_run_text(row.place);
    EXPECT_TRUE(text.starts_with(row.opening)) << text;
    EXPECT_TRUE(text.ends_with(kAutonomousRunRules)) << text;
    // No row uses a branch called main, so the name in backticks could only come from an
    // assumption. The words "main checkout" carry no backticks and do not match.
    EXPECT_EQ(text.find("`main`"), std::string::npos) << "no branch is assumed: " << text;
  }
}

TEST_F(Advancement, BlockedStuckIdleAndPromoting) {
  campaign(CampaignState::Running);
  Quest b = mission("b", QuestStatus::Blocked);
  // The summary of this event is what should surface as the reason, both in the result and in the
  // stored record.
  b.event_log.push_back(MissionEvent{"t", "blocked", "needs an API key", {}});
  quests({mission("a", QuestStatus::Completed), b});
  CampaignAdvance next = advance_campaign(root(), "c1");
  EXPECT_EQ(next.kind, CampaignAdvance::Kind::Blocked);
  EXPECT_EQ(next.mission_id, "b");
  EXPECT_EQ(next.reason, "needs an API key");
  EXPECT_EQ(stored().status, CampaignState::Paused);
  EXPECT_EQ(stored().paused_reason, "needs an API key");

  // b can never become runnable, because the mission it depends on failed rather than completed.
  quests({mission("a", QuestStatus::Failed), mission("b", QuestStatus::Active, {"a"})});
  next = advance_campaign(root(), "c1");
  EXPECT_EQ(next.kind, CampaignAdvance::Kind::Stopped);
  EXPECT_EQ(next.reason, kStuckOnAborted);
  EXPECT_EQ(stored().paused_reason, kStuckOnAborted);

  // The quests from the stuck case are still stored, so without the early return for Promoting the
  // status checked below would have turned to Paused.
  campaign(CampaignState::Promoting);
  next = advance_campaign(root(), "c1");
  EXPECT_EQ(next.kind, CampaignAdvance::Kind::Stopped);
  EXPECT_EQ(next.reason, kPromotingStopReason);
  EXPECT_EQ(stored().status, CampaignState::Promoting);

  // The same stuck quests remain, which shows that a finished campaign is left alone whatever its
  // missions say.
  campaign(CampaignState::Done);
  EXPECT_EQ(advance_campaign(root(), "c1").kind, CampaignAdvance::Kind::Idle);
  // No record: the missions alone decide, and status writes fail silently.
  EXPECT_EQ(advance_campaign(root(), "nobody").kind, CampaignAdvance::Kind::Idle);
  Quest orphan = mission("o", QuestStatus::Active);
  orphan.campaign_id = "nobody";
  quests({orphan});
  // The mission is found through its campaign id alone. Writing Running fails for want of a
  // record, and the dispatch is returned all the same.
  EXPECT_EQ(advance_campaign(root(), "nobody").kind, CampaignAdvance::Kind::Dispatch);
}

TEST_F(Advancement, AllDoneWritesTheReportOnce) {
  campaign(CampaignState::Running, "resumable uploads");
  Quest a = mission("a", QuestStatus::Completed);
  // Covers which steps count as commands: "command" and "Command" both do, " make " is trimmed,
  // and the "manual" step is left out of the verify line.
  a.verification_plan = {VerificationStep{"command", "cargo test"}, VerificationStep{"Command", " make "},
                         VerificationStep{"manual", "look"}};
  // The leading space is deliberate input: the report keeps it, hence the two spaces after "last:"
  // in the expected text.
  a.event_log = {MissionEvent{"t", "checkpoint", " done and dusted", {}}};
  quests({a, mission("b", QuestStatus::Completed)});
  const CampaignAdvance next = advance_campaign(root(), "c1");
  ASSERT_EQ(next.kind, CampaignAdvance::Kind::ReadyForReview);
  ASSERT_TRUE(next.report_artifact.has_value());
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
  // The id returned to the caller and the one on the record must be the same, since later calls
  // answer from the record.
  EXPECT_EQ(stored().report_artifact, next.report_artifact);
  EXPECT_EQ(build_campaign_report(root(), "c1"),
            "# Campaign report \u2014 Uploads\n\n"
            "**Goal:** resumable uploads\n\n"
            "**Progress:** 2/2 verified Done\n\n"
            "## Missions\n\n"
            "- [x] **Mission a** \u2014 Done\n"
            "  - verify: `cargo test`, `make`\n"
            "  - last:  done and dusted\n"
            "- [x] **Mission b** \u2014 Done\n");
  const std::vector<Artifact> artifacts = load_artifacts(root());
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].title, "Campaign report \u2014 Uploads");
  EXPECT_EQ(artifacts[0].tags, std::vector<std::string>{"campaign-report"});
  // Again: the stored id, no new artifact.
  EXPECT_EQ(*mark_campaign_ready_for_review(root(), "c1"), next.report_artifact);
  EXPECT_EQ(load_artifacts(root()).size(), 1u);
}

TEST_F(Advancement, ReportCountsEveryState) {
  campaign(CampaignState::Running);
  // One mission in each state, so a count that landed in the wrong field would show up in the
  // report's markers and labels or in its progress line.
  quests({mission("a", QuestStatus::Completed), mission("b", QuestStatus::Blocked),
          mission("c", QuestStatus::Failed), mission("d", QuestStatus::Active)});
  EXPECT_EQ(campaign_mission_counts(root(), "c1"), (CampaignMissionCounts{4, 1, 1, 1, 1}));
  // The goal is empty here, so the report goes straight from the title to the progress line.
  EXPECT_EQ(build_campaign_report(root(), "c1"),
            "# Campaign report \u2014 Uploads\n\n"
            "**Progress:** 1/4 verified Done \u00b7 1 blocked \u00b7 1 aborted \u00b7 1 still open\n\n"
            "## Missions\n\n"
            "- [x] **Mission a** \u2014 Done\n"
            "- [!] **Mission b** \u2014 Blocked\n"
            "- [-] **Mission c** \u2014 Aborted\n"
            "- [ ] **Mission d** \u2014 Open\n");
  EXPECT_EQ(build_campaign_report(root(), "zz"), "Campaign zz not found.");
  // The outer result is a success and the inner value is empty. An unknown campaign, checked
  // below, is an error instead.
  EXPECT_FALSE(mark_campaign_ready_for_review(root(), "c1")->has_value());  // not all done: nothing
  EXPECT_EQ(stored().status, CampaignState::Running);
  EXPECT_EQ(mark_campaign_ready_for_review(root(), "zz").error().text(), "Campaign not found.");
}

TEST_F(Advancement, AnExistingReportMovesAnEarlyStatusOnly) {
  campaign(CampaignState::Paused, "", std::string("art_old"));
  // The open mission shows that an existing report is enough by itself: the missions are not
  // consulted again.
  quests({mission("a", QuestStatus::Active)});
  EXPECT_EQ(*mark_campaign_ready_for_review(root(), "c1"), std::optional<std::string>("art_old"));
  EXPECT_EQ(stored().status, CampaignState::ReadyForReview);
  // Done comes after Paused in the state order, so the id is returned and the status stays.
  campaign(CampaignState::Done, "", std::string("art_old"));
  EXPECT_EQ(*mark_campaign_ready_for_review(root(), "c1"), std::optional<std::string>("art_old"));
  EXPECT_EQ(stored().status, CampaignState::Done);
}

TEST_F(Advancement, TheConductorsClaimAndThePauseAfterAFailedFollowUp) {
  campaign(CampaignState::Running);
  Quest a = mission("a", QuestStatus::Active);
  // No roster entry is saved for this agent, so the claim should keep its id but carry the
  // fallback name.
  a.assigned_agent = "agt_gone";
  quests({a});
  claim_for_conductor(root(), "c1", "a");
  // claim_for_conductor returns nothing, so the stored mission is the only evidence that the claim
  // was made.
  Result<Quest> claimed = find_mission(root(), "a");
  ASSERT_TRUE(claimed->claim.has_value());
  EXPECT_EQ(claimed->claim->session_id, "conductor:c1");
  EXPECT_EQ(claimed->claim->agent_id, "agt_gone");
  EXPECT_EQ(claimed->claim->agent_name, "Conductor");

  // The error is placed inside a longer sentence, so it is passed without a final full stop.
  pause_after_failed_advance(root(), "a", std::string("c1"), "disk full");
  EXPECT_EQ(stored().status, CampaignState::Paused);
  EXPECT_EQ(stored().paused_reason,
            "Could not advance after mission `a` completed: disk full. Retry the campaign transition.");
}

TEST_F(Advancement, AbortReportsOpenMissionsAndStatus) {
  // Starts from Done to show that aborting does not depend on the earlier status.
  campaign(CampaignState::Done);
  quests({mission("a", QuestStatus::Completed), mission("b", QuestStatus::Active)});
  Result<CampaignAbortReport> report = abort_campaign(root(), "c1");
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // Only b counts, because a is completed.
  EXPECT_EQ(report->open_missions, 1u);
  EXPECT_TRUE(report->tidy.removed.empty());  // not a git repository: nothing to tidy
  EXPECT_EQ(stored().status, CampaignState::Aborted);
  // The seeded reason must be gone: aborting passes none, and that clears the old one.
  EXPECT_FALSE(stored().paused_reason.has_value());
  EXPECT_EQ(set_campaign_status(root(), "zz", CampaignState::Done, std::nullopt).error().text(),
            "Campaign not found.");
}

}  // namespace
}  // namespace mossvane
