/*
 * Derives a memory's tier and whether it is live from its record and one instant. For the tier the
 * status decides first, then the episode marks, then the kind, and age comes last. Liveness is a
 * separate chain of exclusions that does not look at the tier. The overloads without a time read
 * the clock once and pass it on.
 */
#include "memory/lifecycle.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/time.hpp"

namespace mossvane {

namespace {

// Indexed by the enum value, so the order must follow MemoryLifecycleTier.
constexpr std::array<std::string_view, 6> kTierNames = {"Working", "Durable",  "Episode",
                                                        "Dormant", "Archived", "Superseded"};
constexpr std::array<std::string_view, 4> kEpisodeTags = {"retrospective", "timeline", "episode", "history"};

bool starts_with(std::string_view text, std::string_view prefix) {
  // `substr` stops at the end of the text, so a text shorter than the prefix just compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view to_string(MemoryLifecycleTier tier) { return kTierNames[static_cast<std::size_t>(tier)]; }

bool is_episode_tag(std::string_view tag) {
  return std::find(kEpisodeTags.begin(), kEpisodeTags.end(), tag) != kEpisodeTags.end();
}

bool is_episode_memory(const MemoryRecord& record) {
  for (const auto& tag : record.tags) {
    if (is_episode_tag(tag)) return true;
  }
  return starts_with(record.summary, kEpisodePrefix) || starts_with(record.text, kEpisodePrefix);
}

bool memory_is_stale_unused(const MemoryRecord& record, MemoryClock::time_point now) {
  // A single recall or outcome, however old, keeps a memory from going stale.
  if (record.recall_count != 0 || record.outcome_count != 0) return false;
  if (record.updated_at.empty()) return false;
  const auto updated = parse_rfc3339(record.updated_at);
  // An unknown age does not count as stale.
  if (!updated) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *updated).count();
  // The limit is inclusive: 120 * 86,400 = 10,368,000 seconds is stale, one second less is not.
  return elapsed >= kMemoryStaleSeconds;
}

bool memory_is_stale_unused(const MemoryRecord& record) {
  return memory_is_stale_unused(record, MemoryClock::now());
}

MemoryLifecycleTier memory_lifecycle_tier(const MemoryRecord& record, MemoryClock::time_point now) {
  switch (record.status) {
    case MemoryStatus::Archived:
      return MemoryLifecycleTier::Archived;
    case MemoryStatus::Superseded:
      return MemoryLifecycleTier::Superseded;
    case MemoryStatus::Decided:
      return MemoryLifecycleTier::Dormant;
    case MemoryStatus::Active:
      break;
  }
  // Tested before the working kinds, so an active handoff tagged "timeline" is an Episode, not
  // Working.
  if (record.kind == MemoryKind::Event || is_episode_memory(record)) return MemoryLifecycleTier::Episode;
  switch (record.kind) {
    case MemoryKind::Handoff:
    case MemoryKind::OpenQuestion:
    case MemoryKind::Deferred:
      return MemoryLifecycleTier::Working;
    // Age matters just for the remaining kinds; the working kinds above do not turn dormant with
    // time.
    default:
      return memory_is_stale_unused(record, now) ? MemoryLifecycleTier::Dormant
                                                 : MemoryLifecycleTier::Durable;
  }
}

MemoryLifecycleTier memory_lifecycle_tier(const MemoryRecord& record) {
  return memory_lifecycle_tier(record, MemoryClock::now());
}

bool memory_is_live(const MemoryRecord& record, MemoryStoreScope scope, MemoryClock::time_point now) {
  if (record.status != MemoryStatus::Active) return false;
  if (record.invalidated_at.has_value()) return false;
  if (record.is_private.value_or(false)) return false;
  if (!record.valid_from.empty()) {
    const auto from = parse_rfc3339(record.valid_from);
    // A start that does not parse excludes the memory, while an end that does not parse is ignored
    // below. The start is inclusive and the end exclusive: at the very instant of `retain_until`
    // the memory is no longer live.
    if (!from || *from > now) return false;
  }
  if (record.retain_until) {
    const auto until = parse_rfc3339(*record.retain_until);
    if (until && *until <= now) return false;
  }
  // No scope fits every store; a scope that is not a string fits none.
  if (!record.scope) return true;
  if (!record.scope->is_string()) return false;
  return ascii_iequal(record.scope->get_ref<const std::string&>(), to_string(scope));
}

bool memory_is_live(const MemoryRecord& record, MemoryStoreScope scope) {
  return memory_is_live(record, scope, MemoryClock::now());
}

}  // namespace mossvane
