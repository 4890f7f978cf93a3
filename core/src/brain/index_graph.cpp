// The memory graph a recall query spreads over, and its per-query cache.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/hash.hpp"
#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "memory/edges.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// Builds the weighted graph that a recall query spreads across and keeps a few finished graphs for
// the whole process. live_recall_graph makes a key from file stamps, the current minute, the
// document keys and two multipliers, and looks for a graph stored under an equal key. On a miss,
// build_recall_graph gathers usage numbers per memory, turns stored edges into two-way neighbour
// lists and flattens both into arrays ordered by document or node. The key is then taken again,
// and the graph is stored only if both keys agree.
std::size_t ScopedIdHash::operator()(const std::pair<std::uint8_t, std::string>& key) const noexcept {
  const char scope = static_cast<char>(key.first);
  // The hash of the scope byte is passed into the hash of the id, so one id used in two scopes
  // does not simply repeat the same hash.
  return static_cast<std::size_t>(fnv1a64(key.second, fnv1a64(std::string_view(&scope, 1))));
}

FileStampProbe file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing at the path is a normal state that a cache key can record. Any other error, such as
    // a denied permission, tells nothing about the file, so graph_cache_key gives up on it.
    return {errno == ENOENT || errno == ENOTDIR ? FileStampProbe::State::Absent
                                                : FileStampProbe::State::Unreadable,
            {}};
  }
  // The seconds are kept unsigned, so a time before 1970 would wrap round to a huge number.
  if (st.st_mtim.tv_sec < 0) return {FileStampProbe::State::Unreadable, {}};
  return {FileStampProbe::State::Present,
          SizedFileStamp{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}};
}

bool GraphCacheKey::operator==(const GraphCacheKey& other) const {
  if (memories != other.memories || global != other.global || team_dir != other.team_dir ||
      team_files != other.team_files || edges != other.edges || minute != other.minute ||
      root != other.root || similar_to_mul_bits != other.similar_to_mul_bits ||
      shares_entity_mul_bits != other.shares_entity_mul_bits)
    return false;
  // Keys made from the same index share one vector, so comparing pointers usually settles it. This
  // also covers two null pointers.
  if (doc_keys == other.doc_keys) return true;
  if (!doc_keys || !other.doc_keys) return false;
  // Compared by content, so a rebuilt index with the same documents in the same order still finds
  // its graph.
  return *doc_keys == *other.doc_keys;
}

std::optional<std::uint8_t> id_kind(std::string_view id) {
  const std::size_t underscore = id.find('_');
  // The first underscore must follow exactly three characters: "mem_1" passes, while "memo_1"
  // (position 4) and an id without any underscore do not.
  if (underscore != 3) return std::nullopt;
  static constexpr std::string_view kPrefixes[] = {"mem", "art", "skl", "agt", "qst"};
  for (std::uint8_t k = 0; k < 5; ++k) {
    // The position in kPrefixes is the kind, so "mem_1" gives 0 and "skl_1" gives 2. Reordering
    // the list would break edge_node_key, which takes 0 to mean a memory.
    if (id.substr(0, 3) == kPrefixes[k]) return k;
  }
  return std::nullopt;
}

NodeKey edge_node_key(std::string_view id) {
  const std::optional<std::uint8_t> kind = id_kind(id);
  // Edges carry bare ids without a scope, so a memory id is taken to be a project memory.
  if (kind && *kind == 0) return NodeKey{kRecallScopeProject, 0, std::string(id)};
  // An id with an unknown prefix also gets kind 0, but the artifact scope keeps it apart from a
  // memory.
  return NodeKey{kRecallScopeArtifact, kind.value_or(0), std::string(id)};
}

namespace {

// Comparing bits keeps key equality exact: a NaN equals itself, which a float comparison would
// deny, so such a key can still be found again.
std::uint32_t float_bits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float relation_factor(EdgeRelation relation, float shares_entity_mul) {
  switch (relation) {
    case EdgeRelation::Uses:
      return 0.6f;
    case EdgeRelation::DerivedFrom:
      return 0.9f;
    case EdgeRelation::RelatedTo:
      return 0.7f;
    case EdgeRelation::DependsOn:
      return 0.6f;
    case EdgeRelation::PartOf:
      return 0.7f;
    case EdgeRelation::Owns:
      return 0.4f;
    case EdgeRelation::SharesEntity:
      return shares_entity_mul;
    case EdgeRelation::SimilarTo:
      return 0.55f;  // times the multiplier, applied after
    case EdgeRelation::Supersedes:
      return 0.9f;
  }
  // Reached only for a value outside the cases above. The zero weight makes build_edge_adjacency
  // drop the edge.
  return 0.0f;
}

}  // namespace

std::optional<GraphCacheKey> graph_cache_key(const std::shared_ptr<const std::vector<NodeKey>>& doc_keys,
                                             const fs::path& root) {
  using State = FileStampProbe::State;
  // An empty result means the inputs cannot be described reliably, and live_recall_graph then
  // builds a graph without caching it.
  GraphCacheKey key;
  key.memories = file_stamp(brain_memories_path(root));
  if (key.memories.state == State::Unreadable) return std::nullopt;
  if (const std::optional<fs::path> global = global_brain_root()) {
    FileStampProbe probe = file_stamp(brain_memories_path(*global));
    if (probe.state == State::Unreadable) return std::nullopt;
    // The path is stored with the stamp, so pointing the global root elsewhere changes the key
    // even if both files have equal stamps.
    key.global.emplace(*global, probe);
  }
  key.team_dir = root / kTeamBrainDirName;
  std::error_code ec;
  if (fs::is_directory(key.team_dir, ec)) {
    fs::directory_iterator it(key.team_dir, ec);
    if (ec) return std::nullopt;
    // On an error, increment sets ec and turns the iterator into the end iterator. The loop then
    // stops as if finished, and the check after it rejects the partial list.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() != ".json") continue;
      FileStampProbe probe = file_stamp(it->path());
      // A file that vanished since it was listed also gives no key, because the directory is
      // changing at this moment.
      if (probe.state != State::Present) return std::nullopt;
      key.team_files.emplace_back(it->path(), probe.stamp);
    }
    if (ec) return std::nullopt;
    // Directory order is unspecified, and team_files is compared element by element, so the same
    // files must come out in the same order.
    std::sort(key.team_files.begin(), key.team_files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  } else if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  key.edges = file_stamp(memory_edges_path(root));
  if (key.edges.state == State::Unreadable) return std::nullopt;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return std::nullopt;
  // Edge weights decay with time, so a graph is reused only within one clock minute: 09:14:59 and
  // 09:15:00 give different keys.
  key.minute = std::chrono::duration_cast<std::chrono::minutes>(since_epoch).count();
  key.root = root;
  key.doc_keys = doc_keys;
  // build_edge_adjacency reads the same two variables with the same defaults. A multiplier used
  // there but left out of the key would let an old graph be returned after a change.
  key.similar_to_mul_bits = float_bits(recall_env_f32_or("MOSSVANE_SIMILARTO_MUL", 1.0f));
  key.shares_entity_mul_bits = float_bits(recall_env_f32_or("MOSSVANE_SHARESENTITY_MUL", 1.0f));
  return key;
}

void add_node_stats(
    const std::vector<MemoryRecord>& records, std::uint8_t scope,
    std::unordered_map<std::pair<std::uint8_t, std::string>, NodeStats, ScopedIdHash>& stats) {
  for (const MemoryRecord& record : records) {
    NodeStats entry;
    entry.use_count = record.recall_count;
    entry.outcome_count = record.outcome_count;
    // An empty text is the store's "never recalled".
    if (!record.last_recalled_at.empty()) {
      entry.last_recalled_at = record.last_recalled_at;
      entry.last_recalled_time = parse_rfc3339(record.last_recalled_at);
    }
    // A later record with the same id in the same scope replaces the earlier one.
    stats.insert_or_assign({scope, record.id}, std::move(entry));
  }
}

std::pair<RecallAdjacency, NodeKeySet> build_edge_adjacency(const std::vector<RecallDoc>& docs,
                                                            const fs::path& root) {
  // Both sets hold views into the ids of docs, which must not change while they are in use.
  std::unordered_set<std::string_view> linkable;  // artifact chunks and project memories
  std::unordered_set<std::string_view> project;
  for (const RecallDoc& doc : docs) {
    if (doc.is_artifact || doc.scope == kRecallScopeProject) linkable.insert(doc.id);
    if (!doc.is_artifact && doc.scope == kRecallScopeProject) project.insert(doc.id);
  }
  RecallAdjacency adjacency;
  NodeKeySet penalised;
  // With nothing to link, the edge file need not be read at all.
  if (linkable.empty()) return {};
  const std::vector<Edge> edges = load_memory_edges(root);
  for (const Edge& edge : edges) {
    // The target of a Supersedes edge is the outdated memory: if mem_2 supersedes mem_1, mem_1 is
    // penalised. The weight plays no part here, so even a fully decayed edge penalises.
    if (edge.relation == EdgeRelation::Supersedes && project.count(edge.from) && project.count(edge.to))
      penalised.insert(NodeKey{kRecallScopeProject, 0, edge.to});
  }
  // One time is taken for all edges, so their decay is measured from the same moment.
  const std::string now = now_rfc3339();
  const float similar_to_mul = recall_env_f32_or("MOSSVANE_SIMILARTO_MUL", 1.0f);
  const float shares_entity_mul = recall_env_f32_or("MOSSVANE_SHARESENTITY_MUL", 1.0f);
  for (const Edge& edge : edges) {
    if (!linkable.count(edge.from) || !linkable.count(edge.to)) continue;
    // For example, a SimilarTo edge with a decayed weight of 0.8 gives 0.8 * 0.55 = 0.44, and a
    // multiplier of 0.5 then makes it 0.22.
    float w = decayed_edge_weight(edge, now) * relation_factor(edge.relation, shares_entity_mul);
    if (edge.relation == EdgeRelation::SimilarTo) w *= similar_to_mul;
    // Written as a negation so that NaN is dropped along with zero and negative weights.
    if (!(w > 0.0f)) continue;
    const NodeKey from = edge_node_key(edge.from);
    const NodeKey to = edge_node_key(edge.to);
    // Each edge is entered at both ends, so activation can flow against its direction too. Two
    // edges between the same pair stay two separate neighbours.
    adjacency[from].push_back(Neighbour{to, w});
    adjacency[to].push_back(Neighbour{from, w});
  }
  return {std::move(adjacency), std::move(penalised)};
}

std::shared_ptr<const RecallGraph> build_recall_graph(const fs::path& root,
                                                      const std::vector<RecallDoc>& docs) {
  auto graph = std::make_shared<RecallGraph>();
  add_node_stats(load_project_memories_or_empty(root), kRecallScopeProject, graph->node_stats);
  if (const std::optional<fs::path> global = global_brain_root())
    add_node_stats(load_project_memories_or_empty(*global), kRecallScopeGlobal, graph->node_stats);
  add_node_stats(load_memory_record_dir_or_empty(root / kTeamBrainDirName), kRecallScopeTeam,
                 graph->node_stats);
  std::tie(graph->adjacency, graph->penalised_keys) = build_edge_adjacency(docs, root);
  graph->doc_stats.reserve(docs.size());
  graph->doc_penalised.reserve(docs.size());
  graph->doc_linked.reserve(docs.size());
  for (const RecallDoc& doc : docs) {
    RecallGraph::DocStats entry;
    // Artifacts have no recall statistics, and a memory without a record is treated alike: both
    // keep the default entry. Something is pushed for each document, so position i always belongs
    // to docs[i].
    if (doc.scope != kRecallScopeArtifact) {
      auto it = graph->node_stats.find({doc.scope, doc.id});
      if (it != graph->node_stats.end()) {
        const NodeStats& stats = it->second;
        entry = {true, stats.last_recalled_at.has_value(), stats.use_count, stats.outcome_count,
                 stats.last_recalled_time};
      }
    }
    graph->doc_stats.push_back(entry);
    const NodeKey key = doc.key();
    graph->doc_penalised.push_back(!graph->penalised_keys.empty() && graph->penalised_keys.count(key) ? 1
                                                                                                      : 0);
    auto neighbours = graph->adjacency.find(key);
    graph->doc_linked.push_back(neighbours != graph->adjacency.end() && !neighbours->second.empty() ? 1 : 0);
  }
  // The same numbering of nodes as the documents' query form.
  std::unordered_map<NodeKey, std::uint32_t, NodeKeyHash> node_of;
  std::vector<const NodeKey*> nodes;
  for (const RecallDoc& doc : docs) {
    // Documents with equal keys share one node, numbered by first appearance: keys A, B, A give A
    // = 0 and B = 1.
    auto [slot, fresh] = node_of.try_emplace(doc.key(), static_cast<std::uint32_t>(nodes.size()));
    // Pointers to keys in an unordered_map stay valid when it grows, so nodes can refer to them.
    if (fresh) nodes.push_back(&slot->first);
  }
  graph->node_neighbour_offsets.reserve(nodes.size() + 1);
  // The neighbours of node n lie from offset n up to, but not including, offset n + 1. Nodes with
  // 2, 0 and 1 neighbours give the offsets 0, 2, 2, 3.
  graph->node_neighbour_offsets.push_back(0);
  for (const NodeKey* key : nodes) {
    if (auto list = graph->adjacency.find(*key); list != graph->adjacency.end()) {
      for (const Neighbour& nb : list->second) {
        auto node = node_of.find(nb.key);
        // A neighbour without a document keeps its place and weight under kNoRecallNode, so
        // readers must check for that value before using it as an index.
        graph->node_neighbours.emplace_back(node == node_of.end() ? kNoRecallNode : node->second, nb.weight);
      }
    }
    graph->node_neighbour_offsets.push_back(static_cast<std::uint32_t>(graph->node_neighbours.size()));
  }
  return graph;
}

namespace {

// A write-once cell: empty until the first graph is stored, then that graph
// for good.
struct GraphSlot {
  std::mutex mutex;
  std::shared_ptr<const RecallGraph> graph;

  std::shared_ptr<const RecallGraph> get() {
    std::lock_guard lock(mutex);
    return graph;
  }
  std::shared_ptr<const RecallGraph> store_once(std::shared_ptr<const RecallGraph> built) {
    std::lock_guard lock(mutex);
    // When two threads built the same graph, the later one drops its own and both return the
    // first.
    if (!graph) graph = std::move(built);
    return graph;
  }
};

struct GraphCacheEntry {
  GraphCacheKey key;
  // Shared, so a thread can still fill and read its slot after the entry has left the cache.
  std::shared_ptr<GraphSlot> slot;
};

constexpr std::size_t kGraphCacheEntries = 4;
// If the inputs move during four builds in a row, a fifth is returned uncached, so the loop always
// ends.
constexpr int kGraphBuildAttempts = 4;

struct GraphCache {
  std::mutex mutex;
  std::vector<GraphCacheEntry> entries;  // least recently used first
};

GraphCache& graph_cache() {
  static GraphCache* cache = new GraphCache();  // lives for the whole process
  return *cache;
}

}  // namespace

std::shared_ptr<const RecallGraph> live_recall_graph(const RecallIndex& index) {
  GraphCache& cache = graph_cache();
  std::shared_ptr<const std::vector<NodeKey>> doc_keys = index.doc_keys;
  // Made once before the loop, so the keys compared before and after a build share the pointer.
  if (!doc_keys) {
    auto keys = std::make_shared<std::vector<NodeKey>>();
    for (const RecallDoc& doc : index.docs) keys->push_back(doc.key());
    doc_keys = std::move(keys);
  }
  for (int attempt = 0;; ++attempt) {
    if (attempt >= kGraphBuildAttempts) return build_recall_graph(index.root, index.docs);
    const std::optional<GraphCacheKey> key = graph_cache_key(doc_keys, index.root);
    if (!key) return build_recall_graph(index.root, index.docs);

    std::shared_ptr<GraphSlot> slot;
    {
      std::lock_guard lock(cache.mutex);
      auto hit = std::find_if(cache.entries.begin(), cache.entries.end(),
                              [&](const GraphCacheEntry& e) { return e.key == *key; });
      if (hit != cache.entries.end()) {
        GraphCacheEntry entry = std::move(*hit);
        cache.entries.erase(hit);
        slot = entry.slot;
        cache.entries.push_back(std::move(entry));
      } else {
        if (cache.entries.size() >= kGraphCacheEntries) {
          auto victim = std::find_if(
              cache.entries.begin(), cache.entries.end(),
              [](const GraphCacheEntry& e) { return e.slot.use_count() == 1 || e.slot->get() != nullptr; });
          if (victim == cache.entries.end()) return build_recall_graph(index.root, index.docs);
          cache.entries.erase(victim);
        }
        slot = std::make_shared<GraphSlot>();
        cache.entries.push_back({*key, slot});
      }
    }
    if (auto ready = slot->get()) return ready;

    // Nobody waits for another thread's build: a second thread that finds the slot empty builds
    // too, and store_once settles which graph is kept.
    std::shared_ptr<const RecallGraph> built = build_recall_graph(index.root, index.docs);
    const std::optional<GraphCacheKey> after = graph_cache_key(doc_keys, index.root);
    if (after && *after == *key) return slot->store_once(std::move(built));

    // The inputs moved while building (a file changed, the minute turned):
    // forget the empty slot so nobody waits on a stale key, and try again.
    std::lock_guard lock(cache.mutex);
    // A slot that another thread has filled under this key is left in place.
    std::erase_if(cache.entries, [&](const GraphCacheEntry& e) { return e.key == *key && !e.slot->get(); });
  }
}

}  // namespace mossvane
