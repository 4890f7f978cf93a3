// Lifecycle rules of memory records: which tier a memory is in (working,
// durable, episode, dormant, archived, superseded) and whether it is live,
// that is in force now for a given store. Derived on every call, never
// stored. Pure apart from reading the clock; the overloads that take `now`
// exist so callers (and tests) can pin the instant. Any thread; nothing fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "memory/record.hpp"

namespace mossvane {

enum class MemoryLifecycleTier : std::uint8_t { Working, Durable, Episode, Dormant, Archived, Superseded };

// "Working", "Durable", ... (shown and hashed under these names).
std::string_view to_string(MemoryLifecycleTier tier);

// A never-used lesson, fact, warning or skill unchanged for this long turns dormant.
inline constexpr std::int64_t kMemoryStaleSeconds = 10'368'000;  // 120 days
inline constexpr std::string_view kEpisodePrefix = "Episode:";

using MemoryClock = std::chrono::system_clock;

MemoryLifecycleTier memory_lifecycle_tier(const MemoryRecord& record);
MemoryLifecycleTier memory_lifecycle_tier(const MemoryRecord& record, MemoryClock::time_point now);

// One of the tags that mark an episode: retrospective, timeline, episode,
// history (compared exactly).
bool is_episode_tag(std::string_view tag);

// An episode by its tags (retrospective, timeline, episode, history) or by a
// summary or text that begins with "Episode:".
bool is_episode_memory(const MemoryRecord& record);

// Never recalled or credited and not changed for 120 days.
bool memory_is_stale_unused(const MemoryRecord& record);
bool memory_is_stale_unused(const MemoryRecord& record, MemoryClock::time_point now);

// In force now for the given store.
bool memory_is_live(const MemoryRecord& record, MemoryStoreScope scope);
bool memory_is_live(const MemoryRecord& record, MemoryStoreScope scope, MemoryClock::time_point now);

}  // namespace mossvane
