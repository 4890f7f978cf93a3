/*
 * Checks campaign planning, repair, routing, upkeep and labels through small hand-built missions.
 * The planning, routing and label tests pass plain values, while the store tests write campaigns
 * and missions into a temporary directory, call one function and read the files back. The store
 * tests run as a sequence on one directory, so their statements can't be reordered freely: a later
 * store_quests or save_campaigns sets the state the next checks expect.
 */
#include "brain/campaign_dispatch.hpp"

#include <gtest/gtest.h>

#include "brain/quest_store.hpp"
#include "memory/edges.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::store_quests;
using testing::TempDir;
using K = DispatchDecision::Kind;

// Builds a mission of campaign "c1" whose name repeats its id. With the defaults it is active and
// waits on nothing, so a test spells out only what matters to it and overwrites campaign_id where
// a mission must belong elsewhere.
Quest dispatch_mission(std::string id, std::vector<std::string> deps = {},
                       QuestStatus status = QuestStatus::Active) {
  Quest q;
  q.id = std::move(id);
  q.name = q.id;
  q.status = status;
  q.depends_on = std::move(deps);
  q.campaign_id = "c1";
  return q;
}

// Keeps just the decision of each plan entry, in plan order. The tests index the result by a
// mission's position in `runnable`, so they also pin down that the plan has one entry per mission,
// in the same order.
std::vector<DispatchDecision> decisions(const std::vector<Quest>& runnable, const ConductorState& state,
                                        std::uint64_t concurrency) {
  std::vector<DispatchDecision> out;
  for (const DispatchPlanEntry& e : plan_campaign_dispatch(runnable, state, concurrency))
    out.push_back(e.decision);
  return out;
}

TEST(DispatchPlan, Rules) {
  // "merge" is both pending and in flight on purpose. It must be reported as a pending merge
  // rather than as running, and it takes a slot under both headings in the capacity sums below.
  ConductorState state;
  state.pending_merges = {"merge"};
  state.in_flight = {"flight", "merge"};
  state.retrying = {{"retry", 2}};
  state.blocked = {{"held", "waiting on design"}};
  // Position matters here: "free1" is index 5 and "free2" index 6, and they compete for the last
  // slots. "dep" lists "x", which the state doesn't mention and so can't be what it waits for,
  // then "flight" before "merge" to show that list order does not decide which one is named.
  const std::vector<Quest> runnable = {
      dispatch_mission("held"),   dispatch_mission("merge"),
      dispatch_mission("flight"), dispatch_mission("dep", {"x", "flight", "merge"}),
      dispatch_mission("retry"),  dispatch_mission("free1"),
      dispatch_mission("free2")};
  // Concurrency 2 with one pending merge and one in-flight mission: no slot is left.
  EXPECT_EQ(decisions(runnable, state, 2),
            (std::vector<DispatchDecision>{{K::Blocked, "", 0, "waiting on design"},
                                           {K::PendingMerge, "", 0, ""},
                                           {K::Running, "", 0, ""},
                                           {K::WaitingDependency, "merge", 0, ""},  // pending merges first
                                           {K::RetryPending, "", 2, ""},
                                           {K::WaitingCapacity, "", 0, ""},
                                           {K::WaitingCapacity, "", 0, ""}}));
  // Three slots are taken (the merge and two in flight); what is left goes to the earlier missions.
  const std::vector<DispatchDecision> four = decisions(runnable, state, 4);
  // 4 slots less the 3 taken leave 1, which "free1" gets because it comes first.
  EXPECT_EQ(four[5].kind, K::Ready);
  EXPECT_EQ(four[6].kind, K::WaitingCapacity);
  // 5 less 3 leave 2, enough for both free missions. The mission to be retried sits before them in
  // the list and uses up neither.
  EXPECT_EQ(decisions(runnable, state, 5)[6].kind, K::Ready);
  // Nine slots rule out a lack of capacity, so the wait can come only from the dependency. With no
  // pending merge among the dependencies, the one in flight is named.
  EXPECT_EQ(decisions({dispatch_mission("a", {"flight"})}, state, 9)[0],
            (DispatchDecision{K::WaitingDependency, "flight", 0, ""}));
  EXPECT_EQ(dispatch_label(K::WaitingCapacity), "waiting capacity");
  EXPECT_EQ(dispatch_label(K::PendingMerge), "pending merge");
}

TEST(DispatchPlan, RunnableMissionsOfTheStore) {
  TempDir dir;
  Quest outside = dispatch_mission("o");
  outside.campaign_id = "c2";
  // "b" may run: "a" is completed and "elsewhere" is no mission of this campaign, so it doesn't
  // count. "c" still waits for the active "b", "d" has failed and "o" belongs to "c2".
  store_quests(dir.path(),
               {dispatch_mission("a", {}, QuestStatus::Completed), dispatch_mission("b", {"a", "elsewhere"}),
                dispatch_mission("c", {"b"}), dispatch_mission("d", {}, QuestStatus::Failed), outside});
  std::vector<std::string> ids;
  for (const Quest& q : list_runnable_campaign_missions(dir.path(), "c1")) ids.push_back(q.id);
  EXPECT_EQ(ids, std::vector<std::string>{"b"});
  // An unknown campaign yields an empty list, not an error.
  EXPECT_TRUE(list_runnable_campaign_missions(dir.path(), "none").empty());
}

TEST(DispatchPlan, RunnableMissionsOfLoadedRecordsFollowTheStoreRule) {
  Quest outside = dispatch_mission("o");
  outside.campaign_id = "c2";
  // A completed mission of another campaign does not free "e", whose
  // dependency "o" is not of its campaign either: it holds nothing back.
  Quest e = dispatch_mission("e", {"o"});
  // The list is deliberately out of dependency order. "c" comes before the "b" it waits for, and
  // must be held back even though "b" is met later, so the whole list has to be considered for
  // each mission.
  const std::vector<Quest> loaded{dispatch_mission("c", {"b"}),
                                  dispatch_mission("a", {}, QuestStatus::Completed),
                                  dispatch_mission("b", {"a", "elsewhere"}),
                                  dispatch_mission("d", {}, QuestStatus::Failed),
                                  outside,
                                  e};
  std::vector<std::string> ids;
  for (const Quest& q : list_runnable_campaign_missions(loaded, "c1")) ids.push_back(q.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "e"}));  // list order
  EXPECT_TRUE(list_runnable_campaign_missions(loaded, "none").empty());
  // The vector type is written out to choose the overload that takes loaded records; bare braces
  // could stand for a path as well.
  EXPECT_TRUE(list_runnable_campaign_missions(std::vector<Quest>{}, "c1").empty());
}

TEST(RepairAttempts, CountedAndJudged) {
  TempDir dir;
  Quest m = dispatch_mission("qst_abc");
  // With no attempt recorded yet, this text is what the verdict gives as its last reason.
  m.next_action = "finish the migration";
  store_quests(dir.path(), {m});
  // `attempt` is the number of the try that would come next, not of those made: 1 with none
  // recorded, 2 after one. Giving up starts once max_attempts, here 2, are on record.
  UnfinishedMissionVerdict v = assess_unfinished_mission(dir.path(), "qst_abc");
  EXPECT_FALSE(v.give_up);
  EXPECT_EQ(v.attempt, 1u);
  EXPECT_EQ(v.max_attempts, 2u);
  EXPECT_EQ(v.last_reason, "finish the migration");

  // The returned count includes the attempt just recorded. The last argument tells whether the
  // attempt changed anything, which decides the "qst_n" case further down.
  EXPECT_EQ(*record_repair_attempt(dir.path(), "qst_a", "tried once", true), 1u);  // a unique prefix
  v = assess_unfinished_mission(dir.path(), "qst_abc");
  EXPECT_FALSE(v.give_up);
  EXPECT_EQ(v.attempt, 2u);
  EXPECT_EQ(*record_repair_attempt(dir.path(), "qst_abc", "tried twice", true), 2u);
  v = assess_unfinished_mission(dir.path(), "qst_abc");
  EXPECT_TRUE(v.give_up);
  EXPECT_EQ(v.attempts, (std::vector<std::string>{"tried once", "tried twice"}));
  // "zz" is a prefix of no stored id, so nothing is recorded and the error repeats the text that
  // was looked up.
  EXPECT_EQ(record_repair_attempt(dir.path(), "zz", "x", true).error().text(), "no mission matching zz");

  store_quests(dir.path(), {dispatch_mission("qst_n")});
  // An attempt without any change ends the repairs at once, though 1 is still below the limit of
  // 2.
  ASSERT_TRUE(record_repair_attempt(dir.path(), "qst_n", "nothing changed", false).has_value());
  v = assess_unfinished_mission(dir.path(), "qst_n");
  EXPECT_TRUE(v.give_up);  // one attempt that changed nothing
  // This mission has no next_action, so the reason falls back to the fixed text; the note recorded
  // with the attempt is not used for it.
  EXPECT_EQ(v.last_reason, kRunEndedUnfinished);
  // A mission that isn't in the store is judged like one without attempts: no giving up, and the
  // next try is the first.
  const UnfinishedMissionVerdict missing = assess_unfinished_mission(dir.path(), "gone");
  EXPECT_FALSE(missing.give_up);
  EXPECT_EQ(missing.attempt, 1u);
}

TEST(RouteOverride, FirstThatCounts) {
  // The candidates go in order of precedence: mission, campaign, agent. A blank one is passed
  // over, and the winner comes back untouched, with its spaces still around it.
  RouteOverride r = pick_route_override(std::string("   "), std::string(" codex:gpt "), std::string("grok"));
  EXPECT_EQ(r.route, " codex:gpt ");
  EXPECT_EQ(r.source, RouteOverrideSource::Campaign);
  EXPECT_EQ(pick_route_override(std::string("grok"), std::nullopt, std::nullopt).source,
            RouteOverrideSource::Mission);
  EXPECT_EQ(pick_route_override(std::nullopt, std::nullopt, std::string("x")).source,
            RouteOverrideSource::Agent);
  // An empty string counts as no override, just like nullopt. With none left the route stays unset
  // and the source reads "app".
  r = pick_route_override(std::nullopt, std::string(""), std::nullopt);
  EXPECT_FALSE(r.route.has_value());
  EXPECT_EQ(to_string(r.source), "app");
}

TEST(CampaignUpkeep, ApproachRouteAndCompletion) {
  TempDir dir;
  Campaign c;
  c.id = "c1";
  c.title = "t";
  c.approach = CampaignApproach::Serial;
  ASSERT_TRUE(save_campaigns(dir.path(), {c}).has_value());
  // The file's text is kept to prove that asking for another approach writes nothing once one is
  // settled: the stored Serial is returned although Isolated was requested.
  const std::string before = dir.read(".mossvane/brain/campaigns.json");
  EXPECT_EQ(*settle_campaign_approach(dir.path(), "c1", CampaignApproach::Isolated),
            CampaignApproach::Serial);
  EXPECT_EQ(dir.read(".mossvane/brain/campaigns.json"), before);
  EXPECT_EQ(settle_campaign_approach(dir.path(), "zz", CampaignApproach::Serial).error().text(),
            "Campaign not found.");

  // A route is trimmed before it is stored, and a blank one clears the stored route instead of
  // saving spaces.
  ASSERT_TRUE(set_campaign_model_route(dir.path(), "c1", std::string("  grok:fast ")).has_value());
  EXPECT_EQ(find_campaign(dir.path(), "c1")->model_route, "grok:fast");
  ASSERT_TRUE(set_campaign_model_route(dir.path(), "c1", std::string(" ")).has_value());
  EXPECT_FALSE(find_campaign(dir.path(), "c1")->model_route.has_value());

  // A campaign without missions doesn't count as completed, although no mission of it is open.
  EXPECT_FALSE(campaign_missions_all_completed(dir.path(), "c1"));  // no missions
  store_quests(dir.path(), {dispatch_mission("a", {}, QuestStatus::Completed)});
  EXPECT_TRUE(campaign_missions_all_completed(dir.path(), "c1"));
  // Mission "a" is still completed, so only the campaign's own status can turn the answer to
  // false: one already up for review is not reported again.
  c.status = CampaignState::ReadyForReview;
  ASSERT_TRUE(save_campaigns(dir.path(), {c}).has_value());
  EXPECT_FALSE(campaign_missions_all_completed(dir.path(), "c1"));
  EXPECT_FALSE(campaign_missions_all_completed(dir.path(), "zz"));

  // Only failed missions are reopened here, and the blocked one must stay blocked.
  // reopen_stalled_campaign_missions in campaign_draft.cpp differs: it reopens both.
  store_quests(dir.path(), {dispatch_mission("a", {}, QuestStatus::Failed),
                            dispatch_mission("b", {}, QuestStatus::Blocked)});
  reopen_failed_campaign_missions(dir.path(), "c1");
  EXPECT_EQ(list_quests(dir.path())[0].status, QuestStatus::Active);
  EXPECT_EQ(list_quests(dir.path())[1].status, QuestStatus::Blocked);
}

TEST(CampaignUpkeep, DeleteRemovesTheCampaignItsMissionsAndTheirEdges) {
  TempDir dir;
  Campaign c;
  c.id = "c1";
  c.title = "t";
  Campaign other = c;
  other.id = "c2";
  ASSERT_TRUE(save_campaigns(dir.path(), {c, other}).has_value());
  Quest keep = dispatch_mission("k");
  keep.campaign_id = "c2";
  // The surviving mission stands between the two doomed ones, so removal can't rely on their being
  // neighbours.
  store_quests(dir.path(), {dispatch_mission("a"), keep, dispatch_mission("b")});
  // The first edge ends at mission "a" and must go with it. The second joins two memories and must
  // survive, which leaves 1 edge of 2.
  ASSERT_TRUE(save_memory_edges(dir.path(), {Edge{"mem_1", "a", EdgeRelation::RelatedTo, 1, ""},
                                             Edge{"mem_1", "mem_2", EdgeRelation::RelatedTo, 1, ""}})
                  .has_value());
  Result<DeletedCampaign> deleted = delete_campaign(dir.path(), "c1");
  ASSERT_TRUE(deleted.has_value()) << deleted.error().text();
  EXPECT_EQ(deleted->missions_deleted, 2u);
  EXPECT_EQ(load_campaigns(dir.path()).size(), 1u);
  ASSERT_EQ(list_quests(dir.path()).size(), 1u);
  EXPECT_EQ(list_quests(dir.path())[0].id, "k");
  EXPECT_EQ(load_memory_edges(dir.path()).size(), 1u);
  EXPECT_EQ(delete_campaign(dir.path(), "c1").error().text(), "Campaign not found.");

  // An unreadable campaigns.json is left alone, and so are the missions.
  dir.write(".mossvane/brain/campaigns.json", "{\"campaigns\":[{\"id\":\"c2\"}]}");
  // The failure must come before any mission is removed: "k" belongs to "c2" and would otherwise
  // be lost while its campaign stayed in the file.
  EXPECT_FALSE(delete_campaign(dir.path(), "c2").has_value());
  EXPECT_EQ(list_quests(dir.path()).size(), 1u);
  EXPECT_EQ(dir.read(".mossvane/brain/campaigns.json"), "{\"campaigns\":[{\"id\":\"c2\"}]}");
}

TEST(CampaignShipLabels, FollowTheIntegrationWorktree) {
  // Work lands on the campaign's own branch only when the approach is isolated (second argument)
  // and the worktree is there (third). Then the action is a merge.
  CampaignShipLabels isolated = campaign_ship_labels("c1", true, true, "feature-x");
  EXPECT_EQ(isolated.target, "Work lands on: campaign-c1");
  EXPECT_EQ(isolated.summary, "Work lands on: campaign-c1 \u00b7 isolated");
  EXPECT_EQ(isolated.action_label, "Merge to main");
  EXPECT_EQ(isolated.short_label, "Merge");
  EXPECT_TRUE(isolated.isolated);
  // Without the worktree the target falls back to the given branch and the action to a commit. The
  // approach word still says "isolated" while the flag is false, so the two can't be swapped for
  // each other.
  CampaignShipLabels gone = campaign_ship_labels("c1", true, false, "feature-x");
  EXPECT_EQ(gone.target, "Work lands on: feature-x");
  EXPECT_EQ(gone.summary, "Work lands on: feature-x \u00b7 isolated");
  // An empty branch name is shown as "main checkout".
  EXPECT_EQ(campaign_ship_labels("c1", false, false, "").target, "Work lands on: main checkout");
  EXPECT_EQ(gone.action_label, "Commit / finalize");
  EXPECT_EQ(gone.approach_word, "isolated");
  EXPECT_FALSE(gone.isolated);
  // The worktree alone is not enough: without the isolated approach it is still a commit.
  EXPECT_EQ(campaign_ship_labels("c1", false, true, "main").short_label, "Commit");
}

}  // namespace
}  // namespace mossvane
