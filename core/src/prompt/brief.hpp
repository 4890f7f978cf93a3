// The project brief: the memories of the project, global and team brains
// that bear on a task, up to three artifacts and up to two skills, gathered
// by `prepare_brief` and rendered by `render_brief` inside the untrusted
// retrieved-context fence. Also the artifact selection (links from memories
// first) and the opt-in recall trace ("MOSSVANE_RECALL_TRACE").
//
// Ranked recall is reached through `BriefRecall`. Its default asks the
// brain's recall index (brain/index.hpp) and diversifies with the index's
// own selection. Everything after ranking (resolution against the stores,
// gists, the token budget, artifact links, skills, the trace) is here and
// works on whatever a recall gives.
//
// Threads: any worker thread (blocking reads; the trace appends to a file).
// Failures: none; unreadable stores count as empty and trace writes are
// silent.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/recall_memories.hpp"
#include "memory/record.hpp"

namespace mossvane::prompt {

// The brain a memory comes from.
using MemoryOrigin = MemoryStoreScope;

inline constexpr std::size_t kBriefMemoryTokenBudget = 1200;
inline constexpr std::size_t kBriefMaxMemories = 6;
inline constexpr std::size_t kBriefMaxArtifacts = 3;
inline constexpr std::size_t kBriefMaxSkills = 2;
inline constexpr std::size_t kGistThreshold = 600;
inline constexpr std::string_view kGistNote =
    "\u2026 [gist \u2014 full memory elided to save context; call MemoryRecall to read it in full]";
inline constexpr std::string_view kCampaignPlanNote =
    "Campaign plan \u2014 attached to this mission's campaign";
inline constexpr std::string_view kRecallTraceEnv = "MOSSVANE_RECALL_TRACE";

// One ranked result of a recall query.
struct BriefRecallHit {
  std::string id;
  std::string kind;
  std::string title;
  std::string text;
  std::vector<std::string> reasons;
  std::vector<std::string> via;
  std::optional<std::string> section;
  float score = 0, kw = 0, sparse = 0, vec = 0, trail = 0, sal = 0, rec = 0, act = 0;
  std::optional<MemoryOrigin> origin;  // none for artifact hits
};

// The memory hits of the brain's recall, best first, each made whole only
// when read: a brief reads the id, brain and score of every hit (thousands
// in a large brain) and keeps only a few whole.
class RankedMemoryHits {
 public:
  struct Ranking;  // the index, the activation and the ranked candidates
  explicit RankedMemoryHits(std::shared_ptr<const Ranking> ranking) : ranking_(std::move(ranking)) {}
  std::size_t size() const;
  std::string_view id(std::size_t k) const;
  std::optional<MemoryOrigin> origin(std::size_t k) const;
  float score(std::size_t k) const;
  BriefRecallHit hit(std::size_t k) const;

 private:
  std::shared_ptr<const Ranking> ranking_;
};

struct RankedRecall {
  std::vector<BriefRecallHit> memories;   // every memory hit, best first
  std::vector<BriefRecallHit> artifacts;  // at most 3, best first
  // Where present, the memory hits are these instead of `memories`.
  std::optional<RankedMemoryHits> memory_hits;
};

// A resolved memory as diversification sees it.
struct DiversifyInput {
  MemoryOrigin origin = MemoryOrigin::Project;
  std::string id;
  float score = 0;
};

// The ranked recall the brief stands on. A brief opens the index once, with
// `warm`, and hands that opening to its queries: every opening fingerprints
// the whole brain.
class BriefRecall {
 public:
  virtual ~BriefRecall() = default;
  // Opens the workspace's recall index (rebuilding it when stale) and hands
  // it back for the queries that follow. The default opens the brain's index.
  virtual std::shared_ptr<const RecallIndex> warm(const std::filesystem::path& root);
  // The ranked memory and artifact hits for the query (the default: the
  // brain's index, every memory hit as `memory_hits` and at most 3 artifact
  // hits). `opened`
  // is what `warm` gave; when null the default opens the index itself.
  virtual RankedRecall rank(const std::filesystem::path& root, std::string_view query,
                            const std::shared_ptr<const RecallIndex>& opened);
  // Positions (into `inputs`) of the memories kept, in their final order, at
  // most `limit`. The default looks each memory up among the documents of
  // the workspace's index (a memory the index does not hold is dropped) and
  // selects with the index's diversity trade-off.
  virtual std::vector<std::size_t> diversify(const std::filesystem::path& root,
                                             const std::vector<DiversifyInput>& inputs, std::size_t limit,
                                             const std::shared_ptr<const RecallIndex>& opened);
};

std::shared_ptr<BriefRecall> default_brief_recall();

struct BriefMemory {
  std::string id;
  std::string kind;  // lower-cased kind name ("openquestion")
  std::string text;  // full text or gist
  std::vector<std::string> cautions;
  std::vector<std::string> via;
  MemoryOrigin origin = MemoryOrigin::Project;
  bool operator==(const BriefMemory&) const = default;
};

struct BriefArtifact {
  std::string id;
  std::string title;
  std::string excerpt;
  std::optional<std::string> section;
  std::optional<std::string> note;
  bool operator==(const BriefArtifact&) const = default;
};

struct BriefSkill {
  std::string name;
  std::string description;
  std::optional<std::string> excerpt;
  bool operator==(const BriefSkill&) const = default;
};

// The ten phase durations, in this order: total, index open, recall plus
// memory selection, recall, memory selection, artifacts, skill statistics
// sync, skills, skills including the sync, recall trace.
using BriefDurations = std::array<std::chrono::steady_clock::duration, 10>;

struct ProjectBrief {
  std::string task;
  std::string query;
  std::vector<BriefMemory> memories;
  std::vector<BriefArtifact> artifacts;
  std::vector<BriefSkill> skills;
  std::size_t recall_limit = 5;
  std::size_t memory_count = 0, artifact_count = 0, skill_count = 0;
  std::size_t ranked_memory_hits = 0;
  std::size_t resolved_memories = 0;
  std::size_t diversified_memories = 0;
  std::size_t included_memories = 0;
  std::size_t gisted_memories = 0;
  std::size_t dropped_unresolved = 0;
  std::size_t dropped_by_diversity = 0;
  std::size_t dropped_by_budget = 0;
  std::size_t gist_tokens_saved = 0;
  BriefDurations durations{};
};

// Never fails. `recall` null means the default.
ProjectBrief prepare_brief(const std::filesystem::path& root, std::string_view task, std::string_view query,
                           const std::optional<std::string>& plan_artifact_id,
                           const std::shared_ptr<BriefRecall>& recall = nullptr);

// The fenced brief text. Memory, artifact and skill text is inserted as
// stored except that fence markers in it are neutralised. A skill's
// pointer to `SkillRead` is left out when that tool is in `unoffered`.
std::string render_brief(const ProjectBrief& brief, const std::vector<std::string>& unoffered = {});

// ---- pieces, exposed for their own tests ---------------------------------

// The gist of a text longer than 600 characters (unchanged otherwise).
std::string memory_gist(std::string_view text);
// White space runs collapsed to one space; over 180 characters: the first
// 177, trailing white space trimmed, and "...".
std::string clip_excerpt(std::string_view text);
using mossvane::memory_caution_labels;
// The lower-cased kind name ("openquestion").
std::string memory_kind_label(MemoryKind kind);

// The project, global and team records, each store in file order.
using BriefStores = RecallStores;
inline BriefStores load_brief_stores(const std::filesystem::path& root) { return load_recall_stores(root); }

// The trimmed, non-empty strings of the record's "relatedArtifacts" array;
// none without a record, a key, an array or a usable string.
std::optional<std::vector<std::string>> related_artifact_ids(const BriefMemory& memory,
                                                             const BriefStores& stores);

// At most 3 artifacts: those linked from the memories first (in memory and
// link order), then the recalled ones in rank order.
std::vector<BriefArtifact> select_brief_artifacts(const std::filesystem::path& root,
                                                  const std::vector<BriefMemory>& memories,
                                                  std::vector<BriefArtifact> recalled,
                                                  const BriefStores& stores, BriefRecall& recall);

// Whether the trace is on: the variable read once, on first use; present
// with any value (the empty one included) means on.
class RecallTraceSwitch {
 public:
  // `read_env` gives the variable's value or null when it is unset.
  explicit RecallTraceSwitch(const char* (*read_env)());
  bool enabled();

 private:
  const char* (*read_env_)();
  std::once_flag once_;
  bool enabled_ = false;
};

// The process's switch over MOSSVANE_RECALL_TRACE.
bool recall_trace_enabled();
// Tests: force the process's answer from now on.
void set_recall_trace_enabled_for_testing(bool enabled);

// The trace line (compact JSON, no line feed) of a brief.
std::string recall_trace_line(const ProjectBrief& brief, const std::vector<BriefRecallHit>& diversified_hits,
                              const BriefStores& stores, std::chrono::system_clock::time_point now);
// Appends one line to root/.mossvane/debug/recall.jsonl (folder 0700, file
// 0600, a linked ".mossvane" or "debug" refused); failures are silent.
void append_recall_trace(const std::filesystem::path& root, std::string_view line);

}  // namespace mossvane::prompt
