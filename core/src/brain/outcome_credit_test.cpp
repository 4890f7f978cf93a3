/*
 * Runs the outcome credit against stores kept in a temporary folder and checks what each one holds
 * afterwards. The fixture writes one quest and its memories to disk, the test makes the credit
 * call, and the helpers load the stores again, so the checks see what was saved and not just what
 * was returned. A save function passed through the seams makes one pass fail at its last write,
 * which leaves half-finished work for the next pass. The two tests at the end use no folder: they
 * compare plain functions with fixed tables and texts.
 */
#include "brain/outcome_credit.hpp"

#include <gtest/gtest.h>

#include "brain/memory_use.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

MemoryRecord credited_memory(std::string id, MemoryStatus status = MemoryStatus::Active,
                             MemoryKind kind = MemoryKind::Lesson) {
  // The id is read for the text before the next line moves it away; in the other order the text
  // would be built from a moved-from string.
  MemoryRecord m = new_memory_record(kind, "memory " + id, {});
  m.id = std::move(id);
  m.status = status;
  return m;
}

Quest rich_quest() {
  Quest q;
  q.id = "qst_m1";
  q.name = "Wire uploads";
  q.description = "  resumable  ";
  q.skill_slugs = {"rust", "testing"};
  q.xp_reward = 50;
  // No progress is set on this quest, so the 3 that the first test finds as progress must come
  // from this target.
  q.target = 3;
  q.campaign_id = "qst_c";
  q.todos = {TodoItem{"write code", TodoStatus::InProgress}, TodoItem{"  ", TodoStatus::Pending}};
  // Three evidence entries give two distinct ones, expected in sorted order as "cargo test",
  // "src/lib.rs". Just the second counts as a file, because the first has a space.
  q.event_log = {MissionEvent{"t", "checkpoint", "tests pass", {"src/lib.rs", "cargo test", "src/lib.rs"}}};
  q.linked_memories = {"mem_linked"};
  q.created_at = "2026-01-01T00:00:00.000Z";
  // The agent id here, agt_eng, is the one the retrospective must name as its creator.
  q.claim = MissionClaim{"sess-1", "agt_eng", "Eng", "2026-01-01T00:00:00Z", "2099-01-01T00:00:00Z"};
  return q;
}

struct OutcomeCredit : ::testing::Test {
  TempDir dir;
  fs::path root() const { return dir.path(); }

  // A failed ASSERT leaves this function but not the test that called it, and it compiles here
  // because the function returns void.
  void seed(const Quest& quest, std::vector<MemoryRecord> memories) {
    QuestStoreFile store;
    store.quests = {quest};
    ASSERT_TRUE(save_quest_store(root(), store).has_value());
    ASSERT_TRUE(save_project_memories(root(), memories).has_value());
  }
  // The non-empty lines of a log file; a file that does not exist gives none, so a test can expect
  // "nothing logged" either way. For "a\n\nb" the ends are 1, 2 and 4: "a" is kept, the empty
  // piece at 2 is skipped, and "b" is kept although no newline follows it.
  std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(path, ec)) return out;
    std::string text = dir.read(fs::relative(path, root()).string());
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  std::vector<Artifact> retrospectives() {
    std::vector<Artifact> out;
    for (const Artifact& a : load_artifacts(root())) {
      if (a.kind == ArtifactKind::Retrospective) out.push_back(a);
    }
    return out;
  }
  // The memories seeded in these tests are lessons and hand-offs, so an Event found here was made
  // by the credit.
  std::vector<MemoryRecord> episodes() {
    std::vector<MemoryRecord> out;
    for (const MemoryRecord& m : load_project_memories_or_empty(root())) {
      if (m.kind == MemoryKind::Event) out.push_back(m);
    }
    return out;
  }
};

// Four memories show who earns credit: the linked one and the recalled one do, the archived one
// and the one that was just surfaced do not.
TEST_F(OutcomeCredit, ASecondPassAfterAFailedSaveFinishesWithoutPayingTwice) {
  seed(rich_quest(),
       {credited_memory("mem_linked"), credited_memory("mem_recalled"),
        credited_memory("mem_archived", MemoryStatus::Archived), credited_memory("mem_surfaced")});
  // The first id is padded with spaces but must still be credited as mem_recalled. The second was
  // recalled too, and its archived status keeps it out.
  record_memory_use(root(), MemoryUseKind::ExplicitRecall, {" mem_recalled ", "mem_archived"}, "qst_m1", "q",
                    "t");
  record_memory_use(root(), MemoryUseKind::Surfaced, {"mem_surfaced"}, "qst_m1", "q", "t");

  OutcomeCreditSeams failing;
  // Replaces the last write alone; the steps before it run for real and leave their results on
  // disk.
  failing.save_quest_store = [](const fs::path&, const QuestStoreFile&) -> Status {
    return errno_error(ENOSPC, "no space left on device");
  };
  Result<std::vector<XpAward>> first = credit_mission_outcome(root(), "qst_m1", failing);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text(), "no space left on device");
  EXPECT_EQ(list_quests(root()).front().status, QuestStatus::Active);  // the quest itself is unchanged

  Result<std::vector<XpAward>> second = credit_mission_outcome(root(), "qst_m1");
  ASSERT_TRUE(second.has_value()) << second.error().text();
  // The second pass reports both awards in full, although the totals checked below show a single
  // payment.
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ((*second)[0].slug, "rust");
  EXPECT_EQ((*second)[1].slug, "testing");
  EXPECT_EQ((*second)[0].gained, 50u);

  // Two payments would show here as 100 XP and 2 attempts.
  for (const SkillStat& s : load_skill_stats(root())) {
    EXPECT_EQ(s.xp, 50u) << s.slug;  // paid once
    EXPECT_EQ(s.attempts, 1u);
    EXPECT_EQ(s.completions, 1u);
    EXPECT_EQ(s.level, 1u);
    EXPECT_EQ(s.name, s.slug);
  }
  const std::vector<std::string> credits = lines(credit_events_path(root()));
  ASSERT_EQ(credits.size(), 1u);
  EXPECT_NE(credits[0].find(R"("memoryIds":["mem_linked","mem_recalled"])"), std::string::npos) << credits[0];
  std::size_t credited_uses = 0;
  for (const MemoryUseEvent& e : load_memory_use_events(root())) {
    // The two uses recorded at the start sit in the same log under other kinds and must not be
    // counted.
    if (e.kind != MemoryUseKind::CompletionCredited) continue;
    ++credited_uses;
    EXPECT_EQ(e.source, "complete_quest");
    EXPECT_EQ(e.query, "Wire uploads");
  }
  EXPECT_EQ(credited_uses, 1u);
  for (const MemoryRecord& m : load_project_memories_or_empty(root())) {
    const bool credited = m.id == "mem_linked" || m.id == "mem_recalled";
    EXPECT_EQ(m.outcome_count, credited ? 1u : 0u) << m.id;
    EXPECT_EQ(outcome_mission_ids(m),
              credited ? std::vector<std::string>{"qst_m1"} : std::vector<std::string>{})
        << m.id;
  }
  ASSERT_EQ(retrospectives().size(), 1u);
  const Artifact retro = retrospectives().front();
  EXPECT_EQ(retro.title, "Retrospective: Wire uploads");
  EXPECT_EQ(retro.provenance.created_by_agent, "agt_eng");
  EXPECT_EQ(retro.provenance.evidence, (std::vector<std::string>{"cargo test", "src/lib.rs"}));
  EXPECT_EQ(retro.provenance.linked_files, std::vector<std::string>{"src/lib.rs"});
  ASSERT_EQ(episodes().size(), 1u);
  const MemoryRecord episode = episodes().front();
  // The text holds the artifact's id, so this also shows that the episode points to the one
  // retrospective that exists after both passes.
  EXPECT_EQ(episode.text,
            "Episode: completed \"Wire uploads \u2014 resumable\". Skills exercised: rust, testing. "
            "See retrospective " +
                retro.id +
                " for the full trace. Tagged relatedArtifacts so substrate briefs can pull the "
                "full retrospective when this episode is recalled.");
  EXPECT_EQ(episode.extra.at("missionId"), "qst_m1");
  EXPECT_EQ(episode.related_files, std::vector<std::string>{"src/lib.rs"});

  const Quest done = list_quests(root()).front();
  EXPECT_EQ(done.status, QuestStatus::Completed);
  EXPECT_EQ(done.progress, 3u);
  EXPECT_TRUE(done.completed_at.has_value());
  EXPECT_EQ(done.retro_artifact, retro.id);
  EXPECT_EQ(done.xp_awards, *second);
  for (const TodoItem& t : done.todos) EXPECT_EQ(t.status, TodoStatus::Done);
  std::vector<Edge> edges = load_memory_edges(root());
  std::erase_if(edges,
                [&](const Edge& e) { return e.from != retro.id; });  // the consolidation pass adds its own
  ASSERT_EQ(edges.size(), 1u);  // refreshed on the second pass, not doubled
  EXPECT_EQ(edges[0].from, retro.id);
  EXPECT_EQ(edges[0].to, "mem_linked");
  EXPECT_EQ(edges[0].relation, EdgeRelation::DerivedFrom);
  const QuestStoreFile store = load_quest_store(root());
  EXPECT_EQ(store.log.back().message, "Quest completed: Wire uploads");
  // Counted, not just searched for, so that a line written twice would fail the test.
  EXPECT_EQ(std::count_if(store.log.begin(), store.log.end(),
                          [](const AdventureEvent& e) {
                            return e.message == "rust +50 XP from \u201cWire uploads\u201d";
                          }),
            1);

  // A third call: the quest is completed, so nothing changes.
  Result<std::vector<XpAward>> third = credit_mission_outcome(root(), "qst_m1");
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->empty());
  EXPECT_EQ(lines(credit_events_path(root())).size(), 1u);
  EXPECT_EQ(load_skill_stats(root()).front().xp, 50u);
}

TEST_F(OutcomeCredit, AMissionWithoutContentLeavesNoRetrospectiveOrEpisode) {
  Quest bare;
  bare.id = "qst_bare";
  bare.name = "Bare";
  seed(bare, {credited_memory("mem_x")});
  Result<std::vector<XpAward>> awards = credit_mission_outcome(root(), "qst_bare");
  ASSERT_TRUE(awards.has_value()) << awards.error().text();
  EXPECT_TRUE(awards->empty());
  EXPECT_TRUE(retrospectives().empty());
  EXPECT_TRUE(episodes().empty());
  EXPECT_FALSE(list_quests(root()).front().retro_artifact.has_value());
  EXPECT_TRUE(lines(credit_events_path(root())).empty());
  EXPECT_EQ(credit_mission_outcome(root(), "qst_none").error().text(), "Quest not found.");
}

// One memory that already names the mission settles the matter, even an archived one: mem_linked,
// which earns credit in the first test, stays at 0 here.
TEST_F(OutcomeCredit, AnEarlierCreditOfTheMissionBlocksEveryOtherCandidate) {
  MemoryRecord earlier = credited_memory("mem_old", MemoryStatus::Archived);
  // The 5 is not a string, so outcome_mission_ids must leave it out and return qst_m1 alone.
  earlier.extra["outcomeMissionIds"] = Json::array({"qst_m1", 5});
  seed(rich_quest(), {credited_memory("mem_linked"), earlier});
  ASSERT_TRUE(credit_mission_outcome(root(), "qst_m1").has_value());
  for (const MemoryRecord& m : load_project_memories_or_empty(root())) {
    if (m.id == "mem_linked") {
      EXPECT_EQ(m.outcome_count, 0u);
    }
    if (m.id == "mem_old") {
      EXPECT_EQ(outcome_mission_ids(m), std::vector<std::string>{"qst_m1"});
    }
  }
  const std::vector<std::string> credits = lines(credit_events_path(root()));
  ASSERT_EQ(credits.size(), 1u);
  // The log line is still written, and it names the memory credited earlier instead of the new
  // candidate.
  EXPECT_NE(credits[0].find(R"("memoryIds":["mem_old"])"), std::string::npos) << credits[0];
}

TEST_F(OutcomeCredit, HandoffsOwnedByTheMissionAreRetired) {
  MemoryRecord owned = credited_memory("mem_h", MemoryStatus::Active, MemoryKind::Handoff);
  owned.mission_ownership = MissionMemoryOwnership{"qst_m1", true, std::nullopt};
  // A full copy, ownership included, so clearing the flag below leaves the first record as it was.
  // Each copy differs from it in one respect besides the id.
  MemoryRecord kept = owned;
  kept.id = "mem_keep";
  kept.mission_ownership->retire_on_completion = false;
  MemoryRecord pinned = owned;
  pinned.id = "mem_pinned";
  // This salience keeps the hand-off active even though its retire flag is set.
  pinned.salience = 3;
  Quest q = rich_quest();
  seed(q, {owned, kept, pinned});
  // An open quest is no error for this call: it returns an empty list and leaves the hand-offs
  // alone.
  EXPECT_TRUE(retire_mission_handoffs(root(), "qst_m1")->empty());  // not completed yet
  ASSERT_TRUE(credit_mission_outcome(root(), "qst_m1").has_value());
  for (const MemoryRecord& m : load_project_memories_or_empty(root())) {
    if (m.id == "mem_h") {
      EXPECT_EQ(m.status, MemoryStatus::Archived);
      EXPECT_TRUE(m.invalidated_at.has_value());
      // Both times must match exactly, so they have to come from a single reading of the clock.
      EXPECT_EQ(m.mission_ownership->retired_at, m.invalidated_at);
    } else if (m.kind == MemoryKind::Handoff) {
      EXPECT_EQ(m.status, MemoryStatus::Active) << m.id;
    }
  }
}

// The rows cover the edges: outer spaces are ignored, a name without a folder is refused, the last
// extension counts in "a.tar.gz", and "toolong" fails with 7 letters.
TEST(EvidenceLooksLikeFile, Table) {
  const std::vector<std::pair<std::string, bool>> rows = {{"src/app/main.rs", true},
                                                          {"docs\\guide.md", true},
                                                          {"lib/a.tar.gz", true},
                                                          {"  src/x.h  ", true},
                                                          {"docs/my notes.md", false},
                                                          {"mem_1/a.json", false},
                                                          {"https://x.io/a.md", false},
                                                          {"README.md", false},
                                                          {"src/Makefile", false},
                                                          {"src/a.toolong", false},
                                                          {"cargo test", false},
                                                          {"", false},
                                                          {"src/a.", false},
                                                          {"src/a.r_s", false}};
  for (const auto& [text, file] : rows) EXPECT_EQ(evidence_looks_like_file(text), file) << text;
}

TEST(RenderRetrospective, SectionsAndFallbacks) {
  XpAward award;
  award.gained = 50;
  award.new_level = 2;
  const std::string text = render_mission_retrospective(
      "Wire", "  ", {TodoItem{" ", TodoStatus::Done}},
      {MissionEvent{"t", "checkpoint", " half way ", {}}, MissionEvent{"t", "note", "ignored", {}},
       MissionEvent{"t", "blocked", "needs key", {}}, MissionEvent{"t", "verify", "", {"a", "b"}},
       MissionEvent{"t", "verify", "ran", {"c"}}},
      {"rust", "docs"}, {award}, {"mem_1"});
  EXPECT_EQ(text,
            "## Wire\n\n"
            "## Progress\n\n- half way\n- needs key\n\n"
            "## Verification\n\n- a, b\n- ran: c\n\n"
            "## Skills exercised\n\n- rust +50 XP \u2192 level 2\n- docs\n\n"
            "## Linked memories\n\n- mem_1\n\n");
  EXPECT_EQ(render_mission_retrospective("W", "d", {TodoItem{"do it", TodoStatus::Pending}}, {}, {}, {}, {}),
            "## W\n\nd\n\n## What was done\n\n- do it\n\n");
}

}  // namespace
}  // namespace mossvane
