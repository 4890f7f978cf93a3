/*
 * Checks recall from stored memories and artifact chunks through to ranked hits, then the files
 * and caches that keep an index current. Most ranking tests open or hand-build a RecallIndex, pass
 * it to activate_recall_candidates for one seed score per document, and give that activation to
 * rank_recall_results with the same query. A hand-built index needs its documents, vectors and
 * document frequencies in place before finish_recall_index, and that call before any activation.
 * The equivalence tests compare the scores exactly with reference_seeds, a slow and literal form
 * of the same rules. The later tests cover the vector cache text, the corpus stamp, the
 * fingerprints and the index cache, whose builder hook is shared by the process and is reset after
 * each of its tests.
 */
#include "brain/index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

#include "brain/bundle.hpp"
#include "brain/recall_test_brain.hpp"
#include "memory/store.hpp"
#include "scoped_env.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Keeps the order of the hits, so a comparison with a list of ids checks the ranking as well as
// the membership.
std::vector<std::string> ids(const std::vector<RecallHit>& hits) {
  std::vector<std::string> out;
  for (const RecallHit& h : hits) out.push_back(h.id);
  return out;
}

// The pointer leads into the caller's vector. A temporary vector may be passed only where the
// result is used within the same full expression, as in the checks against nullptr.
const RecallHit* find_hit(const std::vector<RecallHit>& hits, std::string_view id) {
  for (const RecallHit& h : hits) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

// Gives the first match, which for an artifact of several chunks is its first chunk. An absent id
// gives docs.size(), one past the last valid place in seed_scores, so callers pass ids the index
// holds.
std::size_t position_of(const RecallIndex& index, std::string_view id) {
  for (std::size_t i = 0; i < index.docs.size(); ++i) {
    if (index.docs[i].id == id) return i;
  }
  return index.docs.size();
}

// Rounds as the reason texts do, so a test can build the expected reason from a computed value:
// 0.075f comes out as 0.08 or 0.07 depending on the float's last bits, and printing the float
// itself settles it.
std::string two_decimals(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return buffer;
}

TEST(RecallIndex, NodeKeysTellScopesApartAndShareArtifactKeys) {
  RecallDoc project;
  project.id = "mem_1";
  RecallDoc global = project;
  global.scope = kRecallScopeGlobal;
  EXPECT_NE(project.key(), global.key());
  // The key is made of scope, kind and id. Scope alone separates a project memory from a global
  // one that has the same id.
  EXPECT_EQ(global.key(), (NodeKey{1, 0, "mem_1"}));
  RecallDoc chunk_a;
  chunk_a.id = "art_1";
  chunk_a.scope = kRecallScopeArtifact;
  chunk_a.is_artifact = 1;
  RecallDoc chunk_b = chunk_a;
  // The text is no part of the key, so chunks of one artifact fall on one node. Equal keys must
  // also hash alike, or a hash map would hold the artifact twice.
  chunk_b.text = "second chunk";
  EXPECT_EQ(chunk_a.key(), chunk_b.key());
  EXPECT_EQ(NodeKeyHash{}(chunk_a.key()), NodeKeyHash{}(chunk_b.key()));
}

// A short word counts as informative only where the index shows it is
// rare: a word in one document in ten or fewer says what the question is
// about, one in most documents says nothing.
TEST(RecallIndex, ShortQueryWordsInformOnlyWhenRare) {
  const std::string query = "api run rate limiting";
  const TermSet terms = query_term_set(query);
  std::vector<std::string> words;
  // The words are kept beside their terms because the length rule looks at the word as written,
  // while doc_freq is keyed by the reduced term.
  for (const TermWord& t : query_term_words(query)) words.push_back(t.word);
  // Blank documents are enough here: the idf and the rarity test need the number of documents and
  // doc_freq, not any text.
  auto informative = [&](std::size_t docs) {
    RecallIndex index;
    index.docs.resize(docs);
    index.doc_freq = {{recall_term("api"), 2},
                      {recall_term("run"), 15},
                      {recall_term("rate"), 1},
                      {recall_term("limiting"), 3}};
    std::vector<std::string> out;
    for (const auto& [term, idf] : informative_query_terms(terms, index, words)) out.push_back(term);
    // Sorted on both sides, so the test fixes which terms inform and leaves their order open.
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> rare = {recall_term("api"), recall_term("limiting"), recall_term("rate")};
  std::sort(rare.begin(), rare.end());
  // With twenty documents, "api" in 2 is exactly one in ten and still counts, "rate" in 1 counts,
  // and "run" in 15 does not. With five documents even the single one holding "rate" is one in
  // five, which is too many.
  EXPECT_EQ(informative(20), rare);
  // Over five documents no short word is rare enough; the long one still is.
  EXPECT_EQ(informative(5), (std::vector<std::string>{recall_term("limiting")}));
}

TEST(RecallIndex, EmptyWorkspaceRecallsNothing) {
  TempDir dir;
  // Without a global root the index is made from the temporary workspace alone, whatever the
  // machine running the test has stored.
  GlobalBrainRootOverride no_global(std::nullopt);
  const auto index = open_brain_index(dir.path());
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->docs.empty());
  EXPECT_TRUE(index->doc_freq.empty());
  EXPECT_FALSE(index->learned_vectors);
  // A query that leaves no usable term gives no activation at all. That differs from the next
  // query, which has terms but meets no documents: it gives an activation whose seed list is
  // empty, and ranking that yields no hits.
  EXPECT_FALSE(activate_recall_candidates(*index, "the a x with this").has_value());
  const auto activation = activate_recall_candidates(*index, "deploy pipeline");
  ASSERT_TRUE(activation.has_value());
  EXPECT_TRUE(activation->seed_scores.empty());
  EXPECT_TRUE(rank_recall_results(*index, *activation, "deploy pipeline", RecallKind::Memories, 10).empty());
}

// An id with no known prefix has no kind, yet it still gets a key, so both are listed.
struct IdKindRow {
  const char* id;
  std::optional<std::uint8_t> kind;
  NodeKey key;
};

// An unknown prefix falls back to scope 255 and kind 0. A project memory's document has scope 0,
// so an edge to "note_7" leads to a node that no such document shares. "memo_1" shows that the
// underscore belongs to the prefix: starting with "mem" is not enough.
TEST(RecallGraph, StoredIdsMeetDocumentsByPrefix) {
  const std::vector<IdKindRow> rows = {
      {"mem_1", 0, {0, 0, "mem_1"}},
      {"art_1", 1, {255, 1, "art_1"}},
      {"skl_x", 2, {255, 2, "skl_x"}},
      {"agt_x", 3, {255, 3, "agt_x"}},
      {"qst_x", 4, {255, 4, "qst_x"}},
      {"note_7", std::nullopt, {255, 0, "note_7"}},
      {"memo_1", std::nullopt, {255, 0, "memo_1"}},
  };
  for (const IdKindRow& row : rows) {
    EXPECT_EQ(id_kind(row.id), row.kind) << row.id;
    EXPECT_EQ(edge_node_key(row.id), row.key) << row.id;
  }
}

// Gives each test a freshly written brain with project, global and team memories and two
// artifacts, and the index opened over it.
class RecallBrain : public ::testing::Test {
 protected:
  // The stores have to be on disk before the index is opened, as the index is built from what it
  // finds there.
  void SetUp() override {
    testing::write_recall_test_brain(dir.path(), global_dir.path());
    index = open_brain_index(dir.path());
  }
  RecallActivation activate(std::string_view query) {
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. The
    // empty fallback lets the test fail with a message instead of reading an empty optional.
    auto a = activate_recall_candidates(*index, query);
    EXPECT_TRUE(a.has_value());
    return a.value_or(RecallActivation{});
  }

  TempDir dir;
  // Declared before the override, which takes its path from it: members are initialised in the
  // order of their declaration and destroyed in reverse, so the directory also outlives the
  // override.
  TempDir global_dir;
  GlobalBrainRootOverride global{global_dir.path()};
  std::shared_ptr<const RecallIndex> index;
};

TEST_F(RecallBrain, DocumentsFollowTheStoresAndTheArtifactChunks) {
  std::vector<std::pair<std::string, std::uint8_t>> docs;
  for (const RecallDoc& d : index->docs) docs.emplace_back(d.id, d.scope);
  // Project memories come first, then global, team and artifact chunks, and a chunk is a document
  // of its own. Other tests rely on this order through fixed positions.
  const std::vector<std::pair<std::string, std::uint8_t>> expected = {
      {"mem_a", 0},        {"mem_b", 0},        {"mem_c", 0},        {"mem_d", 0},
      {"mem_e", 0},        {"mem_g1", 1},       {"mem_t1", 2},       {"art_deploy", 255},
      {"art_deploy", 255}, {"art_deploy", 255}, {"art_parser", 255}, {"art_parser", 255}};
  EXPECT_EQ(docs, expected);  // the global event is no document
  // Position 8 is the second of the three "art_deploy" chunks, after seven memories and the first
  // chunk.
  const RecallDoc& steps = index->docs[8];
  EXPECT_EQ(steps.heading, "Steps");
  EXPECT_EQ(steps.title, "Deploy runbook");
  EXPECT_EQ(steps.tier, kRecallTierArtifact);
  EXPECT_TRUE(steps.terms.contains("runbook"));            // the slug and title are terms
  EXPECT_TRUE(index->docs[1].terms.contains(recall_term("timeline")));  // tags too
  EXPECT_EQ(index->docs[1].tier, 2);                       // an episode
  EXPECT_EQ(index->doc_freq.at("deploy"), 6u);
  // A superseded memory stays among the documents. Its key is listed here instead, and its score
  // is damped when it is ranked.
  EXPECT_EQ(index->penalised_keys.count(NodeKey{0, 0, "mem_d"}), 1u);
}

TEST_F(RecallBrain, DeployStepsRanksWithReasonsAndDropsEpisodes) {
  const RecallActivation activation = activate("deploy steps");
  const auto hits = rank_recall_results(*index, activation, "deploy steps", RecallKind::Memories, 20);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].id, "mem_a");
  EXPECT_EQ(find_hit(hits, "mem_b"), nullptr);  // the episode gives way to lasting memories

  // Jaccard 2/4 at weight 0.15 is 0.075, written 0.08; both informative
  // terms are covered, so the sparse part is its full weight.
  const SeedScore& seed_a = activation.seed_scores[position_of(*index, "mem_a")];
  // The dot depends on how the words hash, so it is computed here and not written down. The clamp
  // at zero below mirrors the scoring, where a negative similarity counts as none.
  const float dot =
      vector_dot(embed_text_deterministic("deploy steps"), embed_text_deterministic("Deploy steps runbook"));
  EXPECT_EQ(hits[0].reasons,
            (std::vector<std::string>{"keyword match (0.08)", "sparse exact match (1.25)",
                                      "semantic match (" + two_decimals(std::max(0.0f, dot)) + ")",
                                      "reinforced by prior use", "operator-pinned", "recently active"}));
  // An exact float comparison: the expected value is formed by the same multiplication as the
  // score, so no tolerance is needed.
  EXPECT_EQ(hits[0].kw, 0.15f * 0.5f);
  EXPECT_TRUE(hits[0].linked_from.empty());

  // mem_c shares no word with the query: it is reached only over the
  // similar-to edge from mem_a, its only neighbour in the graph.
  const RecallHit* c = find_hit(hits, "mem_c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->reasons, (std::vector<std::string>{"linked to a match (associative recall)"}));
  EXPECT_EQ(c->linked_from, (std::vector<std::string>{"mem_a"}));
  // The share is 1.0 because mem_a has no other neighbour to spread to. It is halved by damping
  // and weighted by 0.4, so a seed score of 1.0 would give mem_c 0.2. Having no evidence of its
  // own, mem_c has this as its whole score.
  EXPECT_EQ(c->score, 0.4f * ((1.0f * seed_a.score) * 0.5f));

  const RecallHit* team = find_hit(hits, "mem_t1");
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->scope, kRecallScopeTeam);

  // Named history keeps the episode.
  const RecallActivation timeline = activate("deploy timeline");
  EXPECT_NE(
      find_hit(rank_recall_results(*index, timeline, "deploy timeline", RecallKind::Memories, 20), "mem_b"),
      nullptr);
}

TEST_F(RecallBrain, SupersededMemoryIsDampedButStillSeeds) {
  const RecallActivation activation = activate("parser tabs");
  const auto hits = rank_recall_results(*index, activation, "parser tabs", RecallKind::Memories, 20);
  const RecallHit* d = find_hit(hits, "mem_d");
  const RecallHit* e = find_hit(hits, "mem_e");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(e, nullptr);
  // Coverage divides by every term of the query, not just the informative ones. With one
  // informative term of two it is idf / (2 * idf) = 0.5, and 1.25 * 0.5 = 0.625. The superseded
  // memory then keeps 0.65 of that.
  EXPECT_EQ(d->sparse, 0.625f * 0.65f);  // one of one informative term, damped
  EXPECT_EQ(e->sparse, 0.625f);
  // Each spreads half its score to the other, less than the other's own:
  // linked, but not reached through the link.
  EXPECT_EQ(d->reasons.back(), "linked to a match (associative recall)");
  EXPECT_TRUE(d->linked_from.empty());
  EXPECT_TRUE(e->linked_from.empty());
  EXPECT_NE(find_hit(hits, "mem_g1"), nullptr);  // the global brain answers too
  EXPECT_EQ(find_hit(hits, "mem_g1")->scope, kRecallScopeGlobal);
}

TEST_F(RecallBrain, ArtifactsRankByTheirBestChunk) {
  const RecallActivation activation = activate("deploy steps");
  const auto hits = rank_recall_results(*index, activation, "deploy steps", RecallKind::Artifacts, 3);
  // The limit allows three hits and the artifact has three chunks, but chunks share a node, so it
  // appears once.
  ASSERT_EQ(ids(hits), (std::vector<std::string>{"art_deploy"}));
  std::size_t best = 0;
  float best_score = -1;
  for (std::size_t i = 0; i < index->docs.size(); ++i) {
    // The strict comparison keeps the earlier chunk on a tie. The hit must carry the heading and
    // text of this same chunk, since those are what the reader is shown as the reason for the
    // match.
    if (index->docs[i].id == "art_deploy" && activation.seed_scores[i].score > best_score) {
      best = i;
      best_score = activation.seed_scores[i].score;
    }
  }
  EXPECT_EQ(hits[0].heading, index->docs[best].heading);
  EXPECT_EQ(hits[0].text, index->docs[best].text);
  EXPECT_TRUE(rank_recall_results(*index, activation, "deploy steps", RecallKind::Artifacts, 0).empty());
}

TEST_F(RecallBrain, RebuildReportsItsItems) {
  // The count is of documents: seven memories and five chunks, not two artifacts.
  EXPECT_EQ(rebuild_recall_index(dir.path()), "Rebuilt recall index: 12 items.");
  // The rebuild also leaves the vectors on disk, where a later build can look for them.
  EXPECT_TRUE(std::filesystem::exists(embedding_cache_path(dir.path())));
}

TEST_F(RecallBrain, TeamJsonTouchedMakesANewGraph) {
  auto minute = [] {
    return std::chrono::duration_cast<std::chrono::minutes>(
        std::chrono::system_clock::now().time_since_epoch());
  };
  // The minute is noted before the first graph is made and compared after the last, so a turn
  // anywhere between them is noticed and the equality checks are skipped.
  const auto started = minute();
  auto first = live_recall_graph(*index);
  // Nothing has changed on disk since the first call, so the graph already made should be handed
  // back and the two pointers be equal.
  auto again = live_recall_graph(*index);
  EXPECT_EQ(first->node_stats.size(), 8u);  // every stored memory, the event included
  // A capitalised extension does not count; a new ".json" does.
  std::ofstream(dir.path() / kTeamBrainDirName / "notes.JSON") << "{}";
  // The temporary stream above closes at the end of its statement, so the new file is already in
  // the directory when it is looked at here.
  auto same = live_recall_graph(*index);
  std::ofstream(dir.path() / kTeamBrainDirName / "mem_t2.json") << "{}";
  auto changed = live_recall_graph(*index);
  if (minute() != started) GTEST_SKIP() << "the minute turned, which makes a new graph by itself";
  EXPECT_EQ(again, first);
  EXPECT_EQ(same, first);
  EXPECT_NE(changed, first);
}

// ---- selection -------------------------------------------------------------------

RecallIndex hand_index(float lambda) {
  RecallIndex index;
  index.mmr_lambda = lambda;
  // Unit vectors make each similarity exactly 1 or 0. Documents 0, 1 and 2 are copies of one
  // another, while 3 and 4 resemble nothing else.
  auto unit = [](std::size_t k) {
    std::vector<float> v(4, 0.0f);
    v[k] = 1.0f;
    return v;
  };
  const std::vector<std::vector<float>> vectors = {unit(0), unit(0), unit(0), unit(1), unit(2)};
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    RecallDoc doc;
    doc.id = "mem_" + std::to_string(i);
    doc.vector = vectors[i];
    index.docs.push_back(doc);
  }
  // Comes after the loop, so that it sees the full set of documents with their vectors.
  finish_recall_index(index);
  return index;
}

std::vector<std::size_t> select(const RecallIndex& index, std::size_t limit) {
  std::vector<RecallCandidate> list;
  const float scores[] = {1.0f, 0.9f, 0.8f, 0.7f, 0.1f};
  // The scores fall from first to last, the order in which ranking hands its candidates to the
  // selection. The selection then shortens and reorders this list in place.
  for (std::size_t i = 0; i < 5; ++i) list.push_back({i, scores[i], 0, 0, scores[i]});
  select_with_diversity(index, list, limit);
  std::vector<std::size_t> out;
  for (const auto& c : list) out.push_back(c.position);
  return out;
}

TEST(SelectWithDiversity, TradesRelevanceForVarietyAfterTheFirstTwo) {
  // At lambda 1 the similarity has no weight, so the copies stay in plain score order.
  EXPECT_EQ(select(hand_index(1.0f), 3), (std::vector<std::size_t>{0, 1, 2}));
  // The two best are taken even though they are duplicates; the third is
  // the best trade-off: 0.5 * 0.7 beats 0.5 * 0.8 - 0.5 * 1.
  EXPECT_EQ(select(hand_index(0.5f), 3), (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(select(hand_index(0.5f), 0), (std::vector<std::size_t>{}));
  // A list no longer than the limit comes back in its old order. The trade-off would have put
  // document 4 (0.5 * 0.1 = 0.05) ahead of document 2 (0.4 - 0.5 = -0.1), but with nothing to drop
  // there is nothing to trade.
  EXPECT_EQ(select(hand_index(0.5f), 9), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// ---- equivalence with the plain definitions ------------------------------------------

// The seed scores as the definitions read, over string sets and each
// document's own vector, with no graph.
std::vector<SeedScore> reference_seeds(const RecallIndex& index, std::string_view query) {
  // The terms match; their words decide which inform.
  const TermSet Q = query_term_set(query);
  std::vector<std::string> words;
  for (const TermWord& t : query_term_words(query)) words.push_back(t.word);
  const std::size_t q = Q.size();
  const std::vector<float> v = embed_text_deterministic(query);
  const auto w = kDefaultRecallWeights;
  const auto informative = informative_query_terms(Q, index, words);
  float S = 0.0f;
  // Summed in the order the terms are returned. Float addition depends on order, and the
  // comparison with the index is exact.
  for (const auto& [t, idf] : informative) S += idf;
  // The mean idf brings coverage back to a plain fraction of the query's terms when these are
  // equally rare. An empty list would divide by zero.
  const float mean = informative.empty() ? 0.0f : S / static_cast<float>(informative.size());
  bool any_identifier = false;
  // One word that looks like an identifier lifts the rule against a lone match for the whole
  // query, since a single hit on such a word is telling enough.
  for (const auto& t : words) any_identifier = any_identifier || is_identifier_like(t);
  // The query's terms that some document holds.
  std::size_t known = 0;
  for (const auto& t : Q) known += index.doc_freq.count(t) != 0 ? 1 : 0;
  // Read once, so that the documents of one query are aged against the same moment.
  const auto now = std::chrono::system_clock::now();
  std::vector<SeedScore> out;
  for (const RecallDoc& d : index.docs) {
    SeedScore s;
    std::size_t o = 0;
    for (const auto& t : Q) o += d.terms.contains(t) ? 1 : 0;
    // Shared terms over the union. Two query terms both found among a document's four give 2 / (2
    // + 4 - 2) = 0.5. The guards give zero where there is nothing to compare.
    const float jaccard = (q == 0 || d.terms.size() == 0 || o == 0)
                              ? 0.0f
                              : static_cast<float>(o) / static_cast<float>(q + d.terms.size() - o);
    std::size_t m = 0;
    float covered = 0.0f;
    for (const auto& [t, idf] : informative) {
      if (d.terms.contains(t)) {
        ++m;
        covered += idf;
      }
    }
    float coverage = 0.0f;
    // A lone informative match counts for nothing when more than two of the query's terms are
    // known to the index, unless one word is an identifier. With known = 3 and m = 1 coverage
    // stays 0; with known = 2 the same match counts.
    if (!informative.empty() && q != 0 && m != 0 && !(m == 1 && known > 2 && !any_identifier) && S > 0.0f)
      coverage = covered / (static_cast<float>(q) * mean);
    s.kw = w[0] * jaccard;
    s.sparse = w[1] * coverage;
    const bool partial = has_partial_term_match(Q, d.terms);
    // Likeness of vectors alone cannot seed a document: it needs coverage, enough keyword overlap
    // or a partial match first. A Jaccard of 0.5 gives kw = 0.075, just too little by itself.
    if (s.sparse <= 0.0f && s.kw < 0.08f && !partial) {
      // An empty score is stored instead of skipping the document, because seed_scores is read by
      // document position.
      out.push_back(SeedScore{});
      continue;
    }
    // The order of the arguments matters. A dot that is not a number fails the comparison inside
    // std::max, which then returns its first argument, 0.
    s.vector = w[2] * std::max(0.0f, vector_dot(v, d.vector));
    const float base = s.kw + s.sparse + s.vector;
    // Use, salience and age only add to a document that already matches well. With a partial match
    // alone the base must reach 0.17, so 0.16 is scored but gets none of these additions.
    if (base >= 0.15f && (s.kw >= 0.08f || s.sparse > 0.0f || (base >= 0.17f && partial))) {
      s.trail = w[3] * static_cast<float>(std::min<std::uint32_t>(d.outcome_count, 5)) / 5.0f;
      s.salience = w[4] * static_cast<float>(std::min<std::uint8_t>(d.salience, 3)) / 3.0f;
      // Use slows ageing: the last argument of recency_factor runs from 30 with no uses through 75
      // at five to 120 at ten, and stays there beyond ten.
      const float uses = std::min(static_cast<float>(d.use_count) / 10.0f, 1.0f);
      s.recency = w[5] * recency_factor(d.last_recalled_at, d.updated_at, now, 30.0f * (1.0f + 3.0f * uses));
    }
    // Added from left to right, since another grouping could round differently and break the exact
    // match. The weight scales the whole sum, additions included.
    s.score = (s.kw + s.sparse + s.vector + s.trail + s.salience + s.recency) * d.weight;
    out.push_back(s);
  }
  return out;
}

TEST(RecallEquivalence, QueryFormMatchesThePlainDefinitionsBitForBit) {
  // A fixed seed gives the same corpus and queries on each run, so a failure can be repeated.
  // Adding or moving a draw changes everything drawn after it.
  std::mt19937 rng(7);
  const std::vector<std::string> suffixes = {"", "", "s", "er", "ing", "ation", "ers"};
  auto word = [&] {
    // Cubing the draw favours small numbers, so a few words are common and many are rare, and the
    // idf values spread. A draw of 0.5 gives 0.125 * 400 = 50; the largest gives 399.
    const int k = static_cast<int>(std::pow(static_cast<double>(rng() % 10000) / 10000.0, 3.0) * 400);
    static const char* const syl[] = {"ka", "lo", "mi",  "ne",  "ru",  "sa",
                                      "ti", "vo", "dri", "fen", "gor", "hul"};
    // Writes k in base 12, lowest digit first, as three syllables: 50 is 2, 4, 0 and becomes
    // "miruka". Different numbers therefore give different stems.
    std::string s = std::string(syl[k % 12]) + syl[(k / 12) % 12] + syl[(k / 144) % 12];
    // The endings make inflected forms, so that terms have to meet after reduction and partial
    // matches occur.
    return s + suffixes[rng() % suffixes.size()];
  };
  RecallIndex index;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    // The bound is drawn again at each step, which gives texts of 12 to 41 words.
    for (int w = 0; w < 12 + static_cast<int>(rng() % 30); ++w) text += word() + " ";
    // Plants a few identifier-like words. Document 97 receives "mem_x97", which some queries below
    // ask for.
    if (i % 97 == 0) text += "mem_x" + std::to_string(i);
    RecallDoc d;
    d.id = "mem_" + std::to_string(i);
    d.kind = "lesson";
    d.text = text;
    d.terms = query_term_set(text + " " + d.id);
    d.vector = embed_text_deterministic(text);
    // Times that do not move with the clock, so the reference and the index
    // see the same recency whenever they run.
    d.updated_at = i % 5 == 0 ? "not a time" : "2999-01-01T00:00:00Z";
    d.last_recalled_at = i % 3 == 0 ? "2998-06-01 12:00:00+02:00" : "";
    // These cycles run past the caps in the scoring: uses reach 12 where 10 counts, outcomes 6
    // where 5 counts and salience 4 where 3 counts. Both sides of each limit are met.
    d.use_count = static_cast<std::uint32_t>(i % 13);
    d.outcome_count = static_cast<std::uint32_t>(i % 7);
    d.salience = static_cast<std::uint8_t>(i % 5);
    d.weight = i % 4 == 0 ? 0.9f : 1.0f;
    d.tier = 1;
    index.docs.push_back(std::move(d));
  }
  for (const RecallDoc& d : index.docs) {
    // A TermSet holds a term once, so this counts documents and not occurrences.
    for (const auto& t : d.terms) ++index.doc_freq[t];
  }
  finish_recall_index(index);

  int seeded = 0;
  for (int k = 0; k < 40; ++k) {
    std::string query;
    for (int w = 0; w < 6 + k % 2; ++w) query += word() + " ";
    // The identifier exercises the exception to the lone-match rule, and the unknown words on the
    // next line exercise the count of known terms.
    if (k % 10 == 3) query += "mem_x97";
    if (k % 4 == 1) query += " zorbwelt quindrake";  // words no document holds
    const auto activation = activate_recall_candidates(index, query);
    ASSERT_TRUE(activation.has_value());
    const std::vector<SeedScore> expected = reference_seeds(index, query);
    ASSERT_EQ(activation->seed_scores.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Compares the whole score part by part and without tolerance. The fast form has to do its
      // float work so that it rounds as the reference does.
      ASSERT_EQ(activation->seed_scores[i], expected[i]) << query << " doc " << i;
      seeded += expected[i].score > 0 ? 1 : 0;
    }
    // Without a graph the hits are the seeds with evidence, best first.
    std::vector<std::pair<float, std::size_t>> plain;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (expected[i].score > 0.0001f) plain.emplace_back(expected[i].score, i);
    }
    // The limit equals the number of documents, so nothing is cut and the selection for variety
    // has no reason to reorder the hits.
    const auto hits = rank_recall_results(index, *activation, query, RecallKind::Memories, 2000);
    std::vector<std::string> got, want;
    for (const auto& h : hits) got.push_back(h.id);
    // Stable, so equal scores stay in document order, which the ranking has to follow too.
    std::stable_sort(plain.begin(), plain.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [score, i] : plain) {
      const SeedScore& s = expected[i];
      // A positive seed score is not yet a hit. A document let in by a partial match with a base
      // of 0.16 was scored above, but fails this stricter test and must be missing from the
      // results.
      const float base = s.kw + s.sparse + s.vector;
      if (base >= 0.15f &&
          (s.kw >= 0.08f || s.sparse > 0.0f ||
           (base >= 0.17f && has_partial_term_match(query_term_set(query), index.docs[i].terms))))
        want.push_back(index.docs[i].id);
    }
    EXPECT_EQ(got, want) << query;
  }
  EXPECT_GT(seeded, 100);  // the corpus really exercises the scoring
}

// One matched word of a query of three or more counts for nothing, unless
// the other words are ones no document holds: those point at no memory, so
// the query is as short as the words the brain knows.
TEST(RecallIndex, WordsNoDocumentHoldsDoNotLengthenTheQuery) {
  RecallIndex index;
  const char* const texts[] = {
      "The cache is cleared by the nightly cleaner.",
      "Staging servers are refreshed every morning.",
      "A rollback restores the previous release bundle.",
      "Release notes are drafted by the maintainers.",
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    RecallDoc d;
    d.id = "mem_" + std::to_string(i);
    d.kind = "fact";
    d.text = texts[i];
    d.terms = query_term_set(texts[i]);
    d.vector = embed_text_deterministic(texts[i]);
    d.tier = 1;
    index.docs.push_back(std::move(d));
  }
  for (const RecallDoc& d : index.docs) {
    for (const auto& t : d.terms) ++index.doc_freq[t];
  }
  finish_recall_index(index);

  struct Row {
    const char* query;
    bool first_doc_has_coverage;
  };
  // In "staging rollback cache" three terms are known and document 0 holds one, so the match is
  // void. In "zorbwelt quindrake cache" only "cache" is known, so the same single match counts.
  const Row rows[] = {
      // Two words no memory holds beside the one that matches.
      {"zorbwelt quindrake cache", true},
      {"cache checklist whereabouts", true},
      // The other words are known, and point at other memories.
      {"staging rollback cache", false},
      // Two known words, one of them matched: short enough either way.
      {"staging cache", true},
  };
  for (const Row& row : rows) {
    const auto activation = activate_recall_candidates(index, row.query);
    ASSERT_TRUE(activation.has_value()) << row.query;
    EXPECT_EQ(activation->seed_scores[0].sparse > 0.0f, row.first_doc_has_coverage) << row.query;
    EXPECT_EQ(activation->seed_scores, reference_seeds(index, row.query)) << row.query;
    const auto hits = rank_recall_results(index, *activation, row.query, RecallKind::Memories, 4);
    // Coverage decides the hit here. One shared term out of three gives a Jaccard of at most 1/3
    // and so a kw of at most 0.05, which is below the 0.08 that would carry the document alone.
    EXPECT_EQ(find_hit(hits, "mem_0") != nullptr, row.first_doc_has_coverage) << row.query;
  }
}

// The query's zeros are left out of the dots only while every element of
// the documents' vectors is finite (a zero times infinity is not a zero).
// Both ways of taking the dots are met: many documents with evidence, and
// one alone.
TEST(RecallEquivalence, DotsLeaveNothingOutOfAVectorThatIsNotFinite) {
  const std::string query = "staging cluster deployment";
  const std::vector<float> query_vector = embed_text_deterministic(query);
  // Finds a place where the query's vector is zero. An infinity put there in a document spoils the
  // dot only if that place is really multiplied, so a wrongly skipped zero shows up as a
  // difference.
  const auto zero = std::find(query_vector.begin(), query_vector.end(), 0.0f);
  ASSERT_NE(zero, query_vector.end());
  const auto at = static_cast<std::size_t>(zero - query_vector.begin());
  for (const bool many : {false, true}) {
    for (const bool finite : {false, true}) {
      RecallIndex index;
      for (int i = 0; i < 64; ++i) {
        RecallDoc d;
        d.id = "mem_" + std::to_string(i);
        d.kind = "lesson";
        // When many is false, document 5 is the only one sharing words with the query. It is also
        // the one altered below, so it is scored in both cases.
        const std::string text = many || i == 5 ? "staging cluster deployment notes " + std::to_string(i)
                                                : "unrelated words only " + std::to_string(i);
        d.text = text;
        d.terms = query_term_set(text + " " + d.id);
        d.vector = embed_text_deterministic(text);
        d.updated_at = "2999-01-01T00:00:00Z";
        d.tier = 1;
        index.docs.push_back(std::move(d));
      }
      // Done before finish_recall_index, so that the finished index is made from vectors that
      // already hold the infinity.
      if (!finite) index.docs[5].vector[at] = std::numeric_limits<float>::infinity();
      for (const RecallDoc& d : index.docs) {
        for (const auto& t : d.terms) ++index.doc_freq[t];
      }
      finish_recall_index(index);
      const auto activation = activate_recall_candidates(index, query);
      ASSERT_TRUE(activation.has_value());
      const std::vector<SeedScore> expected = reference_seeds(index, query);
      EXPECT_EQ(activation->seed_scores, expected) << "many " << many << ", finite " << finite;
      // A finite vector's document has a semantic part; the infinite one's
      // dot is not a number and counts as none.
      EXPECT_EQ(expected[5].vector > 0.0f, finite) << "many " << many;
    }
  }
}

TEST(RecallPartialMatch, LongTokensMatchOnlyWhole) {
  const TermSet doc = query_term_set("deployment notes");
  const std::string blob_with_word = "deployment" + std::string(8'000, 'q');
  // Ten letters and 54 more make 64 characters, the longest token still compared by containment.
  // One more "q" gives 65, and such a token matches only as a whole.
  const std::string at_limit = "deployment" + std::string(54, 'q');
  struct Row {
    std::string query;
    bool partial;
  };
  const Row rows[] = {
      {"deploymentpipeline", true},
      {at_limit, true},
      {at_limit + "q", false},
      {blob_with_word, false},
  };
  for (const Row& row : rows) {
    const TermSet query = query_term_set(row.query);
    // The long token is still a term of the query. Without this check a false result could come
    // from an empty set instead of from the length rule.
    ASSERT_FALSE(query.empty()) << row.query.size();
    EXPECT_EQ(has_partial_term_match(query, doc), row.partial) << row.query.size();
  }
  // Through the dictionary too: a prompt holding a pasted blob still recalls
  // what its other words name.
  RecallIndex index;
  RecallDoc d;
  d.id = "mem_1";
  d.kind = "lesson";
  const std::string text = "deployment notes for the staging cluster";
  d.text = text;
  d.terms = query_term_set(text + " " + d.id);
  d.vector = embed_text_deterministic(text);
  d.tier = 1;
  index.docs.push_back(std::move(d));
  for (const auto& t : index.docs[0].terms) ++index.doc_freq[t];
  finish_recall_index(index);
  // Adds two pasted blobs to three ordinary words. No document holds the blobs, so they do not
  // raise the count of known terms.
  const std::string prompt = "staging cluster deployment " + blob_with_word + " " + std::string(100'000, 'z');
  const auto activation = activate_recall_candidates(index, prompt);
  ASSERT_TRUE(activation.has_value());
  const auto hits = rank_recall_results(index, *activation, prompt, RecallKind::Memories, 10);
  EXPECT_EQ(ids(hits), std::vector<std::string>{"mem_1"});
}

// Inflections of a long word meet as one term; the document holding it
// whole is at least the evidence that holding it inside a longer word was.
TEST(RecallPartialMatch, AWholeLongTermCountsAsAContainmentDoes) {
  struct PartialRow {
    const char* query;
    const char* doc;
    bool partial;
  };
  const PartialRow partial_rows[] = {
      {"parser", "the yaml parsers", true},
      {"parser", "the yaml parser", true},
      {"deploymentpipeline", "deployment notes", true},
      {"return", "returns early", false},  // too common to count
      {"tabs", "tabs", false},              // too short to count
  };
  for (const PartialRow& row : partial_rows)
    EXPECT_EQ(has_partial_term_match(query_term_set(row.query), query_term_set(row.doc)), row.partial) << row.query;

  RecallIndex index;
  const std::pair<const char*, const char*> memories[] = {
      {"mem_tabs", "The YAML parsers drop tabs in indentation"},
      {"mem_other", "Release notes go to the changelog"},
  };
  for (const auto& [id, text] : memories) {
    RecallDoc d;
    d.id = id;
    d.kind = "lesson";
    d.text = text;
    d.terms = query_term_set(std::string(text) + " " + id);
    d.vector = embed_text_deterministic(text);
    d.tier = 1;
    index.docs.push_back(std::move(d));
  }
  for (const RecallDoc& d : index.docs) {
    for (const auto& t : d.terms) ++index.doc_freq[t];
  }
  finish_recall_index(index);
  // Three terms, one of them informative: the whole-term match is what
  // carries the memory.
  for (const char* query : {"why does the parser drop tabs", "parser drop tabs", "the parsers drop tabs",
                            "dropped tabs parser", "parser tabs"}) {
    // In a three-term query the lone informative match gives no coverage, so the memory has to
    // enter through the partial match and a base of at least 0.17. "parser tabs" has only two
    // known terms, so there coverage counts as well.
    const auto activation = activate_recall_candidates(index, query);
    ASSERT_TRUE(activation.has_value()) << query;
    const auto hits = rank_recall_results(index, *activation, query, RecallKind::Memories, 5);
    EXPECT_EQ(ids(hits), std::vector<std::string>{"mem_tabs"}) << query;
  }
}

// ---- the vector cache codec ------------------------------------------------------------

TEST(EmbeddingCacheFile, RoundTripsShortestFloatsAndRejectsBadFiles) {
  EmbeddingCacheMap cache;
  // Values that strain the text form: one with no exact binary value, one needing eight digits, a
  // very small one, the largest finite float and zero. Each is written with the fewest digits that
  // read back as the same float.
  cache[embedding_cache_key("hello")] = {0.1f, -0.333333343f, 1e-30f, 3.4028235e38f, 0.0f};
  cache["x"] = {};
  const std::string text = serialize_embedding_cache(cache);
  EXPECT_NE(text.find("\"" + embedding_cache_key("hello") + "\":[0.1,-0.33333334,1e-30,3.4028235e+38,0]"),
            std::string::npos);
  EXPECT_EQ(parse_embedding_cache(text), cache);
  // Pinned because the keys are stored in files. Another key function would no longer find the
  // vectors already written.
  EXPECT_EQ(embedding_cache_key("hello"), "a430d84680aabd0b");
  // JSON has no form for a value that is not a number, so null is written. The parser refuses
  // null, as a row below shows, so a file with such an entry is rejected as a whole.
  EXPECT_EQ(serialize_embedding_cache({{"k", {std::nanf(""), 1.0f}}}), "{\"k\":[null,1]}");

  struct Row {
    const char* text;
    bool ok;
  };
  for (const Row& row : std::vector<Row>{{"{}", true},
                                         {" { \"a\" : [ 1 , 2.5e-3 ] } ", true},
                                         {"{\"a\":[1,null]}", false},
                                         {"{\"a\":[1,\"2\"]}", false},
                                         {"{\"a\":1}", false},
                                         {"{\"a\":[01]}", false},
                                         {"{\"a\":[1,]}", false},
                                         {"{\"a\":[1]} x", false},
                                         {"[]", false}})
    EXPECT_EQ(parse_embedding_cache(row.text).has_value(), row.ok) << row.text;
  // 1e39 is valid JSON but above the largest float, about 3.4e38. It is read as infinity and does
  // not make the file bad.
  EXPECT_TRUE(std::isinf(parse_embedding_cache("{\"a\":[1e39]}")->at("a")[0]));
}

TEST_F(RecallBrain, ABadCacheFileIsRewrittenWhole) {
  const auto path = embedding_cache_path(dir.path());
  // The null makes the file unreadable as a cache, although its other element is a plain number.
  std::ofstream(path) << "{\"0000000000000000\":[1,null]}";
  (void)build_brain_index(dir.path(), false);
  auto text = dir.read((path.lexically_relative(dir.path())).string());
  const auto reread = parse_embedding_cache(text);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->count(embedding_cache_key("Deploy steps runbook")), 1u);
  // The old entry must be gone: a rejected file contributes nothing, and the new one is written
  // from the present documents instead of being merged with it.
  EXPECT_EQ(reread->count("0000000000000000"), 0u);
}

// ---- stamps and fingerprints ----------------------------------------------------------

TEST(RecallStamp, ReadsObjectsAndArraysExactly) {
  RecallCorpusStamp stamp;
  // This is also above the largest signed 64-bit value, so the reader has to take it as unsigned.
  stamp.structural_hash = (1ull << 63) + 12345;  // above 2^53: never through a double
  stamp.file_len = 77;
  stamp.file_mtime_secs = 1'700'000'000;
  stamp.file_mtime_nanos = 999'999'999;
  EXPECT_EQ(parse_recall_stamp(write_corpus_stamp_text(stamp)), stamp);
  // The array form has no names, so its order is fixed: version, hash, length, seconds,
  // nanoseconds.
  EXPECT_EQ(parse_recall_stamp("[2,9223372036854788153,77,1700000000,999999999]\n"), stamp);
  struct Row {
    const char* text;
    bool ok;
  };
  // Objects may have their fields in any order and may hold unknown ones, but a repeated or
  // missing field is refused. So is a number outside its field's range: 256 does not fit the
  // version's byte, 4294967296 is one past 32 bits, and 3.0 is no integer.
  for (
      const Row& row : std::vector<Row>{
          {R"({"fileLen":1,"version":2,"structuralHash":3,"fileMtimeSecs":4,"fileMtimeNanos":5,"x":[]})",
           true},
          {R"({"version":2,"version":2,"structuralHash":3,"fileLen":1,"fileMtimeSecs":4,"fileMtimeNanos":5})",
           false},
          {R"({"version":2,"structuralHash":3,"fileLen":1,"fileMtimeSecs":4})", false},
          {R"({"version":256,"structuralHash":3,"fileLen":1,"fileMtimeSecs":4,"fileMtimeNanos":5})", false},
          {R"({"version":2,"structuralHash":3.0,"fileLen":1,"fileMtimeSecs":4,"fileMtimeNanos":5})", false},
          {R"({"version":2,"structuralHash":3,"fileLen":1,"fileMtimeSecs":4,"fileMtimeNanos":4294967296})",
           false},
          {"[2,3,1,4,5] x", false},
          {"[2,3,1,4]", false},
      })
    EXPECT_EQ(parse_recall_stamp(row.text).has_value(), row.ok) << row.text;
}

TEST(RecallFingerprint, TouchingTheStoreRewritesTheStampWithTheSameHash) {
  TempDir dir;
  GlobalBrainRootOverride no_global(std::nullopt);
  EXPECT_EQ(memory_store_fingerprint(dir.path()), 0xd1fba762150c532cull);  // no store: an empty one
  ASSERT_TRUE(
      save_project_memories(dir.path(), {testing::recall_test_memory("mem_1", "alpha beta")}).has_value());
  const std::uint64_t before = memory_store_fingerprint(dir.path());
  EXPECT_NE(before, 0u);
  const auto path = brain_memories_path(dir.path());
  // Only the modification time moves, so the old stamp no longer fits the file although the
  // records are the same.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  // This call reads the store again and writes the new stamp, so it has to come before the stamp
  // is examined below.
  EXPECT_EQ(memory_store_fingerprint(dir.path()), before);
  const auto stamp = parse_recall_stamp(dir.read(".mossvane/brain/.index/recall-stamp.json"));
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->structural_hash, before);
  EXPECT_EQ(SizedFileStamp({stamp->file_len, stamp->file_mtime_secs, stamp->file_mtime_nanos}),
            probe_file_stamp(path).value());
}

TEST(RecallFingerprint, APassingRetainUntilChangesItWithoutAnyFileChanging) {
  TempDir dir;
  GlobalBrainRootOverride no_global(std::nullopt);
  const auto now = std::chrono::system_clock::now();
  MemoryRecord kept = testing::recall_test_memory("mem_1", "kept for a while");
  // Thirty hours ahead is still live at now and has passed at now + 72 hours. The time is handed
  // to the fingerprint, so the test need not wait.
  kept.retain_until = format_rfc3339_millis(now + std::chrono::hours(30));
  ASSERT_TRUE(save_project_memories(dir.path(), {kept}).has_value());
  const std::uint64_t today = recall_corpus_fingerprint(dir.path(), now);
  EXPECT_EQ(recall_corpus_fingerprint(dir.path(), now), today);
  EXPECT_NE(recall_corpus_fingerprint(dir.path(), now + std::chrono::hours(72)), today);
}

TEST(RecallFingerprint, AStoreReplacedWithItsOldLengthAndTimeIsReadAgain) {
  TempDir dir;
  GlobalBrainRootOverride no_global(std::nullopt);
  const auto now = std::chrono::system_clock::now();
  MemoryRecord lapsed = testing::recall_test_memory("mem_1", "kept for a while");
  lapsed.retain_until = format_rfc3339_millis(now - std::chrono::hours(24 * 30));
  ASSERT_TRUE(save_project_memories(dir.path(), {lapsed}).has_value());
  const auto path = brain_memories_path(dir.path());
  const auto written = std::filesystem::last_write_time(path);
  const auto size = std::filesystem::file_size(path);
  const std::string stamp_file = ".mossvane/brain/.index/recall-stamp.json";
  const std::string stamp = dir.read(stamp_file);
  // Taken while the first file is in place, so the result for it may already be remembered when
  // the file is replaced.
  const std::uint64_t gone = recall_corpus_fingerprint(dir.path(), now);
  EXPECT_EQ(recall_corpus_fingerprint(dir.path(), now), gone);

  // The same memory, live again: a file of the same length, given the old
  // modification time, under the old stamp (which is then trusted). Only a
  // fresh read of its records tells the two apart.
  MemoryRecord kept = lapsed;
  kept.retain_until = format_rfc3339_millis(now + std::chrono::hours(24 * 30));
  ASSERT_TRUE(save_project_memories(dir.path(), {kept}).has_value());
  // The time and the stamp are put back after the save, which would otherwise leave its own. The
  // order is what makes the two files look alike from outside.
  std::filesystem::last_write_time(path, written);
  dir.write(stamp_file, stamp);
  // Guards the premise: if the lengths differed, the change would be noticed by size and the test
  // would prove nothing.
  ASSERT_EQ(std::filesystem::file_size(path), size);
  const std::uint64_t live = recall_corpus_fingerprint(dir.path(), now);
  EXPECT_NE(live, gone);
  EXPECT_EQ(recall_corpus_fingerprint(dir.path(), now), live);
}

TEST(RecallFingerprint, EnvironmentSwitchesChangeIt) {
  TempDir dir;
  GlobalBrainRootOverride no_global(std::nullopt);
  const std::uint64_t plain = recall_corpus_fingerprint(dir.path());
  {
    ScopedEnv force("MOSSVANE_FORCE_DETERMINISTIC_RECALL", "1");
    const std::uint64_t one = recall_corpus_fingerprint(dir.path());
    EXPECT_NE(one, plain);
    // The spelling of the value counts: going from "1" to "TRUE" is enough for another
    // fingerprint. The two settings are undone in reverse order at the end of the block, which
    // brings back the plain fingerprint.
    ScopedEnv word("MOSSVANE_FORCE_DETERMINISTIC_RECALL", "TRUE");
    EXPECT_NE(recall_corpus_fingerprint(dir.path()), one);
    EXPECT_FALSE(recall_learned_mode(dir.path()));
  }
  EXPECT_EQ(recall_corpus_fingerprint(dir.path()), plain);
}

// ---- the index cache -------------------------------------------------------------------

class IndexCacheTest : public ::testing::Test {
 protected:
  // The builders capture variables of the test body by reference, and those are gone once it
  // returns. Clearing the hook keeps later tests from calling into them.
  void TearDown() override { set_recall_index_builder_for_testing(nullptr); }
};

TEST_F(IndexCacheTest, TwoThreadsOpeningAChangedWorkspaceBuildOnce) {
  TempDir dir;
  ASSERT_TRUE(
      save_project_memories(dir.path(), {testing::recall_test_memory("mem_1", "alpha beta")}).has_value());
  std::atomic<int> builds{0};
  set_recall_index_builder_for_testing([&](const std::filesystem::path& root, bool learned) {
    ++builds;
    // Holds the build open long enough for the other thread to ask for the same workspace while it
    // is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return build_brain_index(root, learned);
  });
  auto open = [&] {
    // Set inside the lambda, so that it is in force on the thread that opens the index.
    GlobalBrainRootOverride no_global(std::nullopt);
    return open_brain_index(dir.path());
  };
  auto first = std::async(std::launch::async, open);
  auto second = std::async(std::launch::async, open);
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_EQ(builds.load(), 1);
  // Both callers receive the same index object, not two equal ones.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->docs.size(), 1u);
}

TEST_F(IndexCacheTest, AThrowingBuildReleasesItsWaiters) {
  TempDir dir;
  ASSERT_TRUE(
      save_project_memories(dir.path(), {testing::recall_test_memory("mem_1", "gamma delta")}).has_value());
  std::atomic<int> builds{0};
  set_recall_index_builder_for_testing([&](const std::filesystem::path& root, bool learned) {
    // The first build waits and then throws, while later ones succeed. The second thread starts 50
    // ms in, well within the 200 ms, so it is meant to be waiting on the build that fails.
    if (++builds == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      throw std::runtime_error("disk on fire");
    }
    return build_brain_index(root, learned);
  });
  auto open = [&] {
    GlobalBrainRootOverride no_global(std::nullopt);
    return open_brain_index(dir.path());
  };
  auto first = std::async(std::launch::async, open);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto second = std::async(std::launch::async, open);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto failed = first.get();
  const auto waited = second.get();
  // The failure does not reach the caller as an exception: the thread whose build threw gets an
  // empty index. The waiter does not inherit that result but builds again, which accounts for the
  // second build.
  EXPECT_TRUE(failed->docs.empty());
  EXPECT_EQ(waited->docs.size(), 1u);
  EXPECT_EQ(builds.load(), 2);
}

TEST_F(IndexCacheTest, FiveWorkspacesKeepTheFourMostRecent) {
  GlobalBrainRootOverride no_global(std::nullopt);
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (int i = 0; i < 5; ++i) dirs.push_back(std::make_unique<TempDir>());
  std::atomic<int> builds{0};
  set_recall_index_builder_for_testing([&](const std::filesystem::path& root, bool learned) {
    ++builds;
    return build_brain_index(root, learned);
  });
  // Five are built for four places, so afterwards the cache holds 1, 2, 3 and 4, with 1 the
  // oldest.
  for (auto& d : dirs) (void)open_brain_index(d->path());
  EXPECT_EQ(builds.load(), 5);
  (void)open_brain_index(dirs[1]->path());  // the least recently used moves to the end
  EXPECT_EQ(builds.load(), 5);
  (void)open_brain_index(dirs[0]->path());  // evicted: built anew, evicting dirs[2]
  // After the reuse of 1 the order was 2, 3, 4, 1, so 2 made way for 0. Had a hit not renewed its
  // entry, 1 would have been dropped and the next open would build.
  EXPECT_EQ(builds.load(), 6);
  (void)open_brain_index(dirs[1]->path());
  EXPECT_EQ(builds.load(), 6);
  (void)open_brain_index(dirs[2]->path());
  // Confirms that 2 was the one evicted: opening it again needs a seventh build.
  EXPECT_EQ(builds.load(), 7);
}

}  // namespace
}  // namespace mossvane
