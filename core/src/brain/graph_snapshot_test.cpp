/*
 * Exercises the workspace graph builder, the memory overlap search, the token estimate and the
 * active knowledge list. The graph tests fill a temporary workspace through the real save
 * functions or as raw files, then build a snapshot from its root and compare ids, labels,
 * strengths and links. The search tests need no files: they hand records straight to the scoring
 * functions and check scores, order and filtering. Two small helpers make records and look up
 * nodes by id.
 */
#include "brain/graph_snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/memory_search.hpp"
#include "brain/quest_store.hpp"
#include "brain/selection_rules.hpp"
#include "memory/artifacts.hpp"
#include "memory/store.hpp"
#include "roster/roster.hpp"
#include "store/fs_atomic.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// Sets both times to now and leaves every other field at its default, so a test states only what
// it changes. With the default salience an exact text match scores exactly 1.0 in the overlap test
// below.
MemoryRecord graph_memory(std::string id, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.created_at = m.updated_at = now_rfc3339();
  return m;
}

// The pointer refers into the snapshot, which must outlive it; null means no node has that id.
const BrainGraphNode* node(const BrainGraphSnapshot& s, const std::string& id) {
  for (const auto& n : s.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

TEST(GraphSnapshot, LabelsIdsAndStrengths) {
  EXPECT_EQ(skill_node_id("  Review PR!  "), "skl_review-pr");
  // Each blank turns into one hyphen and existing hyphens stay, so blank, hyphen, hyphen, blank
  // gives four in a row: runs are not collapsed in the slug.
  EXPECT_EQ(skill_node_id("a -- b"), "skl_a----b");
  EXPECT_EQ(graph_label("  Review   PR!\n ", 40), "Review PR!");
  // The text has 30 + 1 + 30 = 61 characters. The cut keeps 47, which is 30 a's, the blank and 16
  // b's, and the ellipsis brings it to 48 characters; the count is in characters because the
  // ellipsis alone takes three bytes.
  const std::string label = graph_label(std::string(30, 'a') + " " + std::string(30, 'b'), 48);
  EXPECT_EQ(utf8_count(label), 48u);
  EXPECT_EQ(label, std::string(30, 'a') + " " + std::string(16, 'b') + "\xE2\x80\xA6");
  // Collapsing the two blanks leaves 50 characters. The cut to 47 ends on the blank, which is
  // dropped before the ellipsis, so the result has 47 characters rather than 48.
  EXPECT_EQ(graph_label(std::string(46, 'a') + "  bcd", 48), std::string(46, 'a') + "\xE2\x80\xA6");

  const auto now = *parse_rfc3339("2026-06-01T00:00:00Z");
  // Use gives 0.5 × 4/10 = 0.2, an age of one half-life gives 0.2 × 0.5 = 0.1 and one link gives
  // 0.3 × 1/5 = 0.06, together 0.36.
  EXPECT_NEAR(artifact_strength(4, 1, format_rfc3339_millis(now - hours(24 * 30)), now), 0.36f, 1e-6);
}

TEST(GraphSnapshot, NodesAndLinksOfAWholeBrain) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  MemoryRecord live = graph_memory("mem_live", "  the   build needs the cache  ");
  MemoryRecord archived = graph_memory("mem_old", "archived note");
  archived.status = MemoryStatus::Archived;
  MemoryRecord event = graph_memory("mem_event", "an event");
  event.kind = MemoryKind::Event;
  ASSERT_TRUE(save_project_memories(root, {live, archived, event}).has_value());
  // Shares its id with a project memory. The checks below expect one node carrying the project
  // text, so the project copy wins over the team copy.
  tmp.write(".mossvane-team/mem_live.json",
            write_memory_record_pretty(graph_memory("mem_live", "team copy")));
  tmp.write(".mossvane-team/mem_team.json",
            write_memory_record_pretty(graph_memory("mem_team", "team lesson")));
  tmp.write(".mossvane/skills/review/SKILL.md", "---\nname: Review PR\n---\nbody\n");
  Artifact art;
  art.id = "art_a";
  art.slug = "a";
  art.title = "Guide";
  art.usage_count = 4;
  art.updated_at = now_rfc3339();
  ASSERT_TRUE(write_via_temp_rename(artifacts_path(root), write_artifact_store({art})).has_value());
  const std::string hundred_hours_ago = format_rfc3339_millis(std::chrono::system_clock::now() - hours(100));
  // Only the first edge has a node at both ends. The other two touch the archived memory and the
  // event, which get no node, so their links must vanish as well.
  ASSERT_TRUE(
      save_memory_edges(root, {Edge{"mem_live", "art_a", EdgeRelation::Uses, 2.0f, hundred_hours_ago},
                               Edge{"mem_live", "mem_old", EdgeRelation::RelatedTo, 1, hundred_hours_ago},
                               Edge{"mem_event", "art_a", EdgeRelation::Uses, 1, hundred_hours_ago}})
          .has_value());

  const BrainGraphSnapshot snapshot = build_brain_graph_snapshot(root);
  std::vector<std::string> ids;
  for (const auto& n : snapshot.nodes) ids.push_back(n.id);
  // Pins the order too: project memories, team memories, artifacts, then skills.
  EXPECT_EQ(ids, (std::vector<std::string>{"mem_live", "mem_team", "art_a", "skl_review-pr"}));
  EXPECT_EQ(node(snapshot, "mem_live")->label, "the build needs the cache");
  EXPECT_EQ(node(snapshot, "skl_review-pr")->strength, 0.0f);  // no statistics yet
  EXPECT_EQ(node(snapshot, "art_a")->kind, BrainNodeKind::Artifact);
  ASSERT_EQ(snapshot.links.size(), 1u);
  EXPECT_EQ(snapshot.links[0].from, "mem_live");
  EXPECT_EQ(snapshot.links[0].relation, EdgeRelation::Uses);
  // The stored weight decays by a factor of 0.995 per hour: 2 × 0.995^100 is about 1.21. The
  // tolerance covers the moments that pass between writing the edge and building the snapshot.
  EXPECT_NEAR(snapshot.links[0].weight, 2.0f * std::pow(0.995f, 100.0f), 1e-3);
}

TEST(GraphSnapshot, MissionsAndAgentsLinkToListedSkills) {
  testing::TempDir tmp;
  tmp.write(".mossvane/skills/review/SKILL.md", "---\nname: Review PR\n---\nbody\n");
  QuestStoreFile store;
  Quest quest;
  quest.id = "qst_1";
  quest.name = "Ship the release";
  // The second slug matches no skill on disk, so it must not produce a link to a node that does
  // not exist.
  quest.skill_slugs = {"review-pr", "unknown-skill"};
  quest.progress = 3;
  quest.target = 0;
  store.quests.push_back(quest);
  ASSERT_TRUE(save_quest_store(tmp.path(), store).has_value());
  Agent agent;
  agent.id = "agt_1";
  agent.display_name = "Wren";
  agent.sigil = "W";
  agent.loadout = {"review-pr"};
  ASSERT_TRUE(save_agent_roster(tmp.path(), {agent}).has_value());

  const BrainGraphSnapshot snapshot = build_brain_graph_snapshot(tmp.path());
  ASSERT_NE(node(snapshot, "qst_1"), nullptr);
  // Progress 3 over a divisor of 1 gives 3, which is then limited to 1.
  EXPECT_EQ(node(snapshot, "qst_1")->strength, 1.0f);  // a target of 0 divides by 1
  ASSERT_NE(node(snapshot, "agt_1"), nullptr);
  EXPECT_EQ(node(snapshot, "agt_1")->label, "W Wren");
  EXPECT_EQ(node(snapshot, "agt_1")->kind, BrainNodeKind::Agent);
  ASSERT_EQ(snapshot.links.size(), 2u);
  EXPECT_EQ(snapshot.links[0], (BrainGraphLink{"qst_1", "skl_review-pr", 1.0f, EdgeRelation::DependsOn}));
  EXPECT_EQ(snapshot.links[1], (BrainGraphLink{"agt_1", "skl_review-pr", 1.0f, EdgeRelation::Owns}));
}

// The score is shared terms over the union of terms, plus 0.1 per point of salience up to 3
// points. Records without a shared term, archived ones and those tagged "episode" are left out.
TEST(MemoryOverlapSearch, ScoresAndFilters) {
  MemoryRecord exact = graph_memory("mem_exact", "parser tabs");
  MemoryRecord pinned = graph_memory("mem_pinned", "parser tabs");
  pinned.salience = 2;
  MemoryRecord high = graph_memory("mem_high", "parser tabs");
  high.salience = 7;
  MemoryRecord partial = graph_memory("mem_partial", "parser spaces");
  MemoryRecord none = graph_memory("mem_none", "unrelated");
  // Salience alone must not produce a hit: without a shared term the boost is not applied.
  none.salience = 3;
  MemoryRecord archived = graph_memory("mem_archived", "parser tabs");
  archived.status = MemoryStatus::Archived;
  MemoryRecord episode = graph_memory("mem_episode", "parser tabs");
  episode.tags = {"episode"};
  const std::vector<MemoryRecord> memories = {partial, exact, pinned, high, none, archived, episode};

  const auto hits = search_memories_by_overlap(memories, " Parser TABS ", 50);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].memory->id, "mem_high");
  EXPECT_FLOAT_EQ(hits[0].score, 1.3f);
  EXPECT_EQ(hits[1].memory->id, "mem_pinned");
  EXPECT_FLOAT_EQ(hits[1].score, 1.2f);
  EXPECT_EQ(hits[2].memory->id, "mem_exact");
  EXPECT_FLOAT_EQ(hits[2].score, 1.0f);
  // "parser spaces" and "parser tabs" share one term of three distinct ones, hence 1/3.
  EXPECT_EQ(hits[3].memory->id, "mem_partial");
  EXPECT_FLOAT_EQ(hits[3].score, 1.0f / 3.0f);
  EXPECT_EQ(search_memories_by_overlap(memories, "parser tabs", 2).size(), 2u);
  EXPECT_TRUE(search_memories_by_overlap(memories, "a the of x", 50).empty());
  // Maintenance's similarity is the same rule over a token list.
  EXPECT_EQ(memory_similarity(pinned, {"parser", "tabs"}),
            memory_overlap_score(query_term_set("tabs parser"), pinned));
  EXPECT_EQ(memory_similarity(none, {"parser"}), std::nullopt);

  // Terms kept beside the list give the same hits, in the same order.
  const std::vector<MemoryTerms> terms = memory_term_lists(memories);
  for (const char* query : {" Parser TABS ", "parser tabs", "spaces", "a the of x", "unrelated parser"}) {
    for (const std::size_t limit : {std::size_t{50}, std::size_t{2}}) {
      const auto plain = search_memories_by_overlap(memories, query, limit);
      const auto kept = search_memories_by_overlap(memories, terms, query, limit);
      ASSERT_EQ(kept.size(), plain.size()) << query;
      for (std::size_t i = 0; i < plain.size(); ++i) {
        // Compares addresses, not contents: both calls must point at the same elements of the
        // caller's list.
        EXPECT_EQ(kept[i].memory, plain[i].memory) << query;
        EXPECT_FLOAT_EQ(kept[i].score, plain[i].score) << query;
      }
    }
  }
  // Terms of another list fall back to reading the memories.
  EXPECT_EQ(search_memories_by_overlap(memories, {}, "parser tabs", 50).size(), 4u);
}

TEST(EstimateTextTokens, CharactersNotBytes) {
  EXPECT_EQ(estimate_text_tokens("1234567"), 1u);
  EXPECT_EQ(estimate_text_tokens(""), 0u);
  // Eight characters make 2 tokens at four characters each. Counted as bytes the same text has 14,
  // which would give 3; the seven-character case above shows that the division rounds down.
  EXPECT_EQ(estimate_text_tokens("\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC"
                                 "abcd"),
            2u);
}

TEST(ActiveKnowledge, ActiveMemoriesThatAreNoEvents) {
  testing::TempDir tmp;
  MemoryRecord event = graph_memory("mem_event", "x");
  event.kind = MemoryKind::Event;
  MemoryRecord archived = graph_memory("mem_archived", "x");
  archived.status = MemoryStatus::Archived;
  ASSERT_TRUE(save_project_memories(tmp.path(),
                                    {event, graph_memory("mem_a", "x"), archived, graph_memory("mem_b", "y")})
                  .has_value());
  const auto list = active_knowledge_memories(tmp.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "mem_a");
  EXPECT_EQ(list[1].id, "mem_b");
  // A memory file that cannot be parsed yields an empty list instead of an error.
  tmp.write(".mossvane/brain/memories.json", "{broken");
  EXPECT_TRUE(active_knowledge_memories(tmp.path()).empty());
}

}  // namespace
}  // namespace mossvane
