// The model-visible result budget and tool-result handles. A tool result
// over the budget is not cut off: it is written in full to a payload file in
// the workspace's tool-results cache (".mossvane/cache/tool-results"),
// registered in that folder's "index.json" under a "trh_" handle, and
// replaced by a spill notice that names the file and the handle and shows
// the head and tail. `Read` and `Grep` accept the handle in place of a path.
//
// Threads: any. The spill counter is one process-wide atomic; the index's
// read-change-write runs under a process-wide mutex and an advisory lock on
// the cache folder, so concurrent spills (also from other processes) keep
// each other's entries.
// Failures: `overflow_tool_result` never fails; when the payload cannot be
// stored it cuts the result to the budget (head, tail and a note) instead of
// returning it whole; when only the index cannot be written the notice
// names the handle "unregistered". The readers report failures as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// Characters (Unicode scalar values) of one tool output the model sees.
inline constexpr std::size_t kToolResultBudget = 60'000;
// At most this many handles are kept; older entries and their payloads go.
inline constexpr std::size_t kHandleIndexLimit = 256;
// How every spill notice begins.
inline constexpr std::string_view kOverflowNoticePrefix =
    "Tool result overflowed the model-visible budget and was written in full to `";

// root / ".mossvane" / "cache" / "tool-results".
std::filesystem::path tool_results_dir(const std::filesystem::path& workspace_root);

// One spilled result, in the order its fields are written.
struct ToolResultHandle {
  std::string id;    // "trh_" + hex milliseconds + "_" + counter
  std::string tool;  // the tool name as passed in
  std::string path;  // payload path relative to the workspace root, '/'-separated
  std::uint64_t bytes = 0;
  std::uint64_t chars = 0;
  std::string created_at;  // RFC 3339, UTC, whole seconds, "Z"
};

// The document in "index.json": oldest first.
struct HandleIndex {
  std::vector<ToolResultHandle> handles;
};

// The entries of the cache folder's "index.json"; empty when the file is
// missing, unreadable, not JSON, or any entry lacks a field.
std::vector<ToolResultHandle> load_handle_index(const std::filesystem::path& cache_dir);
// The index text read strictly: an error for anything `load_handle_index`
// would take as the empty index.
Result<std::vector<ToolResultHandle>> parse_handle_index(std::string_view text);
// The index as written: {"handles": [...]} with fields in order.
Json handle_index_json(const HandleIndex& index);

struct OverflowOptions {
  // Milliseconds since the Unix epoch; empty means the system clock.
  std::function<std::int64_t()> now_millis;
};

struct OverflowOutcome {
  std::string text;
  // The text is a spill notice or a cut, not the result itself.
  bool replaced = false;
};

// The result unchanged when it has at most `budget` characters; otherwise
// spilled as described above (the notice names `tool`'s slug in the file
// name and `tool` itself in the index).
OverflowOutcome overflow_tool_result(const std::filesystem::path& workspace_root, std::string_view tool,
                                     std::string_view result, std::size_t budget,
                                     const OverflowOptions& options = {});

// The handle id a text names: trimmed, one leading "handle:" removed and
// trimmed again, backticks trimmed; then "trh_" followed by ASCII letters,
// digits and '_', shorter than 80 bytes. None otherwise.
std::optional<std::string> parse_tool_result_handle(std::string_view text);

// The payload file of a handle. Failure texts: "not a tool-result handle:
// {text}", "unknown tool-result handle: {id}", "tool-result handle {id}
// expired (payload missing at {path})", and "tool-result handle {id} does
// not point into the tool-results cache" for an index entry that names any
// file outside the cache folder (a repository can ship its own index).
Result<std::filesystem::path> resolve_tool_result_handle(const std::filesystem::path& workspace_root,
                                                         std::string_view text);

// What `Read` and `Grep` make of their path argument before treating it as
// a path: a stored payload (with the path to show, workspace-relative with
// '/'), a handle that no longer resolves (with the failure text "unknown or
// expired tool-result handle: {text}. It is not a workspace file."), or an
// ordinary path.
struct HandleArgument {
  enum class Kind { kPayload, kStaleHandle, kPath };
  Kind kind = Kind::kPath;
  std::filesystem::path payload;
  std::string display_path;
  std::string failure;
};
HandleArgument resolve_handle_argument(const std::filesystem::path& workspace_root, std::string_view text);

}  // namespace mossvane
