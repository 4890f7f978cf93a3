/*
 * Checks how a prompt build decides whether a run keeps the mission its session has claimed, opens
 * a new one, or links none. The plain tests feed fixed texts and similarity values straight to the
 * decision functions. The fixture tests store one claimed mission in a temporary workspace, run
 * the whole build with a stubbed similarity, and then compare the stored missions, the emitted
 * events and the prompt text. The two perf tests change the process-wide trace mode and set the
 * earlier one again at their end.
 */
#include "prompt/prompt_task.hpp"

#include "brain/campaign_advance.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "base/perf.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "remote/remote_event.hpp"
#include "sessions/run_perf.hpp"
#include "temp_dir.hpp"

namespace mossvane::prompt {
namespace {

using testing::TempDir;

// Looks for the heading that active_mission_block writes, id included, so a prompt showing some
// other mission does not match.
bool contains_active(const std::string& prompt, const std::string& id) {
  return prompt.find("## Your active mission (" + id + ")") != std::string::npos;
}

struct TopicRow {
  const char* prompt;
  std::optional<float> similarity;
  bool changed;
};

TEST(OperatorChangedTopic, Table) {
  // A change needs both a low similarity (0.1 counts, 0.3 does not) and enough words: the
  // four-word row stays false even at 0.0. The later rows hold openings that are exempt whatever
  // the similarity; the hand-over opening still matches with leading blanks, capitals and a curly
  // apostrophe.
  const std::vector<TopicRow> rows = {
      {"please refactor the billing export module", 0.1f, true},
      {"please refactor the billing export module", 0.3f, false},
      {"please refactor the billing export module", std::nullopt, false},  // nothing was computed
      {"refactor the billing export", 0.0f, false},                        // four words
      {"[automatic wakeup] the background job finished with code 0", 0.0f, false},
      {"You've been handed this mission by the lead agent today", 0.0f, false},
      {"  YOU\u2019VE BEEN HANDED THIS MISSION by the lead agent today", 0.0f, false},
      {"Resume the mission \"Uploads\" and finish it please", 0.0f, false},
      {"resume the mission \"Uploads\" and finish it please", 0.0f, true},  // the exemption is case-sensitive
  };
  for (const TopicRow& row : rows)
    EXPECT_EQ(operator_changed_topic(row.prompt, row.similarity), row.changed) << row.prompt;
}

TEST(OperatorChangedTopic, ACampaignDispatchKeepsItsMission) {
  Quest mission;
  mission.name = "Step one";
  mission.description = "Add the parser cache";
  // Wherever the run works, its dispatch is the mission it was claimed for.
  for (const MissionRunPlace& place :
       {MissionRunPlace{false, "feature-x"}, MissionRunPlace{true, "fernvale/x"}}) {
    // The similarity of 0.0 passed below counts as a change for the table's plain six-word prompt,
    // so it is the dispatch text itself that must keep the mission.
    const std::string prompt = campaign_dispatch_prompt(TempDir().path(), "qst_campaign", mission, place);
    EXPECT_FALSE(operator_changed_topic(prompt, 0.0f)) << prompt;
  }
}

TEST(SmallTalk, TheFixedWords) {
  EXPECT_TRUE(is_small_talk("thanks"));
  EXPECT_TRUE(is_small_talk("got it"));
  // The whole text must match, so a fixed word followed by more words is an ordinary prompt.
  EXPECT_FALSE(is_small_talk("thanks a lot"));
  // An id with no stored mission gives nullopt and not 0.0; the topic check takes nullopt as
  // nothing computed and keeps the mission.
  EXPECT_EQ(embedding_mission_similarity(TempDir().path(), "qst_missing", "anything"), std::nullopt);
}

// Starts each test with one mission claimed by session `sess`. Events and the similarity count
// pile up over repeated `run` calls within a test.
class PromptTask : public ::testing::Test {
 protected:
  void SetUp() override {
    auto q = create_and_claim_mission(dir.path(), "Fix the flaky upload test", "sess", "agt_me", "Me");
    ASSERT_TRUE(q.has_value()) << q.error().message;
    mission_id = q->id;
    q->todos = {{"reproduce", TodoStatus::Done}, {"fix", TodoStatus::InProgress}};
    ASSERT_TRUE(upsert_mission(dir.path(), *q).has_value());
  }

  Result<PromptBuildResult> run(std::string prompt, std::optional<float> similarity, bool plan_mode = false,
                                std::string session = "sess") {
    PromptBuildRequest request;
    request.workspace_root = dir.path();
    request.prompt = std::move(prompt);
    request.session_id = std::move(session);
    request.claim_agent_id = "agt_me";
    request.claim_agent_name = "Me";
    request.plan_mode = plan_mode;
    request.run_id = run_id;
    // The sink appends under the mutex, while the tests read `events` without it once `run` has
    // returned; they rely on every event having been delivered by then.
    request.event_sink = std::make_shared<FunctionRunEventSink>([this](RemoteEvent e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    });
    PromptBuildServices services;
    // Leaving this function null would make build_system_prompt fall back to default_record_usage,
    // so a do-nothing function is what keeps the tests from sending usage jobs.
    services.prompt.record_usage = [](const std::filesystem::path&, const ProjectBrief&, std::string_view,
                                      const std::optional<std::string>&) {};
    services.mission_similarity = [similarity, this](const std::filesystem::path&, std::string_view,
                                                     std::string_view) {
      // The count lets a test prove that the similarity was never asked for, which the returned
      // value alone could not show.
      ++similarity_calls;
      return similarity;
    };
    return build_prompt_task(std::move(request), services);
  }

  // Reads the mission back from the workspace, so the tests compare what was stored.
  Quest quest(const std::string& id) { return find_mission(dir.path(), id).value(); }

  TempDir dir;
  std::string mission_id;
  std::uint64_t run_id = 0;
  int similarity_calls = 0;
  std::mutex mutex;
  std::vector<RemoteEvent> events;
};

TEST_F(PromptTask, SmallTalkNeitherLinksNorAnnounces) {
  // Blanks and a capital letter around a fixed word still make small talk. The claim stays with
  // the session; only this one run goes unlinked.
  auto result = run("  Thanks  ", 0.0f);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->linked_mission_id.has_value());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(similarity_calls, 0);
  EXPECT_TRUE(quest(mission_id).claim.has_value());
  EXPECT_EQ(find_session_claimed_mission(dir.path(), "sess")->id, mission_id);
}

TEST_F(PromptTask, RelatedOrShortPromptKeepsAndAnnouncesTheMission) {
  // Each pair keeps the mission for a different reason: four words are too few even at 0.0, 0.5 is
  // similar enough, and the six-word prompt has no computed similarity.
  for (const auto& [prompt, similarity] : std::vector<std::pair<std::string, std::optional<float>>>{
           {"totally unrelated other topic", 0.0f},
           {"keep fixing the flaky upload test now", 0.5f},
           {"please look at something entirely new", std::nullopt}}) {
    events.clear();
    auto result = run(prompt, similarity);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->linked_mission_id, mission_id) << prompt;
    ASSERT_EQ(events.size(), 2u);
    const auto* claimed = events[0].get_if<remote_event::Mission>();
    ASSERT_NE(claimed, nullptr);
    EXPECT_EQ(claimed->id, mission_id);
    EXPECT_EQ(claimed->title, "Fix the flaky upload test");
    EXPECT_EQ(claimed->status, "In progress");
    const auto* todos = events[1].get_if<remote_event::Todos>();
    ASSERT_NE(todos, nullptr);
    ASSERT_EQ(todos->items.size(), 2u);
    EXPECT_EQ(todos->items[1].status, remote_event::TodoStatus::InProgress);
    EXPECT_TRUE(contains_active(result->built.system_prompt, mission_id));
  }
  // Three builds still leave a single quest, so keeping the mission did not create a duplicate
  // beside it.
  EXPECT_EQ(list_quests(dir.path()).size(), 1u);
}

TEST_F(PromptTask, TopicChangePausesTheMissionAndOpensANewOne) {
  auto result = run("please refactor the billing export module", 0.05f);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->linked_mission_id.has_value());
  EXPECT_NE(*result->linked_mission_id, mission_id);

  // Pausing means that the claim is gone and the last log entry gives the reason; the mission
  // itself stays stored.
  const Quest old = quest(mission_id);
  EXPECT_FALSE(old.claim.has_value());
  ASSERT_FALSE(old.event_log.empty());
  EXPECT_EQ(old.event_log.back().kind, "released");
  EXPECT_EQ(old.event_log.back().summary, kTopicChangeNote);

  EXPECT_EQ(find_session_claimed_mission(dir.path(), "sess")->id, *result->linked_mission_id);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].get_if<remote_event::Mission>()->id, *result->linked_mission_id);
  EXPECT_NE(result->built.system_prompt.find("## Your active mission (" + *result->linked_mission_id + ")"),
            std::string::npos);
}

TEST_F(PromptTask, PlanModeAndEmptySessionSkipLinkageAndClearTheCaptureTask) {
  const PerfTraceMode before = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  run_id = 9101;
  // The first pass is plan mode with a real session, the second is normal mode with an empty
  // session id; each condition alone must skip the linkage.
  for (bool plan_mode : {true, false}) {
    // The capture starts with a task already set, so an empty task at the end shows that the build
    // cleared it.
    run_perf_captures().begin(run_id, std::nullopt, std::string("old task"));
    auto result = run("please refactor the billing export module", 0.0f, plan_mode, plan_mode ? "sess" : "");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->linked_mission_id.has_value());
    EXPECT_EQ(similarity_calls, 0);
    auto record = run_perf_captures().finish(run_id, "done");
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->task.has_value());
  }
  EXPECT_TRUE(events.empty());
  set_perf_trace_mode(before);
}

TEST_F(PromptTask, LinkedMissionBecomesTheCaptureTaskAndEveryPhaseIsTimed) {
  const PerfTraceMode before = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  // Spans recorded by earlier tests in this process would otherwise satisfy the name checks below.
  perf_recorder().clear();
  run_id = 9102;
  // The capture starts without a task, so the mission id found in the record can only come from
  // the build.
  run_perf_captures().begin(run_id, std::nullopt, std::nullopt);
  auto result = run("keep fixing the flaky upload test now", 0.9f);
  ASSERT_TRUE(result.has_value());
  auto record = run_perf_captures().finish(run_id, "done");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->task, mission_id);

  std::set<std::string> names;
  for (const PerfSpanStat& stats : perf_recorder().snapshot(false).spans) names.insert(stats.name);
  // The brief's totals are counters (of the current report period), not
  // timed spans.
  for (const char* total : {"prompt.brief.memory_hits", "prompt.brief.memories",
                            "prompt.brief.artifacts_count", "prompt.brief.skills_count"}) {
    EXPECT_EQ(names.count(total), 0u) << total;
  }
  set_perf_trace_mode(before);
  // The ten brief phases appear here because record_brief_timings adds a span for each of them,
  // even one whose duration is zero. `prompt.usage` appears although recording is stubbed, since
  // its span surrounds the call.
  for (const char* name :
       {"prompt.build", "prompt.mission", "prompt.system", "prompt.recall", "prompt.brief", "prompt.guides",
        "prompt.brief.render", "prompt.usage", "prompt.board", "prompt.brief.compose", "prompt.brief.index",
        "prompt.brief.recall", "prompt.brief.recall_search", "prompt.brief.recall_hydrate",
        "prompt.brief.artifacts", "prompt.brief.skills_reconcile", "prompt.brief.skills_select",
        "prompt.brief.skills", "prompt.brief.trace"})
    EXPECT_TRUE(names.count(name)) << name;
}

}  // namespace
}  // namespace mossvane::prompt
