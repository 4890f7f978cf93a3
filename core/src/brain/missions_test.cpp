/*
 * Checks the mission rules and store operations, mostly by seeding a quest store in a temporary
 * directory, running one operation and reading the mission back from disk state. The fixture
 * supplies the directory and the seed and read helpers, while small builders make missions and
 * claims with times relative to now. The to-do parsing, list helpers and lesson text are tested
 * without a store. The last two tests race two claimants, first as threads and then as processes,
 * to show that the write lock leaves one holder.
 */
#include "brain/missions.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/time.hpp"
#include "brain/memory_use.hpp"
#include "brain/quest_store.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::string at_offset(std::chrono::seconds offset) { return format_rfc3339_millis(Clock::now() + offset); }

// Status, column, agent and claim keep their defaults, which places such a mission in Hailing.
Quest mission(std::string id, std::string name = "Mission") {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.created_at = now_rfc3339();
  return q;
}

// The claim began ten seconds ago; a negative `expires_in` makes it already expired. With -5 it
// ran from ten to five seconds ago.
MissionClaim claim(std::string session, std::chrono::seconds expires_in, std::string agent_name = "Holder") {
  return MissionClaim{std::move(session), "agt_h", std::move(agent_name),
                      at_offset(-std::chrono::seconds(10)), at_offset(expires_in)};
}

// GoogleTest builds a new fixture object for each test, so each starts with its own directory and
// no missions from another.
class Missions : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path(); }
  // Saves a whole new store, so a second call in one test drops the earlier missions and the
  // adventure log. A failed ASSERT here leaves only this helper, not the test that called it.
  void seed(const std::vector<Quest>& quests) {
    QuestStoreFile store;
    store.quests = quests;
    ASSERT_TRUE(save_quest_store(root(), store));
  }
  Quest stored(const std::string& id) {
    auto q = find_mission(root(), id);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. On a miss the caller gets a default quest and its own checks fail next.
    EXPECT_TRUE(q.has_value()) << id;
    return q.value_or(Quest{});
  }
  testing::TempDir tmp_;
};

TEST_F(Missions, PrefixRules) {
  // The ids overlap on purpose: "qst_abc" is an id itself and also begins the other three.
  seed({mission("qst_abcdefghij1"), mission("qst_abcdefghij2"), mission("qst_abc"), mission("qst_abcz")});
  struct Row {
    const char* query;
    const char* found;  // empty: "Mission not found."
  };
  // Both "qst_abcdefghij" and "qst_abcd" begin the two long ids and nothing else, so they are
  // ambiguous and find nothing.
  for (const Row& row : std::vector<Row>{{"qst_abcdefghij1", "qst_abcdefghij1"},
                                         {"qst_abcdefghij", ""},
                                         {"qst_abcdefghij2", "qst_abcdefghij2"},
                                         {"qst_abc", "qst_abc"},  // exact wins over a shared prefix
                                         {"qst_abcz", "qst_abcz"},
                                         {"qst_abcd", ""},
                                         {"", ""},
                                         {"nope", ""}}) {
    auto found = find_mission(root(), row.query);
    if (*row.found == '\0') {
      ASSERT_FALSE(found.has_value()) << row.query;
      EXPECT_EQ(found.error().text(), "Mission not found.");
    } else {
      ASSERT_TRUE(found.has_value()) << row.query;
      EXPECT_EQ(found->id, row.found);
    }
  }
}

TEST_F(Missions, UpsertLogsANewMissionOnce) {
  Quest q = mission("qst_new", "Brand new");
  ASSERT_TRUE(upsert_mission(root(), q));
  q.description = "changed";
  // The second save finds the id and replaces the record, so the description changes while the
  // adventure log keeps its single entry.
  ASSERT_TRUE(upsert_mission(root(), q));
  QuestStoreFile store = load_quest_store(root());
  ASSERT_EQ(store.quests.size(), 1u);
  EXPECT_EQ(store.quests[0].description, "changed");
  ASSERT_EQ(store.log.size(), 1u);
  EXPECT_EQ(store.log[0].kind, "mission-started");
  EXPECT_EQ(store.log[0].message, "Mission started: Brand new");
}

TEST_F(Missions, ClaimRefusals) {
  Quest done = mission("qst_done");
  done.status = QuestStatus::Completed;
  Quest failed = mission("qst_failed");
  failed.status = QuestStatus::Failed;
  Quest review = mission("qst_review");
  review.status = QuestStatus::Completed;
  // Its own column outranks the completed status, which keeps this mission claimable.
  review.column = BoardColumn::Review;
  Quest held = mission("qst_held");
  held.claim = claim("s-other", std::chrono::seconds(600));
  seed({done, failed, review, held});

  // `force` is set here to show that it overrides another session's lease but not a finished
  // mission.
  auto r = claim_mission(root(), "qst_done", "s1", "agt_a", "A", 60, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Mission is already Done — nothing to claim.");
  r = claim_mission(root(), "qst_failed", "s1", "agt_a", "A", 60, true);
  EXPECT_EQ(r.error().text(), "Mission is already Aborted — nothing to claim.");
  EXPECT_TRUE(claim_mission(root(), "qst_review", "s1", "agt_a", "A", 60, false).has_value());
  // Claiming moves only Hailing and Assigned missions to in-progress, so Review survives the
  // claim.
  EXPECT_EQ(stored("qst_review").column, BoardColumn::Review);

  r = claim_mission(root(), "qst_held", "s1", "agt_a", "A", 60, false);
  ASSERT_FALSE(r.has_value());
  // The expected text uses the seeded expiry string itself, so the store must give timestamps back
  // unchanged.
  EXPECT_EQ(r.error().text(), "Mission is already claimed by Holder (session s-other, lease until " +
                                  held.claim->expires_at +
                                  "). Pass force to take over a stale or handed-off lease.");
  auto forced = claim_mission(root(), "qst_held", "s1", "agt_a", "Alice", 60, true);
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(forced->claim->session_id, "s1");
  EXPECT_EQ(forced->event_log.back().summary, "Claimed by Alice");
}

TEST_F(Missions, ClaimSetsLeaseAgentAndColumn) {
  Quest hailing = mission("qst_h");
  Quest expired = mission("qst_e");
  expired.claim = claim("s-old", -std::chrono::seconds(5));
  Quest garbled = mission("qst_g");
  garbled.claim = claim("s-old", std::chrono::seconds(600));
  // The helper first set an expiry ten minutes ahead; overwriting it with text that does not parse
  // makes the claim count as expired.
  garbled.claim->expires_at = "not a time";
  seed({hailing, expired, garbled});

  auto c = claim_mission(root(), "qst_h", "s1", "", "", 0, false);
  ASSERT_TRUE(c.has_value());
  const auto claimed = parse_rfc3339(c->claim->claimed_at);
  const auto expires = parse_rfc3339(c->claim->expires_at);
  ASSERT_TRUE(claimed && expires);
  // Exact equality holds because both times come from one `now` and lie whole seconds apart, so
  // formatting to milliseconds cuts the same fraction from each.
  EXPECT_EQ(*expires - *claimed, std::chrono::seconds(3600));
  EXPECT_FALSE(c->assigned_agent.has_value());  // empty agent id leaves it
  EXPECT_EQ(c->column, BoardColumn::InProgress);
  // Name and id are both empty, so the holder is empty and the summary ends in a space.
  EXPECT_EQ(c->event_log.back().summary, "Claimed by ");

  // Renewal by the same session, take-over of expired and unparsable claims.
  EXPECT_TRUE(claim_mission(root(), "qst_h", "s1", "agt_b", "", 60, false).has_value());
  // This time an agent id came without a name: the id is stored as the assigned agent and also
  // stands in for the holder's name.
  EXPECT_EQ(stored("qst_h").assigned_agent, "agt_b");
  EXPECT_EQ(stored("qst_h").event_log.back().summary, "Claimed by agt_b");
  EXPECT_TRUE(claim_mission(root(), "qst_e", "s2", "agt_c", "C", 60, false).has_value());
  EXPECT_TRUE(claim_mission(root(), "qst_g", "s2", "agt_c", "C", 60, false).has_value());
}

TEST_F(Missions, AHugeLeaseSaturatesAtTheClocksEnd) {
  seed({mission("qst_h")});
  // Cast straight to a signed count this lease would be -1 second, so the claim would be born
  // expired.
  auto c = claim_mission(root(), "qst_h", "s1", "a", "A", UINT64_MAX, false);
  ASSERT_TRUE(c.has_value());
  auto expires = parse_rfc3339(c->claim->expires_at);
  ASSERT_TRUE(expires.has_value()) << c->claim->expires_at;
  // A signed 64-bit count of nanoseconds from 1970 ends in the year 2262, which leaves room for
  // this bound of roughly 200 years.
  EXPECT_GT(*expires, Clock::now() + std::chrono::hours(24 * 365 * 200));
  EXPECT_TRUE(mission_claim_is_live(*c->claim));
  const auto now = Clock::now();
  EXPECT_EQ(lease_expiry(now, 0) - now, std::chrono::seconds(3600));
  EXPECT_EQ(lease_expiry(now, 5) - now, std::chrono::seconds(5));
  // At the clock's maximum no whole second is left, so the result is the last whole second rather
  // than a sum that overflows.
  EXPECT_EQ(lease_expiry(Clock::time_point::max(), 5),
            std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()));
}

// One mission is changed step by step, so each expectation depends on the fields set before it.
TEST_F(Missions, BoardColumnRules) {
  Quest q = mission("q");
  EXPECT_EQ(mission_board_column(q), BoardColumn::Hailing);
  q.assigned_agent = "agt";
  EXPECT_EQ(mission_board_column(q), BoardColumn::Assigned);
  q.column = BoardColumn::InProgress;
  EXPECT_EQ(mission_board_column(q), BoardColumn::InProgress);  // no claim at all
  q.claim = claim("s", -std::chrono::seconds(1));
  EXPECT_EQ(mission_board_column(q), BoardColumn::Assigned);  // expired outside a campaign
  q.campaign_id = "qst_c";
  // The claim is still the expired one; belonging to a campaign is what keeps the column.
  EXPECT_EQ(mission_board_column(q), BoardColumn::InProgress);
  q.campaign_id.reset();
  q.assigned_agent.reset();
  EXPECT_EQ(mission_board_column(q), BoardColumn::Hailing);
  q.status = QuestStatus::Blocked;
  // The stored column is still InProgress, but with the expired claim and no campaign it falls
  // back, and the new status decides.
  EXPECT_EQ(mission_board_column(q), BoardColumn::Blocked);
}

TEST_F(Missions, CheckpointLinksMemoriesAndRecordsTheUse) {
  Quest q = mission("qst_cp");
  q.assigned_agent = "agt";
  q.next_action = "old";
  seed({q});
  // A summary of spaces is refused before the mission is looked up, so nothing is written and the
  // events counted below start from zero.
  EXPECT_EQ(checkpoint_mission(root(), "qst_cp", "   ", std::nullopt, {}).error().text(),
            "Checkpoint needs a one-line summary.");
  // "qst_c" is a unique prefix of "qst_cp". The blank next action must leave "old" in place, and
  // the evidence holds a repeat, a path and an id with a leading space.
  ASSERT_TRUE(checkpoint_mission(root(), "qst_c", "  did it  ", std::string("   "),
                                 {"mem_a", "src/x.cpp", "mem_a", " mem_b"}));
  Quest after = stored("qst_cp");
  EXPECT_EQ(after.next_action, "old");
  // The repeat is linked once. " mem_b" does not begin with "mem_" because of its space, so it is
  // not linked, yet the event below keeps all four entries.
  EXPECT_EQ(after.linked_memories, (std::vector<std::string>{"mem_a"}));
  EXPECT_EQ(after.column, BoardColumn::InProgress);
  EXPECT_EQ(after.event_log.back().kind, "checkpoint");
  EXPECT_EQ(after.event_log.back().summary, "did it");
  EXPECT_EQ(after.event_log.back().evidence.size(), 4u);

  auto events = load_memory_use_events(root());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MemoryUseKind::EvidenceLinked);
  // The use record takes its ids from memory_ids_in_evidence, which keeps the repeat and does pick
  // up "mem_b".
  EXPECT_EQ(events[0].memory_ids, (std::vector<std::string>{"mem_a", "mem_a", "mem_b"}));
  EXPECT_EQ(events[0].mission_id, "qst_c");  // as the caller passed it
  EXPECT_EQ(events[0].query, "did it");
  EXPECT_EQ(events[0].source, "MissionCheckpoint");

  ASSERT_TRUE(checkpoint_mission(root(), "qst_cp", "next", std::string(" write docs "), {}));
  // The action is trimmed before it replaces the old one.
  EXPECT_EQ(stored("qst_cp").next_action, "write docs");
}

TEST_F(Missions, SessionMissionIsTheLatestLiveClaim) {
  Quest a = mission("qst_a");
  a.claim = claim("s1", std::chrono::seconds(600));
  a.claim->claimed_at = "2025-01-01T00:00:00.000Z";
  Quest b = mission("qst_b");
  b.claim = claim("s1", std::chrono::seconds(600));
  b.claim->claimed_at = "2025-01-02T00:00:00.000Z";
  Quest c = mission("qst_c");
  c.claim = claim("s1", -std::chrono::seconds(1));
  // The newest claim time of the three, but the claim has expired, so it must lose to the live
  // claim of "qst_b".
  c.claim->claimed_at = "2025-01-03T00:00:00.000Z";
  seed({a, b, c});
  EXPECT_EQ(find_session_claimed_mission(root(), "s1")->id, "qst_b");
  EXPECT_FALSE(find_session_claimed_mission(root(), "").has_value());
  EXPECT_FALSE(find_session_claimed_mission(root(), "s2").has_value());
}

TEST_F(Missions, AbortArchiveAndColumn) {
  Quest q = mission("qst_x");
  q.claim = claim("s", std::chrono::seconds(600));
  seed({q, mission("qst_y")});
  ASSERT_TRUE(abort_mission(root(), "qst_x", "no longer needed"));
  Quest aborted = stored("qst_x");
  EXPECT_EQ(aborted.status, QuestStatus::Failed);
  EXPECT_EQ(aborted.column, BoardColumn::Aborted);
  EXPECT_FALSE(aborted.claim.has_value());
  EXPECT_TRUE(aborted.archived);
  EXPECT_EQ(aborted.event_log.back().kind, "aborted");
  EXPECT_EQ(aborted.event_log.back().summary, "no longer needed");

  // "qst_" begins both ids; the setters compare whole ids, so a prefix gets the not-found error.
  EXPECT_EQ(set_mission_archived(root(), "qst_", true).error().text(), "Mission not found.");
  // Only the flag changes here: the mission keeps its failed status and aborted column.
  ASSERT_TRUE(set_mission_archived(root(), "qst_x", false));
  EXPECT_FALSE(stored("qst_x").archived);
  ASSERT_TRUE(set_mission_column(root(), "qst_y", BoardColumn::Review));
  EXPECT_EQ(stored("qst_y").column, BoardColumn::Review);
}

TEST(TodoItems, FromJson) {
  struct Row {
    const char* json;
    std::optional<TodoItem> expected;
  };
  const std::vector<Row> rows = {
      {R"({"text":"  write tests ","status":"In-Progress"})",
       TodoItem{"write tests", TodoStatus::InProgress}},
      {R"({"text":"a","status":" Finished "})", TodoItem{"a", TodoStatus::Done}},
      {R"({"text":"a","status":"in_progress"})", TodoItem{"a", TodoStatus::InProgress}},
      {R"({"text":"a","status":7})", TodoItem{"a", TodoStatus::Pending}},
      {R"({"text":"a"})", TodoItem{"a", TodoStatus::Pending}},
      {R"({"text":"a","status":"later"})", TodoItem{"a", TodoStatus::Pending}},
      {R"({"text":"   "})", std::nullopt},
      {R"({"text":3})", std::nullopt},
      {R"("a")", std::nullopt},
  };
  for (const Row& row : rows) {
    auto value = parse_json(row.json);
    // Stops on malformed test input, so a row that expects no item cannot pass because its JSON
    // failed to parse.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(todo_item_from_json(*value), row.expected) << row.json;
  }
}

TEST(LinkedMemories, LineAndTake) {
  MemoryRecord m;
  m.id = "mem_1";
  m.text = "full text";
  EXPECT_EQ(linked_memory_line({m}, "mem_1"), "- full text");
  // "mem_" begins the stored id, but this lookup takes no prefixes.
  EXPECT_FALSE(linked_memory_line({m}, "mem_").has_value());
  std::vector<Quest> quests = {mission("a"), mission("b")};
  EXPECT_EQ(take_quest_by_id(quests, "b")->id, "b");
  EXPECT_EQ(quests.size(), 1u);
  // Guards the removal: a record left in the list after being moved from could have an empty id
  // and match here.
  EXPECT_FALSE(take_quest_by_id(quests, "").has_value());
  EXPECT_FALSE(take_quest_by_id(quests, "b").has_value());
}

TEST(Setback, LessonText) {
  // Name, detail and reason are each trimmed before they are joined, so the padding in the
  // arguments leaves no double spaces.
  EXPECT_EQ(
      mission_setback_text(" Deploy ", " ship it ", "blocked", " no creds "),
      "Lesson: mission \"Deploy — ship it\" blocked. Reason: no creds. Recall before planning or assigning "
      "similar work so the same dead-end is not repeated.");
  // A blank detail drops the dash and an empty reason drops its sentence.
  EXPECT_EQ(mission_setback_text("Deploy", "  ", "failed", ""),
            "Lesson: mission \"Deploy\" failed. Recall before planning or assigning similar work so the same "
            "dead-end is not repeated.");
}

TEST_F(Missions, SetbackIsRememberedAndConsolidated) {
  remember_mission_setback(root(), "Deploy", "", "failed", "");
  auto memories = load_project_memories(root());
  ASSERT_TRUE(memories.has_value());
  ASSERT_EQ(memories->size(), 1u);
  EXPECT_EQ((*memories)[0].kind, MemoryKind::Fact);
  EXPECT_EQ((*memories)[0].tags, (std::vector<std::string>{"lesson"}));
  // The edges file is derived from the memories, so its presence shows that storing the lesson
  // refreshed it as well.
  EXPECT_TRUE(fs::exists(memory_edges_path(root())));
}

// Two sessions race for one mission: exactly one claim wins, the other is
// told who holds it.
TEST_F(Missions, ConcurrentClaimsFromTwoThreadsLeaveOneHolder) {
  // Several rounds give the threads more chances to overlap; each one seeds a fresh store with a
  // new id.
  for (int round = 0; round < 5; ++round) {
    const std::string id = "qst_race" + std::to_string(round);
    seed({mission(id)});
    // Atomic because both threads may count at the same moment.
    std::atomic<int> wins{0};
    std::atomic<int> refusals{0};
    auto racer = [&](std::string session) {
      auto r = claim_mission(root(), id, session, "agt_" + session, session, 600, false);
      if (r) {
        ++wins;
      } else if (r.error().text().find("already claimed by") != std::string::npos) {
        // Any other error is counted nowhere, so the totals below would fall short and fail the
        // test.
        ++refusals;
      }
    };
    std::thread t1(racer, "s1");
    std::thread t2(racer, "s2");
    t1.join();
    t2.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(refusals.load(), 1);
    Quest q = stored(id);
    ASSERT_TRUE(q.claim.has_value());
    // One event shows that the refused claim saved nothing.
    EXPECT_EQ(q.event_log.size(), 1u);
  }
}

// The same race across processes, where a lock known only to threads of one process would not keep
// the claimants apart.
TEST_F(Missions, ConcurrentClaimsFromTwoProcessesLeaveOneHolder) {
  seed({mission("qst_proc")});
  int go[2];
  // The pipe is the starting gate: each child blocks in its read until the parent writes.
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* session : {"p1", "p2"}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(3);
      auto r = claim_mission(root(), "qst_proc", session, session, session, 600, false);
      // Exit code 0 is a win, 1 the expected refusal, 2 another error and 3 a failed read of the
      // gate. _exit ends the child at once, without running the exit handlers or flushing the
      // buffers it inherited from the parent.
      _exit(r ? 0 : (r.error().text().find("already claimed by") != std::string::npos ? 1 : 2));
    }
    children.push_back(child);
  }
  const char bytes[2] = {'g', 'g'};
  // One byte for each child: both are already forked, and each reads a single byte, so one write
  // releases the two together.
  ASSERT_EQ(write(go[1], bytes, 2), 2);
  int wins = 0;
  int refusals = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    wins += WEXITSTATUS(status) == 0;
    refusals += WEXITSTATUS(status) == 1;
  }
  close(go[0]);
  close(go[1]);
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(refusals, 1);
  Quest q = stored("qst_proc");
  ASSERT_TRUE(q.claim.has_value());
  // Both children have exited by now, so the single event is the winner's and the loser left no
  // trace.
  EXPECT_EQ(q.event_log.size(), 1u);
}

}  // namespace
}  // namespace mossvane
