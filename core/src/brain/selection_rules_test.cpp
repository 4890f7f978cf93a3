/*
 * Exercises the selection rules on small hand-built records, and also covers
 * `mission_board_column` and `flatten_recall_results`, which are declared elsewhere. The helpers
 * fill in a few fields, and a test then changes the field that the rule under test reads. Most
 * results are compared as ordered lists, so a change of order fails as surely as a wrong member.
 * Rules that depend on age or expiry get a fixed instant instead of the running clock.
 */
#include "brain/selection_rules.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "memory/brain_activity.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono;

// `value()` throws on text that does not parse, so a mistyped literal fails the test at once
// instead of giving a wrong time.
system_clock::time_point at(const char* text) { return parse_rfc3339(text).value(); }

// Fields not set here keep their defaults. The tests rely on those meaning active, unowned and
// without salience.
MemoryRecord memory_of_kind(std::string id, MemoryKind kind, std::string text = "text") {
  MemoryRecord m;
  m.id = std::move(id);
  m.kind = kind;
  m.text = std::move(text);
  return m;
}

std::vector<std::string> ids_of(const std::vector<MemoryRecord>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

TEST(MaintainableMemory, Rules) {
  MemoryRecord lesson = memory_of_kind("lesson", MemoryKind::Lesson);
  MemoryRecord owned = memory_of_kind("owned", MemoryKind::Lesson);
  // Ownership is what separates this lesson from the accepted one above.
  owned.mission_ownership = MissionMemoryOwnership{"qst_1", true, std::nullopt};
  MemoryRecord event = memory_of_kind("event", MemoryKind::Event);
  // Has the same kind as the rejected plain event; its text is what makes it count as an episode.
  MemoryRecord episode = memory_of_kind("episode", MemoryKind::Event, "Episode: shipped the parser");
  MemoryRecord season = memory_of_kind("season", MemoryKind::Event);
  season.tags = {"season", "chat"};
  MemoryRecord archived = memory_of_kind("archived", MemoryKind::Fact);
  archived.status = MemoryStatus::Archived;

  EXPECT_TRUE(is_maintainable_memory(lesson));
  EXPECT_FALSE(is_maintainable_memory(owned));
  EXPECT_FALSE(is_maintainable_memory(event));
  EXPECT_TRUE(is_maintainable_memory(episode));
  EXPECT_TRUE(is_maintainable_memory(season));
  // The input is shuffled on purpose: the season comes before the episode here, so the expected
  // list proves that input order is kept.
  EXPECT_EQ(ids_of(active_maintainable_memories({event, lesson, archived, owned, season, episode})),
            (std::vector<std::string>{"lesson", "season", "episode"}));
}

TEST(MemorySimilarity, JaccardWithSalienceBonus) {
  MemoryRecord m = memory_of_kind("m", MemoryKind::Fact, "Parser handles UTF-8");
  m.summary = "parser";
  m.tags = {"utf"};
  // Tokens: parser, handles, utf ("8" is one byte and dropped).
  EXPECT_FLOAT_EQ(memory_similarity(m, {"parser", "handles", "utf"}).value(), 1.0f);
  // One shared token, parser, out of four distinct ones (parser, handles, utf, lexer) gives 1/4.
  EXPECT_FLOAT_EQ(memory_similarity(m, {"parser", "lexer"}).value(), 1.0f / 4.0f);
  // No overlap gives no value instead of 0, so a caller can tell "unrelated" from a low score.
  EXPECT_EQ(memory_similarity(m, {"lexer"}), std::nullopt);
  EXPECT_EQ(memory_similarity(m, {}), std::nullopt);

  // Salience 5 is capped at 3 points, so a full match scores 1.0 + 0.3. A score may therefore
  // exceed 1.
  m.salience = 5;
  EXPECT_FLOAT_EQ(memory_similarity(m, {"parser", "handles", "utf"}).value(), 1.3f);
  m.salience = 1;
  EXPECT_FLOAT_EQ(memory_similarity(m, {"parser", "handles", "utf"}).value(), 1.1f);
  // An explicit 0 must score the same as salience that was not set.
  m.salience = 0;
  EXPECT_FLOAT_EQ(memory_similarity(m, {"parser", "handles", "utf"}).value(), 1.0f);

  // With no usable term left to compare, the answer must be no value and not the result of 0/0.
  MemoryRecord empty = memory_of_kind("e", MemoryKind::Fact, "a the, and - x");
  EXPECT_EQ(memory_similarity(empty, {"the", "and"}), std::nullopt);

  // Tokens are lower-cased fully and split at everything that is not an
  // ASCII letter or digit; the Kelvin sign lower-cases to "k".
  MemoryRecord unicode = memory_of_kind("u", MemoryKind::Fact,
                                        "SNAKE_case caf\xC3\xA9 \xE2\x84\xAA"
                                        "elvin");
  // The literal above is broken after the last escape because the next letter, e, is a hex digit
  // and would otherwise be read as part of it.
  EXPECT_FLOAT_EQ(memory_similarity(unicode, {"snake", "case", "caf", "kelvin"}).value(), 1.0f);
}

TEST(MemoryKindCounts, SkipsEventsAndZeroCounts) {
  const std::vector<MemoryRecord> memories = {
      memory_of_kind("1", MemoryKind::Fact),  memory_of_kind("2", MemoryKind::Lesson),
      memory_of_kind("3", MemoryKind::Fact),  memory_of_kind("4", MemoryKind::Event),
      memory_of_kind("5", MemoryKind::Event),
  };
  // Event is requested and has two records, Warning is requested and has none; both must be
  // absent. The result follows this list's order, not that of the memories.
  const std::vector<MemoryKind> kinds = {MemoryKind::Event, MemoryKind::Fact, MemoryKind::Warning,
                                         MemoryKind::Lesson};
  EXPECT_EQ(memory_kind_counts(kinds, memories), (std::vector<std::pair<MemoryKind, std::size_t>>{
                                                     {MemoryKind::Fact, 2}, {MemoryKind::Lesson, 1}}));
}

TEST(EdgesWithin, BothEndsInTheSet) {
  const std::vector<Edge> edges = {
      {"a", "b", EdgeRelation::Uses, 1.0f, "t"},
      {"a", "z", EdgeRelation::Uses, 1.0f, "t"},
      {"z", "b", EdgeRelation::Uses, 1.0f, "t"},
      {"b", "a", EdgeRelation::Owns, 0.5f, "t2"},
  };
  // The two middle edges each have one end at z, outside the set, so one matching end is not
  // enough.
  EXPECT_EQ(edges_within(edges, {"a", "b"}), (std::vector<Edge>{edges[0], edges[3]}));
  EXPECT_TRUE(edges_within(edges, {}).empty());
}

// Places records on both sides of each limit in the prune rule. Each rejected one is meant to fail
// for a single reason, so a broken check shows up as an extra id in the result.
TEST(NextPruneCandidate, AgeScoreAndUseRules) {
  const auto now = at("2026-03-01T00:00:00Z");
  // A negative number of days puts the update after `now`, which the last record below uses.
  auto aged = [&](std::string id, int days, MemoryKind kind = MemoryKind::Fact) {
    MemoryRecord m = memory_of_kind(std::move(id), kind);
    m.updated_at = format_rfc3339_millis(now - hours(24 * days));
    return m;
  };
  // 13 and 14 days sit on either side of the episode limit, which is inclusive.
  MemoryRecord episode13 = aged("episode13", 13, MemoryKind::Event);
  episode13.tags = {"episode"};
  MemoryRecord episode14 = aged("episode14", 14, MemoryKind::Event);
  episode14.tags = {"episode"};
  // One day short of the limit of 30 for a memory that is not an episode.
  MemoryRecord plain29 = aged("plain29", 29);
  // Linked and tagged, 30 days old: scores about 0.53, below the bar.
  MemoryRecord plain30_low = aged("plain30_low", 30);
  plain30_low.tags = {"kept"};
  // Same age as the record before it but neither linked nor tagged, which is enough to lift its
  // score over the bar.
  MemoryRecord plain30 = aged("plain30", 30);
  MemoryRecord pinned = aged("pinned", 90);
  pinned.salience = 2;
  MemoryRecord zero_salience = aged("zero_salience", 90);
  zero_salience.salience = 0;
  // Old enough to prune, but a single recall protects it, as a single credited outcome does for
  // the record after it.
  MemoryRecord recalled = aged("recalled", 90);
  recalled.recall_count = 1;
  MemoryRecord credited = aged("credited", 90);
  credited.outcome_count = 1;
  MemoryRecord undated = memory_of_kind("undated", MemoryKind::Fact);
  undated.updated_at = "sometime";
  // Dated 40 days ahead, so its age is clamped to 0 and it fails the limit of 14 days.
  MemoryRecord future = aged("future", -40, MemoryKind::Event);
  future.tags = {"episode"};

  const LinkedIds linked = {"plain30_low"};
  const std::vector<MemoryRecord> list = {episode13,     episode14, plain29,  plain30_low, plain30, pinned,
                                          zero_salience, recalled,  credited, undated,     future};
  // One index is carried through the calls. The first returns episode14 and leaves it at 2, the
  // second returns plain30 and leaves it at 5, the third returns zero_salience and leaves it at 7.
  // The fourth runs to the end, 11, finds nothing and stops the loop.
  std::size_t next = 0;
  std::vector<std::string> found;
  while (auto id = next_prune_candidate(list, next, now, linked)) found.push_back(*id);
  EXPECT_EQ(found, (std::vector<std::string>{"episode14", "plain30", "zero_salience"}));
}

Quest quest(std::string id, QuestStatus status = QuestStatus::Active) {
  Quest q;
  q.id = std::move(id);
  // Built from `q.id` because `id` has already been moved from.
  q.name = "Mission " + q.id;
  q.status = status;
  return q;
}

// Starts with quests that have no stored column, whose place follows from status and agent, then
// moves on to stored columns and claims that run out.
TEST(MissionBoardColumn, DerivedColumns) {
  const auto now = at("2026-03-01T12:00:00Z");
  Quest q = quest("q");
  EXPECT_EQ(mission_board_column(q, now), BoardColumn::Hailing);
  q.assigned_agent = "agt_engineer";
  EXPECT_EQ(mission_board_column(q, now), BoardColumn::Assigned);
  q.status = QuestStatus::Completed;
  EXPECT_EQ(mission_board_column(q, now), BoardColumn::Done);
  q.status = QuestStatus::Failed;
  EXPECT_EQ(mission_board_column(q, now), BoardColumn::Aborted);
  q.status = QuestStatus::Blocked;
  EXPECT_EQ(mission_board_column(q, now), BoardColumn::Blocked);

  // The status is still Blocked here, so this shows that a stored column wins over the status.
  q.column = BoardColumn::Review;
  EXPECT_EQ(mission_board_column(q, now), BoardColumn::Review);

  Quest running = quest("r");
  running.column = BoardColumn::InProgress;
  EXPECT_EQ(mission_board_column(running, now), BoardColumn::InProgress);  // no claim
  // The claim runs out one second after `now`, the closest whole second that still counts as live.
  running.claim = MissionClaim{"s", "a", "", "2026-03-01T11:00:00Z", "2026-03-01T12:00:01Z"};
  EXPECT_EQ(mission_board_column(running, now), BoardColumn::InProgress);  // live
  running.claim->expires_at = "2026-03-01T12:00:00Z";                      // not strictly after now
  EXPECT_EQ(mission_board_column(running, now), BoardColumn::Hailing);
  // An expiry that cannot be read is treated like one that has passed.
  running.claim->expires_at = "garbage";
  EXPECT_EQ(mission_board_column(running, now), BoardColumn::Hailing);
  // With a campaign set, the same dead claim no longer pulls the quest back to Hailing.
  running.campaign_id = "cmp_1";
  EXPECT_EQ(mission_board_column(running, now), BoardColumn::InProgress);
}

// Reaches the Done column by two routes: b through its status and c through its stored column
// while still active.
TEST(QuestsInColumn, KeepsStoreOrder) {
  Quest a = quest("a");
  Quest b = quest("b", QuestStatus::Completed);
  Quest c = quest("c");
  c.column = BoardColumn::Done;
  Quest d = quest("d");
  std::vector<std::string> ids;
  for (const auto& q : quests_in_column({a, b, c, d}, BoardColumn::Done)) ids.push_back(q.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(quests_in_column({a, b, c, d}, BoardColumn::Hailing).size(), 2u);
}

TEST(RepairAttemptEvents, ExactKind) {
  const std::vector<MissionEvent> log = {
      {"t1", "repair-attempt", "first", {"no-change"}},
      {"t2", "checkpoint", "cp", {}},
      {"t3", "Repair-attempt", "case differs", {}},
      {"t4", "repair-attempt", "second", {}},
  };
  EXPECT_EQ(repair_attempt_events(log), (std::vector<MissionEvent>{log[0], log[3]}));
}

// Gives each candidate one distinct dependency situation, then checks which of them may start.
TEST(RunnableMissions, DependencyRules) {
  Quest done = quest("done", QuestStatus::Completed);
  Quest busy = quest("busy");
  Quest outsider = quest("outsider");  // in `all`, not in the id set

  Quest on_done = quest("on_done");
  on_done.depends_on = {"done"};
  Quest on_busy = quest("on_busy");
  // One completed dependency does not make up for one that is still active.
  on_busy.depends_on = {"done", "busy"};
  Quest on_outside = quest("on_outside");
  // The first id exists in `all` and the second nowhere, but both are outside the id set, so
  // neither blocks.
  on_outside.depends_on = {"outsider", "unknown-elsewhere"};
  Quest on_missing = quest("on_missing");
  on_missing.depends_on = {"ghost"};  // in the set, but no such quest
  Quest free = quest("free");
  // Has no dependencies, so its own status is what keeps it out.
  Quest finished = quest("finished", QuestStatus::Completed);

  const std::vector<Quest> all = {done,       busy,       outsider, on_done, on_busy,
                                  on_outside, on_missing, free,     finished};
  // This set leaves out outsider and contains ghost, the reverse of `all`; the two dependency
  // rules are told apart by that difference.
  const std::set<std::string> ids = {"done",       "busy",       "ghost", "on_done", "on_busy",
                                     "on_outside", "on_missing", "free",  "finished"};
  std::vector<std::string> runnable;
  for (const auto& q :
       runnable_missions({on_done, on_busy, on_outside, on_missing, free, finished}, ids, all))
    runnable.push_back(q.id);
  EXPECT_EQ(runnable, (std::vector<std::string>{"on_done", "on_outside", "free"}));
}

TEST(BoardCardFromQuest, CopiesAndLabels) {
  const auto now = at("2026-03-01T12:00:00Z");
  Quest q = quest("qst_1");
  q.depends_on = {"qst_0"};
  // The agent id is copied as it stands, without a check that such an agent exists.
  q.assigned_agent = "agt_nobody_has";
  q.campaign_id = "cmp_9";
  q.column = BoardColumn::InProgress;

  // The map knows another campaign only, so the id must survive on the card while the title stays
  // unset.
  BoardCard card = board_card_from_quest(q, {{"cmp_1", "Other"}}, now);
  EXPECT_EQ(card.id, "qst_1");
  EXPECT_EQ(card.title, "Mission qst_1");
  EXPECT_EQ(card.status, "In progress");
  EXPECT_EQ(card.deps, (std::vector<std::string>{"qst_0"}));
  EXPECT_EQ(card.agent, std::optional<std::string>("agt_nobody_has"));
  EXPECT_EQ(card.campaign, std::optional<std::string>("cmp_9"));
  EXPECT_EQ(card.campaign_title, std::nullopt);

  EXPECT_EQ(board_card_from_quest(q, {{"cmp_9", "Launch"}}, now).campaign_title,
            std::optional<std::string>("Launch"));

  Quest loose = quest("qst_2", QuestStatus::Failed);
  // The quest has no campaign, so no map entry may supply a title.
  BoardCard loose_card = board_card_from_quest(loose, {{"", "Empty id"}}, now);
  EXPECT_EQ(loose_card.status, "Aborted");
  EXPECT_EQ(loose_card.agent, std::nullopt);
  EXPECT_EQ(loose_card.campaign, std::nullopt);
  EXPECT_EQ(loose_card.campaign_title, std::nullopt);

  // Pins the label text for seven columns, since the card carries the label as a plain string.
  const std::pair<BoardColumn, const char*> labels[] = {
      {BoardColumn::Hailing, "Hailing"},
      {BoardColumn::Assigned, "Assigned"},
      {BoardColumn::InProgress, "In progress"},
      {BoardColumn::Review, "Review"},
      {BoardColumn::Done, "Done"},
      {BoardColumn::Blocked, "Blocked"},
      {BoardColumn::Aborted, "Aborted"},
  };
  for (const auto& [column, label] : labels) {
    Quest c = quest("c");
    c.column = column;
    EXPECT_EQ(board_card_from_quest(c, {}, now).status, label);
  }
}

// Two hits, the first with two linked items, flatten to 2 + 2 = 4 entries. Linked items come right
// after their hit, in their own order, take their kind from the pair and have no related ids. m2
// keeps its own entry although m1 already names it as related.
TEST(FlattenRecallResults, HitThenItsLinkedItems) {
  const std::vector<RecallActivityHit> hits = {
      {"m1", {"m2", "m3"}, 0, {{2, "a1"}, {1, "m9"}}},
      {"m2", {}, 1, {}},
  };
  const auto inputs = flatten_recall_results(hits);
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].memory_id, "m1");
  EXPECT_EQ(inputs[0].related_ids, (std::vector<std::string>{"m2", "m3"}));
  EXPECT_EQ(inputs[0].kind, 0);
  EXPECT_EQ(inputs[1].memory_id, "a1");
  EXPECT_TRUE(inputs[1].related_ids.empty());
  EXPECT_EQ(inputs[1].kind, 2);
  EXPECT_EQ(inputs[2].memory_id, "m9");
  EXPECT_EQ(inputs[2].kind, 1);
  EXPECT_EQ(inputs[3].memory_id, "m2");
  EXPECT_EQ(inputs[3].kind, 1);
}

}  // namespace
}  // namespace mossvane
