// Build cache pruning: agent swarms build in several worktrees that share
// cargo target folders under the workspace's `.mossvane/`, and those grow
// without bound. Each target (a folder with "CACHEDIR.TAG") is trimmed in
// three passes: incremental state dropped, artifacts older than 30 days
// swept, then the oldest artifacts evicted while it is over 5 GiB. A marker
// ".mossvane-last-prune" records when; `prune_target_due` reads it.
//
// Only targets whose real path lies inside the workspace's `.mossvane/`
// are touched (a link listed there could point anywhere); the walks never
// follow a link and delete only regular files.
//
// Threads: all on a worker (they walk, stat and delete). File system errors
// are swallowed: a file that cannot be read or deleted is passed over.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/waker.hpp"
#include "hub/hub_state.hpp"

namespace mossvane {

inline constexpr const char* kPruneMarkerName = ".mossvane-last-prune";
inline constexpr std::int64_t kArtifactMaxAgeSeconds = 2'592'000;  // 30 days
inline constexpr std::uint64_t kBuildCacheCap = 5'368'709'120;     // 5 GiB
inline constexpr std::int64_t kPruneIntervalSeconds = 604'800;     // 7 days

// Prunes one target with `now` as the wall clock (none: nothing is old
// enough for the age pass). Writes the marker; a folder without
// "CACHEDIR.TAG" is left untouched and gives an empty outcome.
PruneOutcome prune_target(const std::filesystem::path& target, std::optional<timespec> now);

// The targets of `workspace_root` that may be pruned: those of
// `list_swarm_targets` whose real path lies inside the real `.mossvane/`
// (itself no link), as real paths, in list order.
std::vector<std::filesystem::path> prunable_targets(const std::filesystem::path& workspace_root);

// Prunes every prunable target; the outcomes of those that gave something
// back.
std::vector<PruneOutcome> prune_build_cache(const std::filesystem::path& workspace_root);

// The upkeep's prune job: when a prunable target is due, prunes them all.
// Answers in `slot` either way (the outcomes, or none when nothing was
// due), then asks for a repaint.
void run_build_cache_prune(const std::filesystem::path& workspace_root,
                           const std::shared_ptr<ResultSlot<std::optional<std::vector<PruneOutcome>>>>& slot,
                           const std::shared_ptr<Waker>& waker);

// Whether the target's marker is missing, unreadable, dated after `now` or
// older than 7 days.
bool prune_target_due(const std::filesystem::path& target, timespec now);

// The wall clock now.
timespec wall_clock_now();

}  // namespace mossvane
