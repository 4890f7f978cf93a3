/*
 * Runs board hygiene against quest stores saved in temporary workspaces and reads the missions
 * back to see what changed. Small builders create missions and claims whose times are set relative
 * to now, because the code under test reads the real clock. One group of tests covers the stages:
 * idle shells, dead sessions, stale finished work, campaign leftovers and archiving, including
 * stores that do not read. The rest calls the time and shell predicates, the mission scan and the
 * path helpers directly, mostly without touching a store.
 */
#include "brain/hygiene.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using std::chrono::seconds;

// Ages are taken at the moment of the call, so cases near a limit need a margin of a second or
// two. A negative argument gives a time in the future.
std::string ago(seconds s) { return format_rfc3339_millis(Clock::now() - s); }

constexpr seconds kHours(std::int64_t h) { return seconds(h * 3600); }

Quest quest_created(std::string id, seconds age) {
  Quest q;
  q.id = std::move(id);
  // Uses the stored id because the parameter has just been moved from.
  q.name = "Mission " + q.id;
  q.created_at = ago(age);
  return q;
}

// Also logs the "claimed" event with the claim's own time, so the last activity is the moment of
// claiming. A negative `expires_in` gives a claim that has already run out.
void claimed(Quest& q, std::string session, seconds claimed_ago, seconds expires_in) {
  q.claim = MissionClaim{std::move(session), "agt_a", "A", ago(claimed_ago),
                         format_rfc3339_millis(Clock::now() + expires_in)};
  q.event_log.push_back(MissionEvent{q.claim->claimed_at, "claimed", "Claimed by A", {}});
}

// How an idle shell fares by the age and state of its claim.
struct ShellRow {
  const char* label;
  bool has_claim;
  // Serves as the mission's age and, where there is one, the claim's age, so both point to the
  // same last activity.
  seconds last_activity;
  // Counted from now, negative for an expired claim; unused in rows without a claim.
  seconds expires_in;
  const char* outcome;  // the abort reason, or "" for untouched
};

class HygieneShells : public ::testing::TestWithParam<ShellRow> {};

TEST_P(HygieneShells, ByClaimAge) {
  const ShellRow& row = GetParam();
  testing::TempDir tmp;
  Quest q = quest_created("qst_s", row.last_activity);
  if (row.has_claim) claimed(q, "s1", row.last_activity, row.expires_in);
  QuestStoreFile store;
  store.quests.push_back(q);
  ASSERT_TRUE(save_quest_store(tmp.path(), store));

  // Without a session list stage 1 is skipped, so the claim's own expiry alone decides whether it
  // protects the mission.
  auto report = run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::nullopt);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  const Quest after = *find_mission(tmp.path(), "qst_s");
  if (*row.outcome == '\0') {
    EXPECT_EQ(report->idle_shells_aborted, 0u) << row.label;
    EXPECT_EQ(after.status, QuestStatus::Active) << row.label;
    EXPECT_FALSE(after.archived) << row.label;
  } else {
    EXPECT_EQ(report->idle_shells_aborted, 1u) << row.label;
    // An abort sets the status to Failed and archives the card in one go, which is why stage 5
    // finds nothing left to count.
    EXPECT_EQ(after.status, QuestStatus::Failed) << row.label;
    EXPECT_TRUE(after.archived) << row.label;
    EXPECT_EQ(after.event_log.back().summary, row.outcome) << row.label;
    EXPECT_EQ(report->finished_archived, 0u) << row.label;  // already archived by the abort
  }
}

// Repeated here because the originals sit in an unnamed namespace; both copies must change
// together.
constexpr const char* kOrphan =
    "Auto-aborted orphan Ready leftover (no plan, no claim, no campaign) — without waiting for the model.";
constexpr const char* kIdle = "Auto-aborted idle empty mission shell (no plan, no campaign, claim expired).";

// The limit is 21600 seconds and must be exceeded, hence the row two seconds past six hours. For
// claimed shells the age runs from the claim, not from its expiry: a claim made five hours ago
// that ran out four hours ago leaves the mission alone. A live claim protects it even after seven
// hours.
INSTANTIATE_TEST_SUITE_P(Ages, HygieneShells,
                         ::testing::Values(ShellRow{"orphan, 7h", false, kHours(7), seconds(0), kOrphan},
                                           ShellRow{"orphan, 5h", false, kHours(5), seconds(0), ""},
                                           ShellRow{"orphan, just over 6h", false, kHours(6) + seconds(2),
                                                    seconds(0), kOrphan},
                                           ShellRow{"expired claim, 7h", true, kHours(7), -kHours(6), kIdle},
                                           ShellRow{"expired claim, 5h", true, kHours(5), -kHours(4), ""},
                                           ShellRow{"live claim, 7h", true, kHours(7), kHours(1), ""}));

// The three claims each have an hour left, so what gets released depends on the session alone and
// not on expiry.
TEST(Hygiene, WorkspaceOpeningReleasesDeadSessionsButNotTheConductor) {
  testing::TempDir tmp;
  Quest gone = quest_created("qst_gone", kHours(7));
  claimed(gone, "s-dead", kHours(7), kHours(1));
  Quest conductor = quest_created("qst_cond", kHours(7));
  claimed(conductor, "conductor:abc", kHours(7), kHours(1));
  Quest alive = quest_created("qst_alive", kHours(1));
  claimed(alive, "s-live", kHours(1), kHours(1));
  QuestStoreFile store;
  store.quests = {gone, conductor, alive};
  ASSERT_TRUE(save_quest_store(tmp.path(), store));

  // Only "s-live" is listed. The conductor's session is missing from the list on purpose: its
  // prefix has to be enough to keep the claim.
  auto report = run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::vector<std::string>{"s-live"});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->claims_released, 1u);
  const Quest released = *find_mission(tmp.path(), "qst_gone");
  EXPECT_FALSE(released.claim.has_value());
  EXPECT_EQ(released.event_log.back().kind, "released");
  EXPECT_EQ(released.event_log.back().summary,
            "Lease cleared — session `s-dead` has no live session after reopen/restart");
  // The "released" event keeps it from counting as an empty shell.
  EXPECT_EQ(released.status, QuestStatus::Active);
  EXPECT_EQ(report->idle_shells_aborted, 0u);
  EXPECT_TRUE(find_mission(tmp.path(), "qst_cond")->claim.has_value());
  EXPECT_TRUE(find_mission(tmp.path(), "qst_alive")->claim.has_value());
}

TEST(Hygiene, StaleFinishedMissionsAreCompletedThroughTheCompleter) {
  testing::TempDir tmp;
  // Its last event is one second past the two-hour limit, so it is just due for completion.
  Quest done_todos = quest_created("qst_todos", kHours(3));
  done_todos.todos = {TodoItem{"a", TodoStatus::Done}};
  done_todos.event_log = {
      MissionEvent{ago(kHours(2) + seconds(1)), "checkpoint", "x", {"log.txt", "log.txt", "b"}}};
  // Created three hours ago but active one hour ago: the last event counts, so it is not due yet.
  Quest recent = quest_created("qst_recent", kHours(3));
  recent.todos = {TodoItem{"a", TodoStatus::Done}};
  recent.event_log = {MissionEvent{ago(kHours(1)), "checkpoint", "x", {}}};
  Quest open_todo = quest_created("qst_open", kHours(30));
  open_todo.todos = {TodoItem{"a", TodoStatus::Pending}};
  // A checkpoint without evidence does not prove finished work, and at one hour it is also too
  // young for the idle abort.
  Quest no_evidence = quest_created("qst_noev", kHours(1));
  no_evidence.event_log = {MissionEvent{ago(kHours(1)), "checkpoint", "x", {}}};
  // Has no events, so its age comes from its creation time and its evidence must come from the
  // fallback text.
  Quest refused = quest_created("qst_refused", kHours(3));
  refused.todos = {TodoItem{"a", TodoStatus::Done}};
  QuestStoreFile store;
  store.quests = {done_todos, recent, open_todo, no_evidence, refused};
  ASSERT_TRUE(save_quest_store(tmp.path(), store));

  std::vector<std::pair<std::string, std::vector<std::string>>> completions;
  HygieneServices services;
  // Stands in for the real completion: it records each call, refuses one mission and marks any
  // other as completed in the store.
  services.complete_mission = [&](const fs::path& root, const std::string& id,
                                  const std::vector<std::string>& evidence) -> Status {
    completions.emplace_back(id, evidence);
    if (id == "qst_refused") return fail_text("checks failed");
    auto q = find_mission(root, id);
    q->status = QuestStatus::Completed;
    return upsert_mission(root, *q);
  };
  auto report = run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::nullopt, services);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->finished_completed, 1u);
  // The refused mission was offered to the completer as well, so there are two calls but only one
  // counted completion.
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].first, "qst_todos");
  // The repeated neighbour is dropped, then the note is appended; its 2h is 7200 / 3600.
  EXPECT_EQ(completions[0].second,
            (std::vector<std::string>{
                "log.txt", "b",
                "Board hygiene auto-completed after 2h idle (agent never called MissionComplete)"}));
  EXPECT_EQ(completions[1].second.front(), "All mission todos were Done");
  EXPECT_TRUE(find_mission(tmp.path(), "qst_todos")->archived);
  EXPECT_FALSE(find_mission(tmp.path(), "qst_refused")->archived);
  // A refusal leaves the mission active and unarchived, so a later run can offer it again.
  EXPECT_EQ(find_mission(tmp.path(), "qst_refused")->status, QuestStatus::Active);
  EXPECT_EQ(find_mission(tmp.path(), "qst_open")->status, QuestStatus::Active);
  EXPECT_EQ(find_mission(tmp.path(), "qst_noev")->status, QuestStatus::Active);

  // Without a completer nothing is completed.
  EXPECT_EQ(run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::nullopt)->finished_completed, 0u);
}

TEST(Hygiene, CampaignLeftoversAndArchivedCards) {
  testing::TempDir tmp;
  Quest missing = quest_created("qst_m", kHours(1));
  missing.campaign_id = "qst_gone";
  Quest running = quest_created("qst_r", kHours(1));
  running.campaign_id = "qst_running";
  Quest done = quest_created("qst_d", kHours(1));
  done.status = QuestStatus::Completed;
  QuestStoreFile store;
  store.quests = {missing, running, done};
  ASSERT_TRUE(save_quest_store(tmp.path(), store));

  // While campaigns.json does not read, campaign missions are left alone.
  tmp.write(".mossvane/brain/campaigns.json", R"({"campaigns":[{"id":"qst_running"}]})");
  // An idle age of 0 makes any mission with a past activity time old enough, yet the two campaign
  // missions survive because stage 2 passes over missions that have a campaign.
  auto first = run_board_hygiene(tmp.path(), 0, std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->campaign_leftovers_aborted, 0u);
  // Only the completed mission without a campaign is archived; its case does not depend on the
  // campaign store.
  EXPECT_EQ(first->finished_archived, 1u);
  EXPECT_TRUE(find_mission(tmp.path(), "qst_d")->archived);

  Campaign live;
  live.id = "qst_running";
  live.title = "Live";
  live.status = CampaignState::Running;
  Campaign ended = live;
  ended.id = "qst_ended";
  ended.status = CampaignState::Done;
  // The unreadable file is kept aside, never written over, and reported.
  EXPECT_FALSE(save_campaigns(tmp.path(), {live, ended}).has_value());
  // The old text must survive unchanged under the .bad name.
  EXPECT_EQ(tmp.read(".mossvane/brain/campaigns.json.bad"), R"({"campaigns":[{"id":"qst_running"}]})");
  Quest leftover = quest_created("qst_e", kHours(1));
  leftover.campaign_id = "qst_ended";
  ASSERT_TRUE(upsert_mission(tmp.path(), leftover));
  // The store reads now, so campaign missions are judged again: one campaign is absent and one is
  // done, while the third is running and keeps its mission.
  auto second = run_board_hygiene(tmp.path(), 0, std::nullopt);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->campaign_leftovers_aborted, 2u);  // the vanished campaign's and the done one's
  EXPECT_EQ(find_mission(tmp.path(), "qst_m")->event_log.back().summary,
            "Auto-aborted leftover mission of a finished or aborted campaign.");
  EXPECT_EQ(find_mission(tmp.path(), "qst_e")->status, QuestStatus::Failed);
  // Also shows that the new campaign list was really saved: had it read as empty, this mission's
  // campaign would count as vanished and the mission would be aborted.
  EXPECT_EQ(find_mission(tmp.path(), "qst_r")->status, QuestStatus::Active);
}

// A campaign's finished missions are its progress while it goes on: they
// are archived only once the campaign has ended or vanished.
TEST(Hygiene, ACampaignsFinishedMissionsStayOnTheBoardUntilTheCampaignEnds) {
  struct Row {
    const char* label;
    std::optional<CampaignState> campaign;  // none: the campaign is gone
    bool archived;
  };
  const Row rows[] = {
      {"planning", CampaignState::Planning, false},
      {"running", CampaignState::Running, false},
      {"paused", CampaignState::Paused, false},
      {"ready for review", CampaignState::ReadyForReview, false},
      {"promoting", CampaignState::Promoting, false},
      {"done", CampaignState::Done, true},
      {"aborted", CampaignState::Aborted, true},
      {"vanished", std::nullopt, true},
  };
  for (const Row& row : rows) {
    testing::TempDir tmp;
    Quest finished = quest_created("qst_f", kHours(1));
    finished.campaign_id = "qst_camp";
    finished.status = QuestStatus::Completed;
    // A control without a campaign: it is archived in every row, whatever state the campaign is
    // in.
    Quest lone = quest_created("qst_l", kHours(1));
    lone.status = QuestStatus::Completed;
    QuestStoreFile store;
    store.quests = {finished, lone};
    ASSERT_TRUE(save_quest_store(tmp.path(), store));
    // Keeps the list from being empty, so the vanished row means a store that reads well and
    // simply lacks the mission's campaign.
    Campaign other;
    other.id = "qst_other";
    other.status = CampaignState::Running;
    std::vector<Campaign> campaigns = {other};
    if (row.campaign) {
      Campaign c;
      c.id = "qst_camp";
      c.title = "Two files";
      c.status = *row.campaign;
      campaigns.push_back(c);
    }
    ASSERT_TRUE(save_campaigns(tmp.path(), campaigns)) << row.label;

    auto report = run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::nullopt);
    ASSERT_TRUE(report.has_value()) << row.label;
    EXPECT_EQ(find_mission(tmp.path(), "qst_f")->archived, row.archived) << row.label;
    EXPECT_EQ(find_mission(tmp.path(), "qst_f")->status, QuestStatus::Completed) << row.label;
    EXPECT_TRUE(find_mission(tmp.path(), "qst_l")->archived) << row.label;
    // The lone mission always counts as one; the campaign's mission adds the second only when its
    // campaign has ended or vanished.
    EXPECT_EQ(report->finished_archived, row.archived ? 2u : 1u) << row.label;
  }

  // While campaigns.json does not read, no campaign counts as ended.
  testing::TempDir tmp;
  Quest finished = quest_created("qst_f", kHours(1));
  finished.campaign_id = "qst_camp";
  finished.status = QuestStatus::Completed;
  QuestStoreFile store;
  store.quests = {finished};
  ASSERT_TRUE(save_quest_store(tmp.path(), store));
  tmp.write(".mossvane/brain/campaigns.json", R"({"campaigns":[{"id":"qst_camp"}]})");
  // The campaign's mission stays on the board even though it is completed, since an unreadable
  // store says nothing about whether the campaign has ended.
  auto report = run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::nullopt);
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(find_mission(tmp.path(), "qst_f")->archived);
}

TEST(Hygiene, DoesNothingOnAnUnreadableStore) {
  testing::TempDir tmp;
  const std::string damaged =
      R"({"quests":[{"id":"a","name":"n","status":"completed"},{"id":"b","name":"n","status":"done"}]})";
  tmp.write(".mossvane/brain/quests.json", damaged);
  // Passes an empty session list, so stage 1 would run if the check of the store did not come
  // first. The file must stay the same byte for byte.
  auto report = run_board_hygiene(tmp.path(), kIdleShellAgeSecs, std::vector<std::string>{});
  EXPECT_FALSE(report.has_value());
  EXPECT_EQ(tmp.read(".mossvane/brain/quests.json"), damaged);
}

TEST(HygienePredicates, TimesAndShells) {
  // Text that is not a time counts as old whatever the limit.
  EXPECT_TRUE(older_than("garbage", 10));
  EXPECT_TRUE(older_than(ago(seconds(20)), 10));
  EXPECT_FALSE(older_than(ago(seconds(20)), 3600));
  // An hour ahead of now gives a negative age, which does not exceed 0.
  EXPECT_FALSE(older_than(format_rfc3339_millis(Clock::now() + kHours(1)), 0));
  // These two limits overflow once turned into nanoseconds and must act as plus and minus infinity
  // rather than wrap round.
  EXPECT_FALSE(older_than(ago(seconds(20)), INT64_MAX));
  EXPECT_TRUE(older_than(ago(seconds(20)), INT64_MIN));

  Quest q = quest_created("q", seconds(0));
  EXPECT_TRUE(is_empty_mission_shell(q));
  // "blocked" is not among the event kinds a shell may have, so a single such event is enough to
  // disqualify it.
  q.event_log.push_back(MissionEvent{"t", "blocked", "", {}});
  EXPECT_FALSE(is_empty_mission_shell(q));
  q.event_log.clear();
  // The kind matches despite its capitals, but a blank value is no command, so the mission is
  // still a shell; the step added next has one and ends that.
  q.verification_plan.push_back(VerificationStep{"COMMAND", "  "});
  EXPECT_TRUE(is_empty_mission_shell(q));
  q.verification_plan.push_back(VerificationStep{"Command", "make test"});
  EXPECT_FALSE(is_empty_mission_shell(q));

  Quest r = quest_created("r", seconds(0));
  EXPECT_EQ(last_activity_at(r), r.created_at);
  claimed(r, "s", seconds(5), seconds(5));
  EXPECT_EQ(last_activity_at(r), r.claim->claimed_at);
  // Its time is earlier than the claim's, which shows that the position in the log decides and not
  // the time. The blank evidence entry is there to be dropped.
  r.event_log.push_back(MissionEvent{"2025-01-01T00:00:00.000Z", "checkpoint", "", {" ", "a"}});
  EXPECT_EQ(last_activity_at(r), "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(mission_evidence_entries(r), (std::vector<std::string>{"a"}));
}

TEST(HygieneScan, ScoresOpenMissions) {
  Quest progress = quest_created("a", seconds(0));
  progress.name = "Fix the parser";
  progress.column = BoardColumn::InProgress;
  Quest stale = quest_created("b", seconds(0));
  stale.next_action = "resume";
  claimed(stale, "s", kHours(2), -kHours(1));
  Quest done = quest_created("c", seconds(0));
  done.status = QuestStatus::Completed;
  // The first mission gets 2 for the shared term "parser" and 2 for being in progress. The second
  // shares no term and gets 0.5 each for its next action and its expired claim. The completed one
  // is left out.
  const auto scan = scan_open_missions({progress, stale, done}, query_term_set("parser bug"));
  ASSERT_EQ(scan.size(), 2u);
  EXPECT_FLOAT_EQ(scan[0].score, 4.0f);
  EXPECT_EQ(scan[0].reasons, (std::vector<std::string>{"matches: parser", "in progress"}));
  EXPECT_FLOAT_EQ(scan[1].score, 1.0f);
  EXPECT_EQ(scan[1].reasons, (std::vector<std::string>{"has next action", "stale claim (resumable)"}));
  EXPECT_TRUE(scan[1].stale_claim);
  // An empty query skips the matching, so only the column's 2 points remain.
  EXPECT_FLOAT_EQ(scan_open_missions({progress}, TermSet{})[0].score, 2.0f);
}

TEST(HygienePaths, DisplayAndCompareKeys) {
  EXPECT_EQ(path_display_text(fs::path("\\\\?\\C:\\Src")), "C:\\Src");
  EXPECT_EQ(path_display_text(fs::path("//?/C:/Src")), "C:/Src");
  // Where neither path exists, both are used as given, and the slash and case folding alone must
  // make them equal.
  EXPECT_EQ(path_compare_key(fs::path("C:\\Src\\Repo")), path_compare_key(fs::path("c:/src/repo")));
  testing::TempDir tmp;
  fs::create_directories(tmp.path() / "Real");
  fs::create_directory_symlink(tmp.path() / "Real", tmp.path() / "link");
  // The link and its target have different names, so equal keys prove that links are resolved
  // before comparing.
  EXPECT_EQ(path_compare_key(tmp.path() / "link"), path_compare_key(tmp.path() / "Real"));
}

}  // namespace
}  // namespace mossvane
