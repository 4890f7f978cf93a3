// The recall index and the two stages of a recall query over it.
//
// A `RecallIndex` holds one `RecallDoc` per live memory of the project,
// global and team brains and per artifact chunk, with the term statistics
// and the memory-graph adjacency the query needs. `open_brain_index` hands
// out a shared, read-only index for a workspace, rebuilding it only when the
// corpus fingerprint (stores, artifact bodies, embedding set-up, recall
// switches) changed; `activate_recall_candidates` scores its documents
// against a query and spreads activation over the live memory graph, and
// `rank_recall_results` turns that into the final memory or artifact hits,
// each with its reasons.
//
// Besides the readable records, an index keeps its documents in the form
// queries read (`RecallQueryForm`): interned term ids, postings per term, a
// table for partial matches and all vectors in one matrix. Results equal the
// plain definitions over the records bit for bit.
//
// Threads: any worker thread; an index is immutable and shared between
// queries, and an activation belongs to its caller. Opening may block for a
// build (reads every brain file) or for another thread's build of the same
// corpus; never open while holding a brain write lock. Nothing here fails:
// unreadable stores only make the index smaller.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brain/embed.hpp"
#include "memory/hash_stream.hpp"
#include "memory/record.hpp"
#include "memory/stamp.hpp"

namespace mossvane {

// An immutable text held by reference: the bytes and whatever keeps them
// alive. A text made from a string owns it alone; the texts of a finished
// index all sit in one buffer with one owner, so that a hit made from a
// document takes that reference instead of an allocation and a copy of the
// bytes (a ranking over every document makes thousands of hits per query),
// and the references of one ranking all touch the same counter.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text);  // implicit: a text is assigned like a string
  SharedText(const char* text) : SharedText(std::string(text)) {}
  // `text` must lie in memory that `owner` keeps alive and unchanged.
  SharedText(std::shared_ptr<const void> owner, std::string_view text)
      : owner_(std::move(owner)), view_(text) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  std::string str() const { return std::string(view_); }
  bool empty() const { return view_.empty(); }
  std::size_t size() const { return view_.size(); }
  const char* data() const { return view_.data(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view_ == b.view_; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.view_ == b; }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view_ == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view_ == b; }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);
void to_json(Json& json, const SharedText& text);

// Document scopes and kinds as the index stores them.
inline constexpr std::uint8_t kRecallScopeProject = 0;
inline constexpr std::uint8_t kRecallScopeGlobal = 1;
inline constexpr std::uint8_t kRecallScopeTeam = 2;
inline constexpr std::uint8_t kRecallScopeArtifact = 255;
inline constexpr std::uint8_t kRecallTierArtifact = 255;

// A node of the memory graph: (scope, is_artifact, id). All chunks of one
// artifact share one key.
struct NodeKey {
  std::uint8_t scope = 0;
  std::uint8_t kind = 0;
  std::string id;
  bool operator==(const NodeKey&) const = default;
};

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& key) const noexcept;
};

struct Neighbour {
  NodeKey key;
  float weight = 0.0f;  // > 0
};

struct RecallDoc {
  std::string id;
  std::string kind;
  std::string title;  // empty for a memory
  SharedText text;
  std::string last_recalled_at;  // empty for an artifact chunk
  std::string updated_at;
  std::vector<float> vector;
  std::optional<std::string> heading;  // an artifact chunk's section heading
  TermSet terms;
  std::uint32_t use_count = 0;
  std::uint32_t outcome_count = 0;
  float weight = 1.0f;  // project 1.0, global 0.9, team 0.95, artifact 1.0
  std::uint8_t scope = kRecallScopeProject;
  std::uint8_t is_artifact = 0;
  std::uint8_t tier = 0;  // MemoryLifecycleTier number; 255 for an artifact chunk
  std::uint8_t salience = 0;

  NodeKey key() const { return NodeKey{scope, is_artifact, id}; }
};

// Moves the texts of the documents into one buffer with one owner.
void pack_document_texts(std::vector<RecallDoc>& docs);

// The documents of an index in the form queries read. Term ids are dense
// (0..terms-1); a document's term ids are sorted, a term's postings hold
// document positions in ascending order.
struct RecallQueryForm {
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> term_ids;
  std::vector<std::string> term_texts;          // by term id
  std::vector<std::uint32_t> doc_term_offsets;  // docs + 1 entries into doc_terms
  std::vector<std::uint32_t> doc_terms;
  std::vector<std::uint32_t> posting_offsets;  // terms + 1 entries into postings
  std::vector<std::uint32_t> postings;
  // Every 6-byte window of the terms of 7 bytes or more, packed little-endian
  // into the low 48 bits, to the ids of the terms that hold it: the terms
  // that may contain a long query term.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> long_term_windows;
  // Every document's vector, element by element: element i of the vectors
  // of all documents lies side by side at [i * matrix_stride, ...), one
  // float a document (the stride a multiple of four, the rest zeros), so a
  // query's dots are taken one element of the query at a time over all
  // documents at once, each dot still summed in index order.
  std::size_t dims = 0;
  std::size_t matrix_stride = 0;
  std::vector<float> matrix;
  // Whether every element of `matrix` is finite: then a zero of the query
  // vector adds nothing to any dot, and its elements are never read.
  bool matrix_finite = true;
  // The positions of the documents of every node key (all chunks of one
  // artifact share a key), and each document's node by number.
  std::unordered_map<NodeKey, std::vector<std::uint32_t>, NodeKeyHash> key_positions;
  std::vector<std::uint32_t> doc_node;
  std::vector<NodeKey> node_keys;  // by node number
  // The documents of each node by number, ascending: those of node k lie at
  // [node_doc_offsets[k], node_doc_offsets[k + 1]) of `node_docs`.
  std::vector<std::uint32_t> node_doc_offsets;
  std::vector<std::uint32_t> node_docs;
  // The positions of the memory documents and of the artifact chunks,
  // ascending: a ranking reads only the documents of its kind.
  std::vector<std::uint32_t> memory_docs;
  std::vector<std::uint32_t> artifact_docs;
  // Each document's `updated_at` and `last_recalled_at` as times, when they
  // parse.
  std::vector<std::optional<std::chrono::system_clock::time_point>> updated_times;
  std::vector<std::optional<std::chrono::system_clock::time_point>> last_recalled_times;
  // The small fields a query reads of thousands of documents, side by side:
  // the documents themselves are large, and reading them scattered cache
  // lines.
  struct DocFacts {
    float weight = 1.0f;
    std::uint32_t use_count = 0;
    std::uint32_t outcome_count = 0;
    std::uint32_t vector_size = 0;
    std::uint8_t scope = 0;
    std::uint8_t is_artifact = 0;
    std::uint8_t tier = 0;
    std::uint8_t salience = 0;
  };
  std::vector<DocFacts> doc_facts;

  std::span<const std::uint32_t> terms_of(std::size_t doc) const {
    return {doc_terms.data() + doc_term_offsets[doc], doc_term_offsets[doc + 1] - doc_term_offsets[doc]};
  }
  std::span<const std::uint32_t> postings_of(std::uint32_t term) const {
    return {postings.data() + posting_offsets[term], posting_offsets[term + 1] - posting_offsets[term]};
  }
};

// Builds the query form of a document list.
RecallQueryForm build_query_form(const std::vector<RecallDoc>& docs);

struct RecallIndex {
  std::vector<RecallDoc> docs;
  // Present only when every document carries a vector of this provider.
  std::optional<EmbeddingProvider> provider;
  std::optional<std::string> provider_fingerprint;
  std::filesystem::path root;
  std::unordered_map<std::string, std::uint64_t> doc_freq;
  std::unordered_map<NodeKey, std::vector<Neighbour>, NodeKeyHash> adjacency;
  std::unordered_set<NodeKey, NodeKeyHash> penalised_keys;
  // kw, sparse, vector, trail, salience, recency.
  std::optional<std::array<float, 6>> ltr_weights;
  float learned_lo = 0.0f;
  float learned_hi = 1.0f;
  float mmr_lambda = 1.0f;
  bool learned_vectors = false;
  // Derived from `docs`; rebuilt by `build_query_form` whenever docs change.
  RecallQueryForm form;
  // The documents' node keys in document order (shared with graph cache keys).
  std::shared_ptr<const std::vector<NodeKey>> doc_keys;
};

// Fills `form` and `doc_keys` from `docs`, for an index assembled by hand.
void finish_recall_index(RecallIndex& index);

// ---------------------------------------------------------------------------
// The live memory graph

// The node number of a key that no document of the index carries.
inline constexpr std::uint32_t kNoRecallNode = 0xFFFFFFFFu;

// The live counters of one stored memory.
struct NodeStats {
  std::uint32_t use_count = 0;
  std::uint32_t outcome_count = 0;
  std::optional<std::string> last_recalled_at;
  // `last_recalled_at` as a time, when it parses.
  std::optional<std::chrono::system_clock::time_point> last_recalled_time;
};

struct ScopedIdHash {
  std::size_t operator()(const std::pair<std::uint8_t, std::string>& key) const noexcept;
};

using RecallAdjacency = std::unordered_map<NodeKey, std::vector<Neighbour>, NodeKeyHash>;
using NodeKeySet = std::unordered_set<NodeKey, NodeKeyHash>;

// The memory graph as one query sees it: built per query (through a small
// cache), because edges decay with time and counters change with every use.
struct RecallGraph {
  std::unordered_map<std::pair<std::uint8_t, std::string>, NodeStats, ScopedIdHash> node_stats;
  RecallAdjacency adjacency;
  NodeKeySet penalised_keys;
  // By position in the document list the graph was built for (cache keys
  // hold the documents' keys, so a graph always meets the same list): the
  // stored counters of a memory document, and whether the document is
  // penalised. The counters are copied side by side: a query reads them for
  // thousands of documents, and pointers into the map scattered those reads.
  struct DocStats {
    bool present = false;               // the memory has stored counters
    bool has_last_recalled_at = false;  // and a stored `last_recalled_at`
    std::uint32_t use_count = 0;
    std::uint32_t outcome_count = 0;
    std::optional<std::chrono::system_clock::time_point> last_recalled_time;
  };
  std::vector<DocStats> doc_stats;
  std::vector<std::uint8_t> doc_penalised;
  // Whether the document's node has neighbours: spreading looks up only
  // those, instead of hashing the key of every seed.
  std::vector<std::uint8_t> doc_linked;
  // The adjacency by node number, the documents' node keys numbered in
  // order of first appearance (as `build_query_form` numbers them): node k's
  // neighbours, in list order, lie at [node_neighbour_offsets[k],
  // node_neighbour_offsets[k + 1]) of `node_neighbours`. A neighbour that is
  // no document's node is numbered `kNoRecallNode`: it still counts in the
  // weights a seed shares out, though nothing ranks it.
  std::vector<std::uint32_t> node_neighbour_offsets;
  std::vector<std::pair<std::uint32_t, float>> node_neighbours;
};

// Length and modification time of a file, "absent", or "unreadable".
struct FileStampProbe {
  enum class State : std::uint8_t { Present, Absent, Unreadable };
  State state = State::Absent;
  SizedFileStamp stamp;
  bool operator==(const FileStampProbe&) const = default;
};
FileStampProbe file_stamp(const std::filesystem::path& path);

// Everything a graph depends on; equal keys give equal graphs.
struct GraphCacheKey {
  FileStampProbe memories;
  std::optional<std::pair<std::filesystem::path, FileStampProbe>> global;
  std::filesystem::path team_dir;
  std::vector<std::pair<std::filesystem::path, SizedFileStamp>> team_files;  // sorted by path
  FileStampProbe edges;
  std::int64_t minute = 0;
  std::filesystem::path root;
  std::shared_ptr<const std::vector<NodeKey>> doc_keys;
  std::uint32_t similar_to_mul_bits = 0;
  std::uint32_t shares_entity_mul_bits = 0;
  bool operator==(const GraphCacheKey& other) const;
};

// The kind of a stored id by its prefix: 0 memory ("mem_"), 1 artifact
// ("art_"), 2 skill, 3 agent, 4 quest; none otherwise.
std::optional<std::uint8_t> id_kind(std::string_view id);
// The graph node of a stored edge end.
NodeKey edge_node_key(std::string_view id);

// None when a file or the team folder cannot be examined.
std::optional<GraphCacheKey> graph_cache_key(const std::shared_ptr<const std::vector<NodeKey>>& doc_keys,
                                             const std::filesystem::path& root);
void add_node_stats(const std::vector<MemoryRecord>& records, std::uint8_t scope,
                    std::unordered_map<std::pair<std::uint8_t, std::string>, NodeStats, ScopedIdHash>& stats);
// Links the documents (project memories and artifacts) both ways along the
// stored edges, and names the memories another project memory supersedes.
std::pair<RecallAdjacency, NodeKeySet> build_edge_adjacency(const std::vector<RecallDoc>& docs,
                                                            const std::filesystem::path& root);
std::shared_ptr<const RecallGraph> build_recall_graph(const std::filesystem::path& root,
                                                      const std::vector<RecallDoc>& docs);
// The graph of an index with a root, shared through a process-wide cache of
// four write-once slots.
std::shared_ptr<const RecallGraph> live_recall_graph(const RecallIndex& index);

// ---------------------------------------------------------------------------
// The build and its vector caches

using EmbeddingCacheMap = std::unordered_map<std::string, std::vector<float>>;

inline constexpr const char* kEmbeddingCacheFileName = "embeddings.json";
inline constexpr const char* kLearnedEmbeddingsFileName = "embeddings-learned.json";

std::filesystem::path embedding_cache_path(const std::filesystem::path& root);
std::filesystem::path learned_embeddings_path(const std::filesystem::path& root);

// FNV-1a 64 of the text as 16 lower-case hexadecimal digits.
std::string embedding_cache_key(std::string_view text);
// {"key":[numbers...],...} with no white space; each number the shortest
// text that reads back as the same f32, null when not finite.
std::string serialize_embedding_cache(const EmbeddingCacheMap& cache);
// None on any syntax error, a member that is not an array of numbers, or a
// null element: one bad element rejects the whole file.
std::optional<EmbeddingCacheMap> parse_embedding_cache(std::string_view text);

// The vector caches of one build.
struct EmbeddingCaches {
  EmbeddingCacheMap deterministic;
  EmbeddingCacheMap learned;
  bool deterministic_changed = false;
  bool learned_changed = false;
};

// The deterministic vector of a text, through the cache.
std::vector<float> embed_with_cache(EmbeddingCaches& caches, std::string_view text);
// The document's cached learned vector when it is usable.
std::optional<std::vector<float>> learned_vector_for(const EmbeddingCaches& caches,
                                                     std::string_view fingerprint, const RecallDoc& doc);
// The text a memory document's terms come from: text, summary, tags, related
// files and pages, and the id.
std::string memory_doc_text(const MemoryRecord& record);

// Builds a workspace's index. Never fails.
RecallIndex build_brain_index(const std::filesystem::path& root, bool learned_mode);

// The memory view's rebuild: deletes "embeddings.json", builds with learned
// mode off and reports "Rebuilt recall index: {} items.".
std::string rebuild_recall_index(const std::filesystem::path& root);

// Environment numbers of recall: `env_f32_or`, except that a value reading
// as NaN or infinity counts as unset.
float recall_env_f32_or(const char* name, float fallback);

// ---------------------------------------------------------------------------
// Fingerprints and opening

// A stamp file's text: one object (keys in any order, unknown keys ignored,
// none repeated) or an array of the five values, followed by white space
// only. Exact unsigned 64-bit integers.
std::optional<RecallCorpusStamp> parse_recall_stamp(std::string_view text);

// The fingerprint of a root's memory store, trusted from "recall-stamp.json"
// while "memories.json" keeps its length and time; 0 when it cannot be had.
std::uint64_t memory_store_fingerprint(const std::filesystem::path& root);
// The same for the artifact library and "artifact-stamp.json".
std::uint64_t artifact_store_fingerprint(const std::filesystem::path& root);
void fingerprint_memory_scope(HashStream& hash, const std::filesystem::path& root, MemoryStoreScope scope,
                              std::chrono::system_clock::time_point now);
void fingerprint_json_value(HashStream& hash, const Json& value);
// Everything an index is built from, condensed. Never fails.
// Liveness and tiers are judged at `now` (they change with the date alone).
std::uint64_t recall_corpus_fingerprint(const std::filesystem::path& root);
std::uint64_t recall_corpus_fingerprint(const std::filesystem::path& root,
                                        std::chrono::system_clock::time_point now);

// Whether an index of this root would use learned vectors now.
bool recall_learned_mode(const std::filesystem::path& root);

// The workspace's recall index, shared and read-only. Never fails.
std::shared_ptr<const RecallIndex> open_brain_index(const std::filesystem::path& root);

// Tests: replace the build `open_brain_index` runs (null: the real one), and
// count the builds it started.
void set_recall_index_builder_for_testing(
    std::function<RecallIndex(const std::filesystem::path&, bool)> builder);
std::uint64_t recall_index_builds_for_testing();

// ---------------------------------------------------------------------------
// Seeding and activation

// One document's score against a query: the six weighted parts and their
// sum times the document's weight.
struct SeedScore {
  float score = 0.0f;
  float kw = 0.0f;
  float sparse = 0.0f;
  float vector = 0.0f;
  float trail = 0.0f;
  float salience = 0.0f;
  float recency = 0.0f;
  bool operator==(const SeedScore&) const = default;
};

struct RecallActivation {
  std::vector<SeedScore> seed_scores;  // one per document, in index order
  TermSet query_terms;
  // The longest query word each term stands for, in the order of `query_terms`.
  std::vector<std::string> query_words;
  // The activation a document node received from seeds, by node number of
  // the index's query form (`node_keys`), with the seed node that gave it
  // the most and how much. One entry a receiving node, ascending by node;
  // nodes that are no document's never rank and are not kept.
  struct Spread {
    std::uint32_t node = 0;
    float activation = 0.0f;
    std::uint32_t via = 0;
    float via_contribution = 0.0f;
  };
  std::vector<Spread> spread;
  std::shared_ptr<const RecallGraph> graph;
  // Whether each document holds a term that partly matches the query (empty
  // when none does), kept so the ranking need not look again; only read
  // when `partial_known`.
  std::vector<std::uint8_t> partial_docs;
  bool partial_known = false;
};

// Ranking weights, in the order kw, sparse, vector, trail, salience, recency.
inline constexpr std::array<float, 6> kDefaultRecallWeights = {0.15f, 1.25f, 1.0f, 0.15f, 0.3f, 0.15f};
inline constexpr float kSeedBase = 0.15f;
inline constexpr float kKeywordEvidence = 0.08f;
inline constexpr float kStrongBase = 0.17f;
inline constexpr float kSupersededPenalty = 0.65f;
inline constexpr float kSpreadThreshold = 0.15f;

// 12 bytes or more, any of "_-./\\", or an id prefix ("mem", "art", "qst").
bool is_identifier_like(std::string_view term);
// The informative query terms with their inverse document frequency, in
// query order. Whether a term informs is judged on the word the query wrote
// (`words`, in term order; the term itself where absent), so "tests" counts
// as five letters though its term "test" has four.
std::vector<std::pair<std::string, float>> informative_query_terms(const TermSet& query,
                                                                   const RecallIndex& index,
                                                                   const std::vector<std::string>& words = {});
// Whether a long query term and a document term contain one another (the
// document holding the term itself counts).
bool has_partial_term_match(const TermSet& query, const TermSet& doc_terms);
bool is_penalised(const RecallDoc& doc, const RecallGraph* graph, const RecallIndex& index);

// Scores every document against the query. None when the query has no
// terms and its vector is all zeros.
std::optional<RecallActivation> activate_recall_candidates(const RecallIndex& index, std::string_view query);

// ---------------------------------------------------------------------------
// Ranking

enum class RecallKind { Memories, Artifacts };

struct RecallCandidate {
  std::size_t position = 0;  // of the document in the index
  float score = 0.0f;
  float weighted_activation = 0.0f;
  float activation = 0.0f;
  float seed_score = 0.0f;
};

// The reasons of one hit, in their fixed order. A hit keeps which reasons
// hold and the numbers they show; the texts are written when read, so the
// many hits of a ranking over every document cost no text allocations.
class RecallReasons {
 public:
  enum class Reason : std::uint8_t { Keyword, Sparse, Semantic, Trail, Pinned, Recent, Linked };
  static constexpr std::size_t kMax = 7;

  class const_iterator {
   public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using reference = std::string;
    using pointer = void;
    using iterator_category = std::input_iterator_tag;
    const_iterator() = default;
    const_iterator(const RecallReasons* owner, std::size_t at) : owner_(owner), at_(at) {}
    std::string operator*() const { return (*owner_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const RecallReasons* owner_ = nullptr;
    std::size_t at_ = 0;
  };

  // Appends a reason; the value is shown by the three match reasons only.
  void add(Reason reason, float value = 0.0f);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Reason reason(std::size_t at) const { return reasons_[at]; }
  std::string operator[](std::size_t at) const;
  std::string front() const { return (*this)[0]; }
  std::string back() const { return (*this)[count_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }
  std::vector<std::string> texts() const;

  bool operator==(const RecallReasons& other) const;
  friend bool operator==(const RecallReasons& a, const std::vector<std::string>& b) { return a.texts() == b; }

 private:
  std::array<Reason, kMax> reasons_{};
  std::array<float, kMax> values_{};
  std::uint8_t count_ = 0;
};

std::ostream& operator<<(std::ostream& out, const RecallReasons& reasons);
void to_json(Json& json, const RecallReasons& reasons);

struct RecallHit {
  std::string id;
  std::uint8_t scope = 0;
  std::uint8_t is_artifact = 0;
  std::string kind;
  std::uint8_t tier = 0;
  std::string title;
  std::optional<std::string> heading;
  SharedText text;
  float score = 0.0f;
  float kw = 0.0f;
  float sparse = 0.0f;
  float vector = 0.0f;
  float trail = 0.0f;
  float salience = 0.0f;
  float recency = 0.0f;
  float activation = 0.0f;
  RecallReasons reasons;
  std::vector<std::string> linked_from;  // empty or one seed id
};

// Every candidate of one kind that a ranking selects from, best first: in
// score order, one a node, without the episodes a query that names no
// history gives way on. Positions and numbers only, so a caller that keeps
// a few of thousands makes hits of those few alone.
std::vector<RecallCandidate> rank_recall_candidates(const RecallIndex& index,
                                                    const RecallActivation& activation,
                                                    std::string_view query, RecallKind kind);
// The hit of one candidate of `rank_recall_candidates`.
RecallHit recall_hit(const RecallIndex& index, const RecallActivation& activation,
                     const RecallCandidate& candidate);

// At most `limit` hits of one kind, best first: the candidates, selected
// with `select_with_diversity`, made hits.
std::vector<RecallHit> rank_recall_results(const RecallIndex& index, const RecallActivation& activation,
                                           std::string_view query, RecallKind kind, std::size_t limit);

// Shortens `candidates` (sorted by score, best first) to at most `limit`,
// trading relevance against similarity to what is already picked when the
// index's `mmr_lambda` is below 1.
void select_with_diversity(const RecallIndex& index, std::vector<RecallCandidate>& candidates,
                           std::size_t limit);

}  // namespace mossvane
