/*
 * Turns lists of used ids into changes of the brain's files and of the live activity. The
 * stamping, edge and artifact functions share one pattern: take the root's write lock, load,
 * change the loaded records, and save only if something changed, so a call that matches nothing
 * leaves the file untouched. The lock comes before the load, since another writer's save in
 * between would otherwise be overwritten. The activity functions hand their data on and take no
 * brain lock here.
 */
#include "brain/memory_accounting.hpp"

#include <algorithm>
#include <set>

#include "base/saturating.hpp"
#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "brain/missions.hpp"
#include "memory/artifacts.hpp"
#include "memory/brain_activity.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

std::optional<std::string> session_claimed_mission_id(const fs::path& root, const std::string& session_id) {
  if (std::optional<Quest> claimed = find_session_claimed_mission(root, session_id)) return claimed->id;
  return std::nullopt;
}

// Repeated ids stay in the result; `stamp_memories_used` collapses them.
std::vector<std::string> ids_for_store(const std::vector<MemoryUsePair>& pairs, MemoryStoreScope origin) {
  std::vector<std::string> ids;
  for (const auto& [scope, id] : pairs) {
    if (scope == origin) ids.push_back(id);
  }
  return ids;
}

// The two stamps run one after the other, each under its own root's lock, so neither lock is held
// while the other is taken. Of (Project, a), (Global, g) and (Team, t), a is stamped here, g in
// the global brain, and t passes neither filter.
void mark_memories_used(const fs::path& root, const std::vector<MemoryUsePair>& pairs) {
  stamp_memories_used(root, ids_for_store(pairs, MemoryStoreScope::Project));
  if (const std::optional<fs::path> global = global_brain_root())
    stamp_memories_used(*global, ids_for_store(pairs, MemoryStoreScope::Global));
}

void stamp_memories_used(const fs::path& root, const std::vector<std::string>& ids) {
  auto guard = brain_write_lock(root);
  if (!guard.ok() || ids.empty()) return;
  auto memories = load_project_memories(root);
  if (!memories) return;
  const std::set<std::string> wanted(ids.begin(), ids.end());
  // Read once, so memories used together carry the same time.
  const std::string now = now_rfc3339();
  bool changed = false;
  for (MemoryRecord& m : *memories) {
    if (m.status != MemoryStatus::Active || wanted.count(m.id) == 0) continue;
    // The count stops at 4294967295 instead of wrapping to 0. `updated_at` is left alone: a recall
    // is not an edit.
    m.recall_count = saturating_add(m.recall_count, std::uint32_t{1});
    m.last_recalled_at = now;
    changed = true;
  }
  if (changed) (void)save_project_memories(root, *memories);
}

void reinforce_memory_edges(const fs::path& root, const std::vector<std::string>& ids,
                            const std::vector<MemoryLinkEntry>& links) {
  // Looks for a link worth booking before the lock is taken; empty and self links do not count. An
  // entry with an empty id can still pass here, and the loop below then skips it without setting
  // `changed`.
  const bool has_link = std::any_of(links.begin(), links.end(), [](const MemoryLinkEntry& entry) {
    return std::any_of(entry.linked_ids.begin(), entry.linked_ids.end(),
                       [&](const std::string& linked) { return !linked.empty() && linked != entry.id; });
  });
  if (ids.size() < 2 && !has_link) return;
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  const std::string now = now_rfc3339();
  std::vector<Edge> edges = load_memory_edges(root);
  bool changed = false;
  // Each pair of positions comes up once: a, b, c gives a-b, a-c and b-c, and ten ids give 45
  // pairs.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      upsert_reinforced_edge(edges, ids[i], ids[j], EdgeRelation::RelatedTo, kCoUseEdgeStep, now);
      changed = true;
    }
  }
  for (const MemoryLinkEntry& entry : links) {
    if (entry.id.empty()) continue;
    for (const std::string& linked : entry.linked_ids) {
      if (linked.empty() || linked == entry.id) continue;
      upsert_reinforced_edge(edges, linked, entry.id, EdgeRelation::RelatedTo, kLinkEdgeStep, now);
      changed = true;
    }
  }
  if (changed) (void)save_memory_edges(root, edges);
}

void bump_artifact_usage(const fs::path& root, const std::vector<std::string>& artifact_ids) {
  auto guard = brain_write_lock(root);
  if (!guard.ok() || artifact_ids.empty()) return;
  std::vector<Artifact> artifacts = load_artifacts(root);
  // A set, so an artifact listed twice in one call counts as one use.
  const std::set<std::string> wanted(artifact_ids.begin(), artifact_ids.end());
  bool changed = false;
  for (Artifact& artifact : artifacts) {
    if (wanted.count(artifact.id) == 0) continue;
    artifact.usage_count = saturating_add(artifact.usage_count, std::uint32_t{1});
    changed = true;
  }
  if (changed) (void)save_artifacts(root, artifacts);
}

void append_live_recall_activity(const fs::path& root, LiveRecallSource source,
                                 const std::vector<LiveRecallHit>& hits, const std::string& session_id,
                                 const std::optional<std::string>& mission_id) {
  std::vector<ActivityInput> inputs;
  inputs.reserve(hits.size());
  // Only the id and the origin go on; the hit's reasons are not recorded.
  for (const LiveRecallHit& hit : hits)
    inputs.push_back(ActivityInput{hit.memory_id, {}, static_cast<std::uint8_t>(hit.origin)});
  build_recall_activity(root, static_cast<std::uint8_t>(source), inputs, session_id, mission_id);
}

void record_tool_recall_activity(const fs::path& root, const std::string& session_id,
                                 const std::vector<LiveRecallHit>& hits) {
  // Tested first, so that a recall without hits skips the claim lookup too.
  if (hits.empty()) return;
  append_live_recall_activity(root, LiveRecallSource::ToolCall, hits, session_id,
                              session_claimed_mission_id(root, session_id));
}

void append_live_memory_activity(const fs::path& root, MemoryStoreScope origin, const std::string& memory_id,
                                 const std::string& source_label,
                                 const std::optional<std::string>& session_id) {
  record_memory_activity(root, static_cast<std::uint8_t>(origin), memory_id, source_label, session_id);
}

}  // namespace mossvane
