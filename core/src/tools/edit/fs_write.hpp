// The writing tools `Write`, `Edit`, `MultiEdit` and `Restore`, and the
// registration of these four and `ApplyPatch` with the tool gate.
//
// Every write goes through `write_workspace_file` (atomic, mode kept) after
// `checkpoint_before_write` saved what was there, so `Restore` can undo it.
// The gate has already applied posture, plan mode, edit review and the
// protected-path rule to the paths the arguments name; `Restore` by sequence
// number checks the path it finds in the checkpoint index itself.
//
// Other editing tools (`EditSymbol`) write the same way: `read_text_file`,
// then `check_write_target` (mod.hpp) for a path the body found itself,
// `with_line_endings(replacement, file_uses_crlf(old))` (edit_text.hpp) so
// the file keeps its line breaks, `checkpoint_before_write`
// (checkpoints.hpp), `write_workspace_file` (file_io.hpp), and
// `post_edit_context` (patch.hpp) appended to the answer.
//
// Threads: any worker thread; the bodies take no lock of their own (two
// overlapping writing calls on one file are not serialised).
// Failures: a failed `ToolResult` with the model-facing text (argument
// errors begin with the tool's name; path refusals begin "Refused: "; I/O
// failures are the system's error text).
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

class ToolRegistry;

ToolResult write_tool(const Json& arguments, const ToolContext& context);
ToolResult edit_tool(const Json& arguments, const ToolContext& context);
// What `edit_tool` would answer for these arguments if it failed now (old
// text not found, found more than once, no such file), without writing;
// none when the edit would apply.
std::optional<std::string> edit_failure(const Json& arguments, const ToolContext& context);
ToolResult multi_edit_tool(const Json& arguments, const ToolContext& context);
ToolResult restore_tool(const Json& arguments, const ToolContext& context);

// Registers `Write`, `Edit`, `MultiEdit`, `Restore` and `ApplyPatch`.
void register_edit_tool_bodies(ToolRegistry& registry);

}  // namespace mossvane
