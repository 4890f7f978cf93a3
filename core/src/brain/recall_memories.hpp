// Memories by query or by id across the three brains a workspace sees: its
// own (project), the operator's personal cross-project brain (global) and
// the team folder ".mossvane-team" (team). Ranked recall comes from the
// recall index; the hits are joined with the stores' records here, so the
// memory tools and the prompt brief resolve them the same way. Also the
// caution labels a memory is shown with.
//
// Threads: any worker thread (the stores and the index are read from disk;
// opening the index may wait for a build). Never while holding a brain write
// lock.
// Failures: recall never fails (unreadable stores count as empty);
// `find_visible_memory` fails only with its two texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "memory/record.hpp"

namespace mossvane {

// The recall index's own types (brain/index.hpp), kept out of this header
// so that it can sit beside the live activity's types.
struct RecallIndex;
struct RecallHit;

// The brain a memory comes from: project (0), global (1), team (2).
using MemoryOrigin = MemoryStoreScope;

// One recalled memory: its record, the ranking's reasons and its brain.
struct MemoryRecallHit {
  MemoryRecord record;
  std::vector<std::string> reasons;
  MemoryOrigin origin = MemoryOrigin::Project;
};

// The project, global and team records, each store in file order.
struct RecallStores {
  std::vector<MemoryRecord> project;
  std::vector<MemoryRecord> global;
  std::vector<MemoryRecord> team;
  const std::vector<MemoryRecord>& of(MemoryOrigin origin) const;
  // The first record of that origin with the id; null when there is none.
  const MemoryRecord* find(MemoryOrigin origin, std::string_view id) const;
};
// Unreadable stores and an absent global brain read as empty.
RecallStores load_recall_stores(const std::filesystem::path& root);

// The origin of an index document scope; none for an artifact.
std::optional<MemoryOrigin> origin_of_recall_scope(std::uint8_t scope);

// The ranked memory hits of a query (empty when no candidate is activated).
std::vector<RecallHit> recall_from_index(const RecallIndex& index, std::string_view query, std::size_t limit);

// Pairs each memory hit with its live record and keeps at most `limit`.
std::vector<MemoryRecallHit> resolve_recall_hits(const std::filesystem::path& root,
                                                 const std::vector<RecallHit>& hits, std::size_t limit);

// Up to `limit` hits from the three brains, best first.
std::vector<MemoryRecallHit> recall_memories(const std::filesystem::path& root, std::string_view query,
                                             std::size_t limit);

// The one live memory with exactly this id in the named brain, or in any
// brain when none is named.
Result<std::pair<MemoryRecord, MemoryOrigin>> find_visible_memory(const std::filesystem::path& root,
                                                                  std::optional<MemoryOrigin> origin,
                                                                  std::string_view id);

// "uncertain" or "contested", then "conflict" (not with contested), then
// "sensitive", as they apply.
std::vector<std::string> memory_caution_labels(const MemoryRecord& record);

}  // namespace mossvane
