// The `ApplyPatch` tool and the small rules beneath it: the patch envelope
// parser, hunk matching, the excerpt shown when a hunk does not fit, and the
// post-edit context every editing tool appends to its answer.
//
// Envelope:
//   *** Begin Patch
//   *** Add File: path        (body lines "+text")
//   *** Delete File: path
//   *** Update File: path     ("@@ locator" hunks of " ctx", "-old", "+new")
//   *** End Patch
//
// The tool is all-or-nothing: it parses the whole envelope, verifies every
// operation against the disk (hunks placed, added files absent, deleted
// files present, no path named twice) while changing nothing, then writes
// in envelope order (each file atomically, checkpointed first); when one
// write fails, the ones before it are undone from the originals kept in
// memory. Updated files keep their line endings (CR LF stays CR LF). A
// "Delete File" that names a symbolic link removes the link, never the file
// it points to.
//
// For other editing tools (`EditSymbol`): `post_edit_context` with the
// replaced item's first line and its replacement's line count, after the
// replacement text went through `with_line_endings` (edit_text.hpp) and the
// write through `checkpoint_before_write` (checkpoints.hpp) and
// `write_workspace_file` (file_io.hpp).
//
// Threads: any worker thread; no lock is taken. A change made to a file by
// someone else between verification and writing is overwritten.
// Failures: the tool's failure texts, returned as a failed `ToolResult`; the
// parser returns the same texts as the error's message.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/context.hpp"

namespace mossvane {

class FileOps;

// How long one Update File may search for its hunks.
inline constexpr std::chrono::seconds kHunkSearchDeadline{5};

// Whether the line, trimmed of Unicode white space, is "*** {word}" or
// "*** {word} ***".
bool is_patch_marker(std::string_view line, std::string_view word);

// Equal once trailing Unicode white space is removed from both; leading
// white space counts.
bool lines_match_loosely(std::string_view a, std::string_view b);

// Lines index-3 .. index+3 (clipped), each "{n:>5}\t{text}" with 1-based
// numbers, joined with LF; "    (file is empty)" for no lines.
std::string context_around_line(const std::vector<std::string_view>& lines, std::size_t index);

// The excerpt an editing tool appends to its answer: the LF-separated lines
// of `new_text` from three before `first_line` (0-based) to three after the
// `changed_lines` changed ones (0 counts as 1), headed "\nPost-edit context
// (new file, lines {from}-{to} of {total} — no need to re-read to verify):\n".
// Empty when the range is.
std::string post_edit_context(std::string_view new_text, std::size_t first_line, std::size_t changed_lines);

struct PatchHunk {
  std::string locator;
  // Context and removed lines, in order.
  std::vector<std::string> old_lines;
  // Context and added lines, in order.
  std::vector<std::string> new_lines;
};

struct PatchOp {
  enum class Kind { Add, Delete, Update };
  Kind kind = Kind::Add;
  std::string path;
  // Add: the body lines, each followed by "\n".
  std::string content;
  // Update: the hunks in order.
  std::vector<PatchHunk> hunks;
};

// Phase one: the envelope's operations, or the failure text as the message.
Result<std::vector<PatchOp>> parse_patch(std::string_view text);

// The text the tool reads: the first of `patch`, `input`, `diff` present
// decides; none when it is not a string or is blank.
std::optional<std::string> patch_text_argument(const Json& arguments);

struct ApplyPatchOptions {
  // The clock of the hunk-search deadline; empty means the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  // The system calls of the writes; null means the real ones.
  FileOps* ops = nullptr;
};

// The tool body.
ToolResult apply_patch_tool(const Json& arguments, const ToolContext& context);
ToolResult apply_patch_tool(const Json& arguments, const ToolContext& context,
                            const ApplyPatchOptions& options);

}  // namespace mossvane
