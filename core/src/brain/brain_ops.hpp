// Brain and skill operations the product's tools call: remembering a memory
// (`remember_memory`, under the brain write lock), the plain substring
// search over memories, artifacts and skills (`brain_search`), and skill
// lookup by name or slug (`find_skill`). Skill listing is `list_skills`
// (skills/skill.hpp) and the tolerant memory load
// `load_project_memories_or_empty` (memory/store.hpp).
//
// Threads: any worker thread. `remember_memory` holds the brain write lock
// from its first step to its last, the consolidation included; the others
// read without a lock.
// Failures: `remember_memory` returns the first failing step's text;
// `find_skill` "No skill named ..." or the skill reader's text; the search
// never fails (unreadable stores count as empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/missions.hpp"
#include "memory/record.hpp"
#include "skills/skill.hpp"

namespace mossvane {

struct BrainSearchHit {
  std::string title;    // a memory's kind name, an artifact's title, a skill's name
  std::string snippet;  // one matched line, white space collapsed, at most 160 characters
  std::string kind;     // "memory", "artifact" or "skill"
  bool operator==(const BrainSearchHit&) const = default;
};

// Stores a project memory of `kind` with the trimmed, portable text and the
// tags, then refreshes the derived memory-graph edges
// (`run_brain_consolidation`, its outcome ignored), still under the lock. "Memory text must
// not be empty." for a blank text; the lock's, load's or save's text.
Result<MemoryRecord> remember_memory(const std::filesystem::path& root, MemoryKind kind,
                                     std::string_view text, const std::vector<std::string>& tags);

// What remembering did: stored a new memory, or reinforced a near-identical
// one (deterministic-embedding similarity of 0.93 or more among active,
// non-event memories no mission owns; searched while the store holds at most
// 4,000 records).
struct RememberOutcome {
  // Reused: the team brain already held an active record with this text.
  enum class Kind : std::uint8_t { Stored, Reinforced, Reused };
  Kind kind = Kind::Stored;
  MemoryRecord memory;
};
inline constexpr float kReinforceSimilarity = 0.93f;
inline constexpr std::size_t kReinforceSearchMax = 4000;

// Under the brain write lock: reinforces the most similar memory (a later
// one wins a tie; recall count + 1, recalled and updated now, new tags
// appended) or stores a new one through `remember_memory`.
Result<RememberOutcome> remember_or_reinforce(const std::filesystem::path& root, MemoryKind kind,
                                              std::string_view text, const std::vector<std::string>& tags);

// A correction: a new memory that retires `ids` (trimmed, blanks and
// repeats dropped) as superseded, with provenance actor "agent", source
// "correction" and the ids as evidence. Every id must name a stored memory
// ("Memory {} to supersede was not found."); with none left, "A replacement
// must supersede at least one memory.". Nothing is written on a refusal.
struct SupersedeOutcome {
  MemoryRecord memory;
  std::vector<std::string> superseded_ids;
};
Result<SupersedeOutcome> remember_with_supersedes(const std::filesystem::path& root, MemoryKind kind,
                                                  std::string_view text, const std::vector<std::string>& tags,
                                                  const std::vector<std::string>& ids);

// A handoff owned by the mission the session holds a live claim on; it is
// retired when that mission completes. Refuses without such a claim, and for
// a mission that is no longer active or is archived.
Result<MemoryRecord> capture_mission_handoff(const std::filesystem::path& root, std::string_view session_id,
                                             std::string_view text, const std::vector<std::string>& tags);

// Writes the memory as its own file in the team folder and stages it for
// publication, or, when an active team record already has exactly this
// (trimmed, portable) text, stages that one again and reuses it. The
// workspace is the team folder's parent; its brain write lock is held.
Result<RememberOutcome> remember_team_memory(const std::filesystem::path& team_dir, MemoryKind kind,
                                             std::string_view text, const std::vector<std::string>& tags);

// At most `limit` hits: live memories, then artifacts, then skills whose
// lower-cased text contains the lower-cased, trimmed query.
std::vector<BrainSearchHit> brain_search(const std::filesystem::path& root, std::string_view query,
                                         std::size_t limit);

// Appends the hit of one matching item unless `hits` already holds `limit`:
// its first line (CRLF or LF breaks) whose lower-cased form holds `needle`
// (already trimmed and lower-cased), else its first line, white space folded
// and cut to 157 characters and "..." when longer than 160.
void collect_brain_search_hit(std::vector<BrainSearchHit>& hits, std::size_t limit, std::string_view needle,
                              std::string_view source, std::string label, std::string_view text);

// The skill whose name equals the query, or whose name's slug equals the
// query's slug, read through `check_skill_path`; otherwise
// "No skill named "<query>". Call SkillsList to see the available skills."
Result<SkillText> find_skill(const std::filesystem::path& root, std::string_view query);

}  // namespace mossvane
