// Context compaction: keeps a run's conversation inside a token budget. It
// writes the turns about to be compacted to a history file the model can
// read back, clears old bulky tool results, asks the maintenance model for a
// summary of the older turns, falls back to cutting long texts and as a
// last resort drops whole old turns. It also applies the opaque item a
// provider's own compaction endpoint returns. Free functions over the one
// conversation type, so the agent panel can call them too.
//
// Compaction never breaks the conversation: it only cuts at boundaries that
// keep an assistant message with tool calls together with all its tool
// results, so every result still answers an earlier call and every call
// keeps its result. The message that carries the operator's images can be
// followed through it (`anchor`): it moves with its message, or becomes
// none when its message was compacted away.
//
// Threads: the caller's; the messages belong to the caller. The summariser
// is called on the caller's thread.
// Failures: file errors only mean no history path; a failed summary falls
// back to cutting texts. Nothing is reported.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "providers/api_message.hpp"

namespace mossvane {

inline constexpr std::string_view kClearedToolResultPrefix = "[tool result cleared to save context —";
inline constexpr std::string_view kElidedTextSuffix =
    " …[earlier content elided to fit the context window — durable facts are in the brain]";
inline constexpr std::string_view kCompactSummaryPrefix = "[compact summary of earlier turns]\n";
inline constexpr std::string_view kCompactionNotice =
    "Older turns were compacted to fit the context window. Trust the compact summary (or the remaining "
    "stubs) for prior decisions, file paths, Verify output, and open questions.";
inline constexpr std::string_view kSummariserSystemPrompt =
    "You compress earlier agent-run turns into a compact working memory. Keep decisions, exact file paths, "
    "Verify / test output, and open questions. Drop raw file bodies, repeated tool dumps, and boilerplate. "
    "Output plain prose, no tools. 400 words max.";

// The maintenance model: a system prompt and a user text in, a reply out.
using ConversationSummariser =
    std::function<Result<std::string>(std::string_view system, std::string_view user)>;

struct CompactionOptions {
  // The folder the tools act in: the history path is shown relative to it.
  std::filesystem::path workspace_root;
  // Where the history file is kept (product state); empty: `workspace_root`.
  std::filesystem::path brain_root;
  // None: no summary, texts are cut instead.
  ConversationSummariser summariser;
  // Indexes of messages to follow (the messages that carry images).
  std::vector<std::optional<std::size_t>*> anchors;
};

// The compaction steps taken (0: nothing changed). Acts only when the token
// estimate (characters / 4) exceeds 0.6 × (window − reserve).
std::size_t maybe_compact(std::vector<ApiMessage>& messages, std::uint64_t window, std::uint64_t reserve,
                          const CompactionOptions& options);

// The budget in tokens: floor(max(window − reserve, 0) × 0.6).
std::uint64_t compaction_budget(std::uint64_t window, std::uint64_t reserve);

// The compactable range [first, last): from index 2 to count − 8, narrowed
// so that it starts and ends on a boundary between turns.
struct CompactRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool empty() const { return first >= last; }
};
CompactRange compactable_range(const std::vector<ApiMessage>& messages);

// Writes the compactable range to "<brain_root>/.mossvane/cache/
// compaction-history/compact-<ms>-<n>.txt" (folder 0700, file 0600: it is
// conversation text; a linked ".mossvane", "cache" or "compaction-history"
// is refused). Returns the path relative to `workspace_root` when the file
// lies inside it, else the absolute path; none when nothing was written.
std::optional<std::string> write_compaction_history(const std::filesystem::path& brain_root,
                                                    const std::filesystem::path& workspace_root,
                                                    const std::vector<ApiMessage>& messages);
std::size_t clear_old_tool_results(std::vector<ApiMessage>& messages);
void add_compaction_notice(std::vector<ApiMessage>& messages, const std::optional<std::string>& history_path);
using MessageAnchors = std::span<std::optional<std::size_t>* const>;
bool summarize_old_turns(std::vector<ApiMessage>& messages, const ConversationSummariser& summariser,
                         MessageAnchors anchors = {});
bool truncate_message(ApiMessage& message);
std::string summariser_transcript(std::span<const ApiMessage> messages);

// The compaction item of a provider's compaction reply, or none.
std::optional<Json> find_compaction_item(const Json& response);
// Replaces the compactable range by the item; false (nothing changed) with
// 10 messages or fewer.
bool apply_native_compaction(std::vector<ApiMessage>& messages, const Json& item,
                             MessageAnchors anchors = {});

// Every result answers an earlier call of the assistant message it follows,
// and every call has exactly one result. For tests and sanity checks.
bool conversation_is_well_formed(const std::vector<ApiMessage>& messages);

}  // namespace mossvane
