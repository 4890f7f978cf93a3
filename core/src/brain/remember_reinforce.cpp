// Remembering with near-duplicate detection: the ordinary project memory of
// the agent's memory tool and the post-run extraction.
#include <algorithm>
#include <limits>
#include <utility>

#include "base/saturating.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/embed.hpp"
#include "memory/ops.hpp"
#include "memory/portable.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

// Strengthens the closest existing memory when one is similar enough, otherwise stores the text as
// a new one. The lock covers the search and the save, so a twin cannot be added between them by
// another holder.
Result<RememberOutcome> remember_or_reinforce(const std::filesystem::path& root, MemoryKind kind,
                                              std::string_view text, const std::vector<std::string>& tags) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string portable = make_memory_text_portable(trim_unicode(text), root);
  if (trim_unicode(portable).empty()) return fail_text(kEmptyMemoryTextMessage);
  const std::vector<float> vector = embed_text_deterministic(portable);
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();

  // An all-zero vector gives 0 against any memory, so there is nothing to compare and the text is
  // stored as new.
  const bool searchable = std::any_of(vector.begin(), vector.end(), [](float x) { return x != 0.0f; });
  std::optional<std::size_t> winner;
  float best = -std::numeric_limits<float>::infinity();
  // Every eligible memory is embedded again on each call, so the cost grows with the store. Above
  // kReinforceSearchMax the search is skipped, and duplicates are then not noticed here.
  if (memories->size() <= kReinforceSearchMax && searchable) {
    for (std::size_t i = 0; i < memories->size(); ++i) {
      const MemoryRecord& m = (*memories)[i];
      if (m.status != MemoryStatus::Active || m.kind == MemoryKind::Event || m.mission_ownership) continue;
      const float similarity = vector_dot(vector, embed_text_deterministic(m.text));
      if (similarity < kReinforceSimilarity) continue;
      // With `>=` the later of two equal matches wins: a tie between positions 2 and 5 gives 5.
      if (similarity >= best) {
        best = similarity;
        winner = i;
      }
    }
  }
  if (winner) {
    MemoryRecord& m = (*memories)[*winner];
    // Saturating, so the count stays at its maximum instead of wrapping to zero. The memory's own
    // text and kind are kept; only the counters, dates and tags change.
    m.recall_count = saturating_add(m.recall_count, std::uint32_t{1});
    const std::string now = now_rfc3339();
    m.updated_at = now;
    m.last_recalled_at = now;
    for (const std::string& tag : normalize_memory_tags(tags)) {
      if (std::find(m.tags.begin(), m.tags.end(), tag) == m.tags.end()) m.tags.push_back(tag);
    }
    if (Status st = save_project_memories(root, *memories); !st) return st.error();
    return RememberOutcome{RememberOutcome::Kind::Reinforced, m};
  }
  // This runs with the lock still held, so remember_memory has to work under it.
  auto stored = remember_memory(root, kind, portable, tags);
  if (!stored) return stored.error();
  return RememberOutcome{RememberOutcome::Kind::Stored, std::move(*stored)};
}

}  // namespace mossvane
