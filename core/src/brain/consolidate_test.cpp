/*
 * Runs the edge derivation on saved memories and checks the edge store it leaves behind. Most
 * situations are rows of a table: a row builds its memories, may store edges beforehand, and names
 * the derived edges it expects, and one test body runs them all. Filler notes share no words, so a
 * link appears only where a row plants a common entity, file or text. Separate tests cover
 * unreadable stores, repeated runs, and the two helpers underneath, the pair search and the entity
 * extraction.
 */
#include "brain/consolidate.hpp"
#include "brain/consolidate_test_words.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/time.hpp"
#include "brain/embed.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using testing::unrelated_note;
using testing::unrelated_word;

// A fixed date instead of the clock, since the gap between two creation times decides whether one
// memory supersedes another.
const auto kBase = *parse_rfc3339("2026-01-10T00:00:00Z");

// Leaves tags and salience at their defaults, so the record is an ordinary unpinned memory.
// created_hours shifts both dates from kBase: 48 means two days later.
MemoryRecord dated_memory(std::string id, std::string text, int created_hours = 0) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.created_at = m.updated_at = format_rfc3339_millis(kBase + hours(created_hours));
  return m;
}

// Pads to four digits so that string order equals number order: 7 gives mem_0007 and 2009 gives
// mem_2009. The min keeps the unsigned subtraction from wrapping around when a number has more
// than four digits.
std::string fmt_id(std::size_t i) {
  std::string id = std::to_string(i);
  return "mem_" + std::string(4 - std::min<std::size_t>(id.size(), 4), '0') + id;
}

// The position in the list is also the number in the id and the index of the text, so list[3] is
// mem_0003 and uses words 24 to 31.
std::vector<MemoryRecord> notes(std::size_t n) {
  std::vector<MemoryRecord> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(dated_memory(fmt_id(i), unrelated_note(i)));
  return out;
}

// Stands for a link that did not come from consolidation. Its weight of 1.5 and its old date would
// show any rewrite, because the kept edges are compared whole.
Edge earned(std::string from, std::string to) {
  return Edge{std::move(from), std::move(to), EdgeRelation::RelatedTo, 1.5f, "2026-01-01T00:00:00.000Z"};
}

// Keeps the stored order, which the pair comparisons rely on.
std::vector<Edge> of_relation(const std::vector<Edge>& edges, EdgeRelation relation) {
  std::vector<Edge> out;
  for (const Edge& e : edges) {
    if (e.relation == relation) out.push_back(e);
  }
  return out;
}

using Pair = std::pair<std::string, std::string>;
std::vector<Pair> ends(const std::vector<Edge>& edges) {
  std::vector<Pair> out;
  for (const Edge& e : edges) out.emplace_back(e.from, e.to);
  return out;
}

// One row of the table. The memories come from a function, so the large lists are built only when
// their row runs. Expectations that are left out mean zero edges, except shares_pairs, where empty
// means that only the number is checked.
struct Case {
  const char* name;
  std::function<std::vector<MemoryRecord>()> memories;
  std::vector<Edge> stored;
  std::size_t shares = 0;
  std::size_t similar = 0;
  std::vector<Pair> supersedes;
  std::vector<Pair> shares_pairs;  // checked when not empty
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"empty brain keeps earned edges",
               [] { return std::vector<MemoryRecord>{}; },
               {earned("mem_a", "mem_b")}});
  c.push_back({"no working memories",
               [] {
                 // Five different reasons for not being a working memory: three statuses, the
                 // event kind and the history tag. All five name the same file, so any two that
                 // slipped through would be linked. The stored edge points to an id without a
                 // record and must survive all the same.
                 auto list = notes(5);
                 list[0].status = MemoryStatus::Archived;
                 list[1].status = MemoryStatus::Superseded;
                 list[2].status = MemoryStatus::Decided;
                 list[3].kind = MemoryKind::Event;
                 list[4].tags = {"history"};
                 for (auto& m : list) m.related_files = {"src/shared.rs"};
                 return list;
               },
               {earned("mem_0000", "gone")}});
  c.push_back({"related files name one path",
               [] {
                 auto list = notes(2);
                 // Both spellings come down to src/main.rs once blanks are trimmed, backslashes
                 // turned and letters lowered.
                 list[0].related_files = {"src\\Main.rs"};
                 list[1].related_files = {" src/main.rs "};
                 return list;
               },
               {},
               1,
               0,
               {},
               {{"mem_0000", "mem_0001"}}});
  c.push_back({"bare versions name nothing, tagged ones do",
               [] {
                 auto list = notes(4);
                 // The first two notes have both a bare version and a date in common and still
                 // stay unlinked. The leading v is what turns 1.2.3 into an entity for the last
                 // two.
                 list[0].text += " release 1.2.3 on 2024/05/01";
                 list[1].text += " after 1.2.3 and 2024/05/01";
                 list[2].text += " pinned to v1.2.3";
                 list[3].text += " unlike v1.2.3";
                 return list;
               },
               {},
               1,
               0,
               {},
               {{"mem_0002", "mem_0003"}}});
  c.push_back({"twenty memories cap an entity at three",
               [] {
                 auto list = notes(20);
                 // Four holders are one too many, and the entity is then dropped entirely instead
                 // of linking its first three. Three holders are allowed and link as 3*2/2 = 3
                 // pairs.
                 for (std::size_t i : {0, 1, 2, 3}) list[i].text += " crowd_entity";
                 for (std::size_t i : {4, 5, 6}) list[i].text += " trio_entity";
                 return list;
               },
               {},
               3,
               0,
               {},
               {{"mem_0004", "mem_0005"}, {"mem_0004", "mem_0006"}, {"mem_0005", "mem_0006"}}});
  c.push_back({"no ninth entity partner",
               [] {
                 auto list = notes(10);
                 // Note 0 has a separate entity in common with each of nine others, so no single
                 // entity has more than two holders. The limit reached here is the number of
                 // partners per memory: eight edges, not nine. Word indexes 501 to 509 lie clear
                 // of the 0 to 79 used by the ten notes.
                 for (std::size_t i = 1; i < 10; ++i) {
                   const std::string entity = " link_" + unrelated_word(500 + i);
                   list[0].text += entity;
                   list[i].text += entity;
                 }
                 return list;
               },
               {},
               8});
  c.push_back({"near-duplicates two days apart",
               [] {
                 // The edge runs from the newer memory to the older one. A superseding pair gets
                 // no additional similar-to edge.
                 return std::vector<MemoryRecord>{
                     dated_memory("mem_old", "the deploy script needs the token first", 0),
                     dated_memory("mem_new", "the deploy script needs the token first", 48)};
               },
               {},
               0,
               0,
               {{"mem_new", "mem_old"}}});
  c.push_back({"near-duplicates twelve hours apart",
               [] {
                 // The same texts only half a day apart: too close in time to supersede, and too
                 // alike for a similar-to edge, so nothing is derived.
                 return std::vector<MemoryRecord>{
                     dated_memory("mem_old", "the deploy script needs the token first", 0),
                     dated_memory("mem_new", "the deploy script needs the token first", 12)};
               },
               {}});
  c.push_back({"a pinned older duplicate is not superseded",
               [] {
                 // Would be superseded after 48 hours, but salience 2 pins it. It is also listed
                 // after the newer one, so list order cannot stand in for age.
                 auto old = dated_memory("mem_old", "the deploy script needs the token first", 0);
                 old.salience = 2;
                 return std::vector<MemoryRecord>{
                     dated_memory("mem_new", "the deploy script needs the token first", 48), old};
               },
               {}});
  // The two notes have nothing in common, so neither derived edge can arise again and both must
  // go. The earned edge was stored last and has to be the only one left.
  c.push_back({"stale derived edges are replaced",
               [] { return notes(2); },
               {Edge{"mem_0000", "mem_0001", EdgeRelation::Supersedes, 1, "2026-01-01T00:00:00.000Z"},
                Edge{"mem_0000", "mem_0001", EdgeRelation::SimilarTo, 0.8f, "2026-01-01T00:00:00.000Z"},
                earned("mem_0001", "art_x")}});
  c.push_back({"above 2000 memories only entities link",
               [] {
                 auto list = notes(2001);
                 // Identical texts 72 hours apart, which supersede in a small brain. Above 2000
                 // memories they are not compared, while the entity shared by notes 100 and 2000
                 // still links them.
                 list[7].text = list[8].text = "the deploy script needs the token first";
                 list[8].created_at = format_rfc3339_millis(kBase + hours(72));
                 list[100].text += " uses shared_helper";
                 list[2000].text += " uses shared_helper";
                 return list;
               },
               {},
               1});
  c.push_back({"an entity above the holder ceiling links nothing in a huge brain",
               [] {
                 auto list = notes(2010);
                 // The loop includes the ceiling itself, so crowd_helper has one holder more than
                 // allowed and links nothing. rare_helper has two holders and gives the single
                 // edge, which shows that only the crowded entity is skipped.
                 for (std::size_t i = 0; i <= kEntityHolderCeiling; ++i) list[i].text += " crowd_helper";
                 list[3].text += " rare_helper";
                 list[2009].text += " rare_helper";
                 return list;
               },
               {},
               1,
               0,
               {},
               {{"mem_0003", "mem_2009"}}});
  return c;
}

// The edge file is expected to hold the earned edges first, unchanged and in their stored order,
// followed by the derived ones. The returned count covers only the derived part.
TEST(ConsolidateBrain, DerivesEdgesFromTheMemories) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    ASSERT_TRUE(save_project_memories(tmp.path(), c.memories()).has_value());
    if (!c.stored.empty()) {
      ASSERT_TRUE(save_memory_edges(tmp.path(), c.stored).has_value());
    }

    auto derived = consolidate_brain(tmp.path());
    ASSERT_TRUE(derived.has_value()) << derived.error().text();
    const auto edges = load_memory_edges(tmp.path());

    std::vector<Edge> kept;
    for (const Edge& e : c.stored) {
      if (e.relation == EdgeRelation::RelatedTo) kept.push_back(e);
    }
    // Has to be an ASSERT: with fewer edges than kept, the iterator range below would run past the
    // end.
    ASSERT_GE(edges.size(), kept.size());
    EXPECT_EQ(std::vector<Edge>(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(kept.size())),
              kept);
    EXPECT_EQ(*derived, edges.size() - kept.size());

    const auto shares = of_relation(edges, EdgeRelation::SharesEntity);
    EXPECT_EQ(shares.size(), c.shares);
    if (!c.shares_pairs.empty()) {
      EXPECT_EQ(ends(shares), c.shares_pairs);
    }
    EXPECT_EQ(of_relation(edges, EdgeRelation::SimilarTo).size(), c.similar);
    const auto supersedes = of_relation(edges, EdgeRelation::Supersedes);
    EXPECT_EQ(ends(supersedes), c.supersedes);
    for (const Edge& e : supersedes) EXPECT_EQ(e.weight, 1.0f);
  }
}

TEST(ConsolidateBrain, SimilarNotesLinkWithTheirSimilarity) {
  testing::TempDir tmp;
  auto list = notes(3);
  // The texts differ in one word out of eight, which makes them alike without being duplicates.
  list[0].text = "the parser drops tabs in yaml indentation blocks";
  list[1].text = "the parser drops tabs in yaml indentation lists";
  ASSERT_TRUE(save_project_memories(tmp.path(), list).has_value());
  ASSERT_TRUE(consolidate_brain(tmp.path()).has_value());
  const auto similar = of_relation(load_memory_edges(tmp.path()), EdgeRelation::SimilarTo);
  const float s = vector_dot(embed_text_deterministic(list[0].text), embed_text_deterministic(list[1].text));
  // Checks the premise first. If the embedding changes and moves this pair out of the range, the
  // test fails here and not at the missing edge.
  ASSERT_GE(s, kSimilarToLow);
  ASSERT_LT(s, kSimilarToHigh);
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_EQ(ends(similar), (std::vector<Pair>{{"mem_0000", "mem_0001"}}));
  // The weight has been written to the file and read back, so exact equality also shows that the
  // float survives the round trip.
  EXPECT_EQ(similar[0].weight, s);
}

TEST(ConsolidateBrain, AnUnreadableEdgeStoreIsLeftAsItIs) {
  testing::TempDir tmp;
  auto list = notes(2);
  // The common file would give an edge, so there is something to write and leaving the file alone
  // is a real decision.
  list[0].related_files = list[1].related_files = {"src/lib.rs"};
  ASSERT_TRUE(save_project_memories(tmp.path(), list).has_value());
  const std::string broken = "{\"schemaVersion\":1,\"edges\":[{\"from\":\"mem_a\",";
  tmp.write(".mossvane/brain/edges.json", broken);
  EXPECT_FALSE(consolidate_brain(tmp.path()).has_value());
  // This wrapper reports the failure as zero derived edges instead of an error.
  EXPECT_EQ(run_brain_consolidation(tmp.path()), 0u);
  EXPECT_EQ(tmp.read(".mossvane/brain/edges.json"), broken);
}

TEST(ConsolidateBrain, AnUnreadableMemoryStoreKeepsTheDerivedEdges) {
  testing::TempDir tmp;
  auto list = notes(2);
  list[0].related_files = list[1].related_files = {"src/lib.rs"};
  ASSERT_TRUE(save_project_memories(tmp.path(), list).has_value());
  // The first run has to succeed, so that there is a derived edge to lose. Reading the broken
  // memory store as an empty brain would drop it, since an empty brain keeps only earned edges.
  ASSERT_TRUE(consolidate_brain(tmp.path()).has_value());
  const std::string edges = tmp.read(".mossvane/brain/edges.json");
  ASSERT_EQ(of_relation(load_memory_edges(tmp.path()), EdgeRelation::SharesEntity).size(), 1u);
  tmp.write(".mossvane/brain/memories.json", "{\"schemaVersion\":1,\"memories\":[{\"id\":");
  EXPECT_FALSE(consolidate_brain(tmp.path()).has_value());
  EXPECT_EQ(tmp.read(".mossvane/brain/edges.json"), edges);
}

TEST(ConsolidateBrain, RunningTwiceGivesTheSameEdges) {
  testing::TempDir tmp;
  auto list = notes(30);
  // The i % 10 names have three holders each and the i % 15 names two, so memories belong to
  // overlapping groups and an unstable order would show. The word indexes from 900 up lie beyond
  // the 240 used by the notes.
  for (std::size_t i = 0; i < 30; ++i)
    list[i].text += " shared_" + unrelated_word(900 + i % 10) + " " + unrelated_word(950 + i % 15) + "_x";
  ASSERT_TRUE(save_project_memories(tmp.path(), list).has_value());
  ASSERT_TRUE(consolidate_brain(tmp.path()).has_value());
  auto first = load_memory_edges(tmp.path());
  ASSERT_TRUE(consolidate_brain(tmp.path()).has_value());
  auto second = load_memory_edges(tmp.path());
  // The two runs happen at different moments, so the time stamps are blanked before the
  // comparison. Order, ends, relation and weight must still agree.
  for (auto* list_of : {&first, &second}) {
    for (Edge& e : *list_of) e.reinforced_at.clear();
  }
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
}

TEST(PairsAtLeast, MatchesTheInOrderDotProduct) {
  // Notes that overlap in part, so many pairs land near the thresholds.
  std::vector<std::vector<float>> vectors;
  for (std::size_t i = 0; i < 120; ++i) {
    vectors.push_back(embed_text_deterministic(unrelated_word(i % 7) + " " + unrelated_word(i % 11) + " " +
                                               unrelated_word(i % 13) + " " + unrelated_word(i % 5) + " " +
                                               unrelated_word(i % 3)));
  }
  // The plain double loop is the reference: 120 vectors give 7140 pairs, ordered by i and then j,
  // with the threshold itself included. Similarities must match to the last bit. Float addition
  // depends on its order, so a faster search still has to report the sum that vector_dot gives.
  for (float threshold : {0.3f, 0.75f, 0.9f}) {
    std::vector<ScoredPair> expected;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      for (std::size_t j = i + 1; j < vectors.size(); ++j) {
        const float s = vector_dot(vectors[i], vectors[j]);
        if (s >= threshold) expected.push_back(ScoredPair{i, j, s});
      }
    }
    const auto got = pairs_at_least(vectors, threshold);
    ASSERT_EQ(got.size(), expected.size()) << threshold;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].i, expected[k].i);
      EXPECT_EQ(got[k].j, expected[k].j);
      EXPECT_EQ(got[k].similarity, expected[k].similarity);
    }
  }
}

TEST(MemoryEntities, PatternsAndFiles) {
  MemoryRecord m;
  m.summary = "See ParserState";
  m.text = "Edit core/src/main.rs and MAX_RETRIES in parse_config; not 1.2.3 or 2024/05/01, but v2.0 and Ab";
  m.related_files = {"  Docs\\Guide.MD ", "ab"};
  // Related files come first and the rest is grouped by kind of pattern, not by place in the text:
  // ParserState opens the summary but is listed next to last. Names are lowercased, and the
  // two-letter ab and Ab are left out.
  EXPECT_EQ(memory_entities(m),
            (std::vector<std::string>{"docs/guide.md", "main.rs", "v2.0", "core/src/main.rs", "parse_config",
                                      "parserstate", "max_retries"}));
  EXPECT_EQ(ordered_id_pair("mem_b", "mem_a"), (Pair{"mem_a", "mem_b"}));
  // A prefix sorts before the longer id, as in ordinary string comparison.
  EXPECT_EQ(ordered_id_pair("mem", "mem_a"), (Pair{"mem", "mem_a"}));
}

}  // namespace
}  // namespace mossvane
