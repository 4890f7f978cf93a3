// The model-driven capture passes of a run: the sleep rewrite (after a
// compaction the maintenance model rewrites, merges or archives the most
// recently updated learned memories) and the post-run extraction (the model
// proposes at most two durable memories from a finished run's transcript,
// each stored or reinforcing a near-identical memory, then the sleep
// rewrite runs with the transcript as context). Both report one line of
// text; `sleep_rewrite_and_report` and `extract_run_memories`
// (brain/maintenance.hpp) send it through the run's notice sink.
//
// Threads: worker threads only; each pass blocks its thread for a model
// call. One sleep rewrite runs at a time in the process (a second request
// while one runs is dropped); extractions may overlap.
// Failures: silent. No provider, no reply, an unusable reply, a failed lock
// or save: nothing is applied and nothing is reported.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr std::size_t kSleepCandidates = 20;
inline constexpr std::size_t kSleepTextChars = 400;
inline constexpr std::size_t kSleepContextChars = 8000;
inline constexpr std::size_t kSleepMinContextChars = 40;
inline constexpr std::size_t kSleepMaxOps = 6;
inline constexpr std::size_t kSleepMaxLosers = 4;
inline constexpr std::size_t kModelTextMinChars = 12;
inline constexpr std::size_t kExtractTranscriptChars = 24000;
inline constexpr std::size_t kExtractMaxMemories = 2;

// The elements of a model reply that should hold a JSON array: nothing for
// no reply, a blank one or "none" (any case); else the text from the first
// "[" to the last "]" (or the whole reply) parsed, an array giving its
// elements and a non-empty object itself.
std::vector<Json> read_model_reply_elements(const std::optional<std::string>& reply);

struct SleepRewriteOp {
  std::string id;
  std::string text;
};
struct SleepMergeOp {
  std::string keeper;
  std::vector<std::string> losers;
  std::string text;
};
struct SleepArchiveOp {
  std::string id;
};
using SleepOp = std::variant<SleepRewriteOp, SleepMergeOp, SleepArchiveOp>;

std::optional<SleepOp> parse_sleep_op(const Json& element);

struct SleepChange {
  enum class Kind : std::uint8_t { Rewrite, Merge, Archive };
  Kind kind = Kind::Rewrite;
  std::string id;                   // the rewritten or archived memory, or the merge keeper
  std::vector<std::string> losers;  // Merge: the losers merged
  std::string summary;
  bool operator==(const SleepChange&) const = default;
};

// "Sleep-time dream: applied N reviewable change(s). rewrote: …; archived: …".
std::string format_sleep_report(const std::vector<SleepChange>& changes);

// The learned memories the pass may show and change: active, unpinned
// lessons, facts, warnings and skills.
bool is_sleep_eligible(const MemoryRecord& memory);
// The prompt for the candidates and the optional recent context.
std::string sleep_prompt(const std::vector<MemoryRecord>& candidates,
                         const std::optional<std::string>& context);

// One pass; the applied changes in the order of the model's operations, or
// none when nothing was applied.
std::optional<std::vector<SleepChange>> sleep_rewrite_memories(
    const std::filesystem::path& root, const std::optional<std::string>& recent_context);
// The agent panel's entry point: no context, the result dropped.
void sleep_rewrite_quietly(const std::filesystem::path& root);

struct ExtractedMemory {
  MemoryKind kind = MemoryKind::Lesson;
  std::string text;
  std::vector<std::string> tags;
  bool operator==(const ExtractedMemory&) const = default;
};

std::optional<ExtractedMemory> parse_extracted_memory(const Json& element);

}  // namespace mossvane
