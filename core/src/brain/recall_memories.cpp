/*
 * Turns ranked index hits into full memory records, and looks up single memories by id. For a
 * query, the index supplies only ids, scopes and reasons; the records are then read from the three
 * stores, and a hit whose record is gone or no longer live is dropped. Because of that, ranking
 * runs without the caller's limit, which is applied only while joining. Lookup by id does not
 * touch the index and reads the stores directly.
 */
#include "brain/recall_memories.hpp"

#include <fmt/format.h>

#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// The reference points into this object, so it must not outlive it. Project is returned behind the
// switch, which also covers a value that matches no case.
const std::vector<MemoryRecord>& RecallStores::of(MemoryOrigin origin) const {
  switch (origin) {
    case MemoryOrigin::Global:
      return global;
    case MemoryOrigin::Team:
      return team;
    case MemoryOrigin::Project:
      break;
  }
  return project;
}

// A linear scan; the pointer leads into the store's vector and is valid only while that vector
// lives unchanged.
const MemoryRecord* RecallStores::find(MemoryOrigin origin, std::string_view id) const {
  for (const MemoryRecord& r : of(origin))
    if (r.id == id) return &r;
  return nullptr;
}

RecallStores load_recall_stores(const fs::path& root) {
  RecallStores stores;
  stores.project = load_project_memories_or_empty(root);
  if (auto global = global_brain_root()) stores.global = load_project_memories_or_empty(*global);
  // The team brain is read as a folder of record files, unlike the other two, which share the
  // project store's loader.
  stores.team = load_memory_record_dir_or_empty(root / kTeamBrainDirName);
  return stores;
}

// The scope is a raw byte from the index, so any value other than these three gives no origin and
// the caller skips the hit.
std::optional<MemoryOrigin> origin_of_recall_scope(std::uint8_t scope) {
  switch (scope) {
    case kRecallScopeProject:
      return MemoryOrigin::Project;
    case kRecallScopeGlobal:
      return MemoryOrigin::Global;
    case kRecallScopeTeam:
      return MemoryOrigin::Team;
    default:
      return std::nullopt;
  }
}

std::vector<RecallHit> recall_from_index(const RecallIndex& index, std::string_view query,
                                         std::size_t limit) {
  const std::optional<RecallActivation> activation = activate_recall_candidates(index, query);
  // No activation means that no candidate matched, which is an empty result and not an error.
  if (!activation) return {};
  return rank_recall_results(index, *activation, query, RecallKind::Memories, limit);
}

std::vector<MemoryRecallHit> resolve_recall_hits(const fs::path& root, const std::vector<RecallHit>& hits,
                                                 std::size_t limit) {
  std::vector<MemoryRecallHit> out;
  // Leaves before `load_recall_stores`, which would read all three stores for nothing.
  if (hits.empty() || limit == 0) return out;
  const RecallStores stores = load_recall_stores(root);
  for (const RecallHit& hit : hits) {
    // Counts kept records, not hits looked at: with a limit of 2 and the hits dead, live, live,
    // both live ones are returned.
    if (out.size() >= limit) break;
    if (hit.is_artifact) continue;
    const std::optional<MemoryOrigin> origin = origin_of_recall_scope(hit.scope);
    if (!origin) continue;
    // Looked up by origin and id together, as the same id may exist in more than one brain.
    const MemoryRecord* record = stores.find(*origin, hit.id);
    if (record == nullptr || !memory_is_live(*record, *origin)) continue;
    // The record is copied, because `record` points into `stores`, which ends with this function.
    out.push_back(MemoryRecallHit{*record, hit.reasons.texts(), *origin});
  }
  return out;
}

std::vector<MemoryRecallHit> recall_memories(const fs::path& root, std::string_view query,
                                             std::size_t limit) {
  const std::shared_ptr<const RecallIndex> index = open_brain_index(root);
  if (!index) return {};
  // Asks for as many hits as there are documents. With `limit` here, hits dropped in the join
  // would leave gaps that lower-ranked memories could have filled.
  return resolve_recall_hits(root, recall_from_index(*index, query, index->docs.size()), limit);
}

Result<std::pair<MemoryRecord, MemoryOrigin>> find_visible_memory(const fs::path& root,
                                                                  std::optional<MemoryOrigin> origin,
                                                                  std::string_view id) {
  std::vector<MemoryOrigin> brains;
  if (origin) {
    brains.push_back(*origin);
  } else {
    brains = {MemoryOrigin::Project, MemoryOrigin::Global, MemoryOrigin::Team};
  }
  std::vector<std::pair<MemoryRecord, MemoryOrigin>> found;
  for (MemoryOrigin brain : brains) {
    std::vector<MemoryRecord> records;
    if (brain == MemoryOrigin::Project) {
      records = load_project_memories_or_empty(root);
    } else if (brain == MemoryOrigin::Global) {
      const std::optional<fs::path> global = global_brain_root();
      // Without a global brain there is simply no match from it; the search goes on with the team.
      if (!global) continue;
      records = load_project_memories_or_empty(*global);
    } else {
      records = load_memory_record_dir_or_empty(root / kTeamBrainDirName);
    }
    for (MemoryRecord& record : records) {
      // Only live matches count, so an expired copy in another brain does not make an id
      // ambiguous. Moving the record out is fine because `records` is discarded after this round.
      if (record.id == id && memory_is_live(record, brain)) found.emplace_back(std::move(record), brain);
    }
  }
  if (found.empty())
    return fail_text(fmt::format("Memory {} is not visible (missing, private, expired, or superseded).", id));
  // Several matches are refused rather than settled by the order of the brains.
  if (found.size() > 1)
    return fail_text(fmt::format(
        "Memory id {} exists in more than one brain; pass origin (project, global, or team).", id));
  return std::move(found.front());
}

// A contested memory that has conflicts and is sensitive gets "contested" and "sensitive"; with
// any other uncertainty set it gets "uncertain", "conflict" and "sensitive".
std::vector<std::string> memory_caution_labels(const MemoryRecord& record) {
  std::vector<std::string> labels;
  const bool contested = record.uncertainty == MemoryUncertainty::Contested;
  if (record.uncertainty) labels.push_back(contested ? "contested" : "uncertain");
  if (!record.conflicts_with.empty() && !contested) labels.push_back("conflict");
  if (record.sensitivity == MemorySensitivity::Sensitive) labels.push_back("sensitive");
  return labels;
}

}  // namespace mossvane
