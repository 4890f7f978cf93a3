// The mission harness over real quest-store fixtures: the nudges a claimed
// mission gets, the plan gate, and what the end of a run does to it.
#include "run/mission_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "base/time.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "roster/roster.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"
#include "tools/product/mission_complete.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

using Clock = std::chrono::system_clock;
// The seeded claim and the fixture's context both use this key, and that match is what lets the
// harness find the mission. Changing one side alone would silence every nudge.
constexpr const char* kSession = "conversation-key";
constexpr const char* kId = "qst_harness";

// Records what the harness emits, so a test can count the events or pick them out by type. The
// mutex covers the vector in each method, and readers get copies that stay valid after the lock is
// released.
class Events : public RunEventSink {
 public:
  void emit(RemoteEvent event) override {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
  }
  // Returns the events that hold a T, in the order they were emitted, and skips the others.
  template <class T>
  std::vector<T> all() const {
    std::lock_guard lock(mu_);
    std::vector<T> out;
    for (const auto& e : events_) {
      if (const T* v = e.get_if<T>()) out.push_back(*v);
    }
    return out;
  }
  // Counts events of every type, so zero shows that neither a notice nor a card went out.
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<RemoteEvent> events_;
};

// An in-progress mission claimed by the run's session, with the claim event.
Quest claimed_mission() {
  Quest q;
  q.id = kId;
  q.name = "Fix the parser";
  q.created_at = now_rfc3339();
  // InProgress is the one column finish_claimed_mission settles, so rows that expect no change
  // must depart from this baseline or from a clean run.
  q.column = BoardColumn::InProgress;
  // The claim began five seconds ago and ends in an hour, so it is live for the length of a test.
  q.claim = MissionClaim{kSession, "agt_lead", "Lead",
                         format_rfc3339_millis(Clock::now() - std::chrono::seconds(5)),
                         format_rfc3339_millis(Clock::now() + std::chrono::hours(1))};
  q.event_log.push_back(MissionEvent{now_rfc3339(), "claimed", "Claimed by Lead", {}});
  return q;
}

// Pairs each status with a fixed text by position, so Done, InProgress, Pending leaves "fix the
// bug" and "add a test" open. Pass at most four statuses: there are four names and the index is
// not checked.
std::vector<TodoItem> steps(std::initializer_list<TodoStatus> statuses) {
  std::vector<TodoItem> out;
  const char* names[] = {"read the parser", "fix the bug", "add a test", "update docs"};
  std::size_t i = 0;
  for (TodoStatus s : statuses) out.push_back(TodoItem{names[i++], s});
  return out;
}

using Mutate = std::function<void(Quest&)>;

// Gives each test its own temporary project with the default roster and a context whose session
// holds the seeded claim. Tests call seed, run the harness on the context, then compare what
// stored reads back.
class MissionHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    // The roster has to exist before the novice cases, since an agent that is not on it never
    // counts as a novice.
    ASSERT_TRUE(ensure_default_roster(root()));
    context = headless_tool_context(root(), kSandboxAdvisory);
    context.session_id = kSession;
  }
  const std::filesystem::path& root() const { return dir.path(); }
  // Saves a store holding just this one mission, so a test can seed again and again without one
  // row affecting the next. A null mutate keeps the baseline: claimed, in progress, no checklist.
  void seed(const Mutate& mutate) {
    Quest q = claimed_mission();
    if (mutate) mutate(q);
    QuestStoreFile store;
    store.quests.push_back(std::move(q));
    ASSERT_TRUE(save_quest_store(root(), store));
  }
  // A mission that is gone comes back as a default Quest, so the expectations fail with a readable
  // difference instead of an exception.
  Quest stored() { return find_mission(root(), kId).value_or(Quest{}); }

  testing::TempDir dir;
  ToolContext context;
};

// Spelled out in full instead of being built with the harness's format string, so a change in
// wording, counts or separator fails the test. The 2 of 3 comes from one Done step out of three.
const std::string kOpenTwoOfThree =
    "You are not done yet — the mission still has 2 of 3 step(s) left and you hold its claim. Still open: "
    "fix "
    "the bug; add a test. Call MissionTodos NOW: mark finished steps done and set the next unfinished step "
    "to "
    "in-progress (exactly one) before more investigation. Then take that next step. When the acceptance is "
    "met "
    "and verified call MissionComplete (with evidence). If you are genuinely blocked, call MissionBlock with "
    "the "
    "reason.";
// Unlike the continue text this one carries no counts, only the open steps joined by a semicolon.
const std::string kStaleTwo =
    "Harness: the mission card is stale — you have been investigating without ticking it. Call MissionTodos "
    "NOW: "
    "mark finished steps done and set the next unfinished step to in-progress (exactly one). Then continue "
    "that "
    "next step. Do not re-diagnose a done step. Still open: fix the bug; add a test.";

// Asks both nudges about the same stored mission, row by row. They part in three cases: a finished
// checklist gets only the continue text, while a missing checklist and a novice's mission get only
// the stale-card text.
TEST_F(MissionHarness, Nudges) {
  struct Row {
    const char* name;
    Mutate mutate;
    std::optional<std::string> continue_text;
    std::optional<std::string> stale_text;
  };
  // With two open steps both nudges speak, as the first row shows. Rows that start from this and
  // then change the column, claim or agent therefore owe any silence to that one change.
  const auto one_of_three_done = [](Quest& q) {
    q.todos = steps({TodoStatus::Done, TodoStatus::InProgress, TodoStatus::Pending});
  };
  const std::vector<Row> rows = {
      {"open steps", one_of_three_done, kOpenTwoOfThree, kStaleTwo},
      {"every step done",
       [](Quest& q) {
         q.todos = steps({TodoStatus::Done, TodoStatus::Done});
       },
       std::string(kAllStepsDoneNudge), std::nullopt},
      {"no checklist", nullptr, std::nullopt, std::string(kNoChecklistNudge)},
      {"hailing counts as active",
       [&](Quest& q) {
         one_of_three_done(q);
         q.column = BoardColumn::Hailing;
       },
       kOpenTwoOfThree, kStaleTwo},
      {"in review",
       [&](Quest& q) {
         one_of_three_done(q);
         q.column = BoardColumn::Review;
       },
       std::nullopt, std::nullopt},
      {"blocked",
       [&](Quest& q) {
         one_of_three_done(q);
         q.column = BoardColumn::Blocked;
       },
       std::nullopt, std::nullopt},
      {"done",
       [&](Quest& q) {
         one_of_three_done(q);
         q.column = BoardColumn::Done;
       },
       std::nullopt, std::nullopt},
      {"claimed by another conversation",
       [&](Quest& q) {
         one_of_three_done(q);
         // Only the session id differs, so the claim is still live but belongs to someone else.
         q.claim->session_id = "someone-else";
       },
       std::nullopt, std::nullopt},
      {"claim expired",
       [&](Quest& q) {
         one_of_three_done(q);
         // The session id still matches here; an end one minute in the past is enough for the
         // lookup to find no claimed mission.
         q.claim->expires_at = format_rfc3339_millis(Clock::now() - std::chrono::minutes(1));
       },
       std::nullopt, std::nullopt},
      {"tier-0 roster agent: no continue nudge, still a stale card",
       [&](Quest& q) {
         one_of_three_done(q);
         // The novice filter sits in mission_continue_nudge alone, which is why the stale-card
         // text is still expected.
         q.assigned_agent = "agt_scout";
       },
       std::nullopt, kStaleTwo},
      {"assigned agent not on the roster",
       [&](Quest& q) {
         one_of_three_done(q);
         // No roster entry matches this id, so the novice check ends its loop and answers false,
         // and both texts appear as for an unassigned mission.
         q.assigned_agent = "agt_gone";
       },
       kOpenTwoOfThree, kStaleTwo},
  };
  for (const Row& row : rows) {
    seed(row.mutate);
    EXPECT_EQ(mission_continue_nudge(context), row.continue_text) << row.name;
    EXPECT_EQ(stale_card_nudge(context), row.stale_text) << row.name;
  }
  // Without a conversation key nothing is claimed.
  seed(one_of_three_done);
  // The store still holds the claimed mission with open steps, so the empty answers below come
  // from the missing session id alone.
  context.session_id.clear();
  EXPECT_FALSE(mission_continue_nudge(context).has_value());
  EXPECT_FALSE(stale_card_nudge(context).has_value());
}

// Pins the fact the novice cases rest on: the default roster contains agt_scout at mastery tier 0.
// If the roster changes, this test points at the cause.
TEST_F(MissionHarness, TheScoutIsANovice) {
  // Without this flag the loop would pass silently when agt_scout is not on the roster at all.
  bool found = false;
  for (const Agent& agent : load_agent_roster(root())) {
    if (agent.id != "agt_scout") continue;
    found = true;
    EXPECT_EQ(agent_mastery_tier(root(), agent), 0u);
  }
  EXPECT_TRUE(found);
}

// The first mission meets every condition of the gate. The second only adds a checklist and the
// third only lacks the assigned agent, so each refusal has a single cause.
TEST_F(MissionHarness, PlanGate) {
  seed([](Quest& q) { q.assigned_agent = "agt_scout"; });
  EXPECT_TRUE(plan_gate_applies(context));
  seed([](Quest& q) {
    q.assigned_agent = "agt_scout";
    q.todos = steps({TodoStatus::Pending});
  });
  EXPECT_FALSE(plan_gate_applies(context));
  seed(nullptr);
  EXPECT_FALSE(plan_gate_applies(context)) << "no assigned agent";
}

// One end of a run: how the mission differs from the baseline, the arguments for
// finish_claimed_mission, and the expected result. The defaults describe a clean run that edited
// files and an unchanged mission, so a refusal row can stop at the field that matters.
struct FinishRow {
  const char* name;
  Mutate mutate;
  std::vector<std::string> changed;
  bool edited = true;
  bool diagnostics_failed = false;
  bool cancelled = false;
  // Rows are filled by position, so moving this or any other member changes the meaning of the
  // rows below.
  enum Outcome { Unchanged, Completed, Aborted } outcome = Unchanged;
  std::vector<std::string> evidence;  // of a completion
  std::string notice;
};

// Walks through the settlement rules by taking a mission that would be completed or aborted and
// changing one thing at a time. Rows without an explicit outcome expect the mission to stay
// exactly as it was.
TEST_F(MissionHarness, FinishClaimedMission) {
  const auto all_done = [](Quest& q) { q.todos = steps({TodoStatus::Done, TodoStatus::Done}); };
  const std::string checklist_notice(kAutoCompletedChecklistNotice);
  const std::vector<FinishRow> rows = {
      {"every step done, nothing left to verify",
       all_done,
       {"src/a.rs", " src/a.rs ", "", "src/b.rs"},
       true,
       false,
       false,
       FinishRow::Completed,
       {"src/a.rs", "src/b.rs"},
       checklist_notice},
      {"every step done, no paths recorded",
       all_done,
       {},
       true,
       false,
       false,
       FinishRow::Completed,
       {"All mission todos completed"},
       checklist_notice},
      {"a verification command remains",
       [&](Quest& q) {
         all_done(q);
         q.verification_plan.push_back(VerificationStep{"command", "cargo test"});
       },
       {"src/a.rs"}},
      {"a step still open",
       [](Quest& q) {
         q.todos = steps({TodoStatus::Done, TodoStatus::Pending});
       },
       {"src/a.rs"}},
      {"steps done but nothing edited", all_done, {}, false},
      {"diagnostics failed", all_done, {"src/a.rs"}, true, true},
      {"cancelled", all_done, {"src/a.rs"}, true, false, true},
      {"a blocked event",
       [&](Quest& q) {
         all_done(q);
         // The kind blocked is not among those settles_automatically accepts, so this single entry
         // keeps the mission open.
         q.event_log.push_back(MissionEvent{now_rfc3339(), "blocked", "waiting on keys", {}});
       },
       {"src/a.rs"}},
      {"part of a campaign",
       [&](Quest& q) {
         all_done(q);
         q.campaign_id = "cmp_1";
       },
       {"src/a.rs"}},
      {"not in progress",
       [&](Quest& q) {
         all_done(q);
         // The nudges also stay silent in Review, but here the refusal comes from the stricter
         // test for InProgress.
         q.column = BoardColumn::Review;
       },
       {"src/a.rs"}},
      {"empty shell, no changes",
       nullptr,
       {},
       false,
       false,
       false,
       FinishRow::Aborted,
       {},
       std::string(kAutoAbortedShellNotice)},
      {"empty shell, clean changes",
       nullptr,
       {"src/a.rs"},
       true,
       false,
       false,
       FinishRow::Completed,
       {"src/a.rs"},
       std::string(kAutoCompletedUnplannedNotice)},
      {"empty shell, edits without paths",
       nullptr,
       {},
       true,
       false,
       false,
       FinishRow::Completed,
       {"Clean agent run made workspace changes"},
       std::string(kAutoCompletedUnplannedNotice)},
      {"empty shell, diagnostics failed", nullptr, {"src/a.rs"}, true, true},
      {"empty shell with a checkpoint stays a shell",
       [](Quest& q) {
         // A checkpoint passes the event check and does not stop the mission from counting as an
         // empty shell, so it is still aborted.
         q.event_log.push_back(MissionEvent{now_rfc3339(), "checkpoint", "looked around", {}});
       },
       {},
       false,
       false,
       false,
       FinishRow::Aborted,
       {},
       std::string(kAutoAbortedShellNotice)},
  };
  for (const FinishRow& row : rows) {
    seed(row.mutate);
    // Read back from the store and not taken from the seed, so both sides of the later comparison
    // have been through the same save and load.
    const Quest before = stored();
    Events events;
    finish_claimed_mission(context, &events, row.changed, row.edited, row.diagnostics_failed, row.cancelled);
    const Quest after = stored();
    const auto notices = events.all<remote_event::Notice>();
    switch (row.outcome) {
      case FinishRow::Unchanged:
        // Comparing the whole Quest catches a change to any compared field, such as an added event
        // or a lost claim, not just a new column.
        EXPECT_EQ(after, before) << row.name;
        EXPECT_EQ(events.size(), 0u) << row.name;
        break;
      case FinishRow::Completed: {
        EXPECT_EQ(after.status, QuestStatus::Completed) << row.name;
        EXPECT_EQ(after.column, BoardColumn::Done) << row.name;
        // The harness archives the mission in a separate step after the completion, so this checks
        // that second write too.
        EXPECT_TRUE(after.archived) << row.name;
        EXPECT_FALSE(after.claim.has_value()) << row.name;
        ASSERT_FALSE(after.event_log.empty()) << row.name;
        EXPECT_EQ(after.event_log.back().kind, "completed") << row.name;
        // Must come before the index below: with fewer than two events, size minus 2 would wrap
        // around to a huge number.
        ASSERT_GE(after.event_log.size(), 2u) << row.name;
        // A completion ends the log with verified and then completed, and the evidence is kept on
        // the verified entry.
        const MissionEvent& verified = after.event_log[after.event_log.size() - 2];
        EXPECT_EQ(verified.kind, "verified") << row.name;
        EXPECT_EQ(verified.evidence, row.evidence) << row.name;
        ASSERT_EQ(notices.size(), 1u) << row.name;
        EXPECT_EQ(notices[0].text, row.notice) << row.name;
        const auto cards = events.all<remote_event::Mission>();
        ASSERT_EQ(cards.size(), 1u) << row.name;
        EXPECT_EQ(cards[0].status, "Done") << row.name;
        // Refreshing the card after a completion sends the checklist as an event of its own, next
        // to the Mission event.
        EXPECT_EQ(events.all<remote_event::Todos>().size(), 1u) << row.name;
        break;
      }
      case FinishRow::Aborted: {
        EXPECT_EQ(after.status, QuestStatus::Failed) << row.name;
        EXPECT_EQ(after.column, BoardColumn::Aborted) << row.name;
        EXPECT_TRUE(after.archived) << row.name;
        EXPECT_FALSE(after.claim.has_value()) << row.name;
        ASSERT_FALSE(after.event_log.empty()) << row.name;
        EXPECT_EQ(after.event_log.back().kind, "aborted") << row.name;
        // The log keeps the reason text, while the sink gets the differently worded notice checked
        // below.
        EXPECT_EQ(after.event_log.back().summary, kAutoAbortedShellReason) << row.name;
        EXPECT_TRUE(after.event_log.back().evidence.empty()) << row.name;
        ASSERT_EQ(notices.size(), 1u) << row.name;
        EXPECT_EQ(notices[0].text, row.notice) << row.name;
        const auto cards = events.all<remote_event::Mission>();
        ASSERT_EQ(cards.size(), 1u) << row.name;
        EXPECT_EQ(cards[0].status, "Aborted") << row.name;
        break;
      }
    }
  }
}

// Uses a real shell job and the default job check. The job was started under other-run, not under
// this session, and still blocks the settlement because the check goes by project root.
TEST_F(MissionHarness, NothingHappensWhileABackgroundJobOfTheProjectRuns) {
  seed(nullptr);
  const Quest before = stored();
  // Thirty seconds is far longer than the calls below need, so the job is still running when the
  // harness asks.
  Result<std::uint64_t> job = spawn_background_job(root(), root(), "other-run", "sleep 30", std::nullopt);
  ASSERT_TRUE(job.has_value()) << job.error().message;
  EXPECT_TRUE(background_job_running(root()));
  Events events;
  finish_claimed_mission(context, &events, {}, false, false, false);
  kill_background_job(*job);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(events.size(), 0u);

  // With the job gone the same empty shell is aborted.
  EXPECT_FALSE(background_job_running(root()));
  // The arguments are the same as in the first call, so the job is the only thing that made the
  // difference.
  finish_claimed_mission(context, &events, {}, false, false, false);
  EXPECT_EQ(stored().column, BoardColumn::Aborted);
}

// Injects a completer that reports an error and checks that nothing follows it: no archiving, no
// notice, no card.
TEST_F(MissionHarness, AFailedCompletionLeavesTheMissionAndSaysNothing) {
  seed([](Quest& q) { q.todos = steps({TodoStatus::Done}); });
  const Quest before = stored();
  MissionHarnessServices services;
  std::vector<std::string> offered;
  services.complete_mission = [&](const std::filesystem::path&, const std::string& id,
                                  const std::vector<std::string>& evidence) -> Status {
    EXPECT_EQ(id, kId);
    // Keeps what the harness handed over, which proves the completer was reached. Without it the
    // test would also pass if an earlier check had ended the settlement.
    offered = evidence;
    return fail_text("verification gate failed");
  };
  // Answers no without looking at real jobs, so only the completer decides the outcome.
  services.job_running = [](const std::filesystem::path&) { return false; };
  Events events;
  const std::vector<std::string> changed = {"src/a.rs"};
  finish_claimed_mission(context, &events, changed, true, false, false, services);
  EXPECT_EQ(offered, changed);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(events.size(), 0u);
}

TEST_F(MissionHarness, TheDefaultCompleterRecordsTheWholeCompletion) {
  // Every step done, files changed, nothing left to verify: the harness
  // completes through the same path as MissionComplete.
  seed([](Quest& q) { q.todos = steps({TodoStatus::Done}); });
  // complete_mission stays empty here, which makes the harness fall back to
  // complete_mission_status.
  MissionHarnessServices services;
  services.job_running = [](const std::filesystem::path&) { return false; };
  Events events;
  const std::vector<std::string> changed = {"src/a.rs"};
  finish_claimed_mission(context, &events, changed, true, false, false, services);
  const Quest done = stored();
  EXPECT_EQ(done.status, QuestStatus::Completed);
  EXPECT_EQ(done.column, BoardColumn::Done);
  EXPECT_FALSE(done.claim.has_value());
  ASSERT_GE(done.event_log.size(), 2u);
  EXPECT_EQ(done.event_log.back().kind, "completed");
  const MissionEvent& verified = done.event_log[done.event_log.size() - 2];
  EXPECT_EQ(verified.kind, "verified");
  EXPECT_EQ(verified.evidence, changed);
  // The completion also writes one entry to the project's change log, with the mission's name as
  // its summary.
  const std::vector<ChangeRecord> log = read_change_log(root());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].summary, done.name);
  EXPECT_EQ(log[0].outcome, "completed");

  // An unknown mission id gives a failed Status, the same signal on which the harness stops
  // without archiving or emitting.
  EXPECT_FALSE(complete_mission_status(root(), "no-such-mission", {"x"}));
}

TEST_F(MissionHarness, VerifyCommandsAreTheNonBlankCommandSteps) {
  Quest q = claimed_mission();
  // Four steps yield two commands. " cargo test " is kept and trimmed, the manual step is dropped,
  // "Command" is accepted despite its capital letter, and the blank command is dropped.
  q.verification_plan = {
      {"command", " cargo test "}, {"manual", "look at it"}, {"Command", "make"}, {"command", "  "}};
  EXPECT_EQ(mission_verify_commands(q), (std::vector<std::string>{"cargo test", "make"}));
}

}  // namespace
}  // namespace mossvane
