// The read-only tools that bring workspace (and outside reference) files
// into the model's context: `Read`, `ReadExternal`, `ExternalGlob`,
// `ReadImage`, `Glob`, `Grep` and `CodeSearch`, and their registration
// with the tool gate.
//
// Every tool that shows file content leaves credential files out and
// passes what it shows through secret redaction before the gate's result
// budget sees it. Glob, Grep and CodeSearch look at the run's cancel flag
// for every file they take up.
//
// Threads: the bodies run on the caller's thread (a blocking worker of the
// gate). They share only the run's `ReadCache` (behind its lock) and the
// pending-image slot (behind its own).
// Failures: a failed `ToolResult` with the tool's own text; searches that
// find nothing answer with a sentence as a normal result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tools/context.hpp"
#include "tools/mod.hpp"

namespace mossvane {

ToolResult read_tool(const Json& arguments, const ToolContext& context);
ToolResult read_external_tool(const Json& arguments, const ToolContext& context);
ToolResult external_glob_tool(const Json& arguments, const ToolContext& context);
ToolResult read_image_tool(const Json& arguments, const ToolContext& context);
ToolResult glob_tool(const Json& arguments, const ToolContext& context);
// Grep searches files on `grep_default_threads()` threads; the answer is
// the same for any number of them.
ToolResult grep_tool(const Json& arguments, const ToolContext& context);
ToolResult grep_with_threads(const Json& arguments, const ToolContext& context, std::size_t threads);
std::size_t grep_default_threads();
ToolResult code_search_tool(const Json& arguments, const ToolContext& context);

// The largest image file `ReadImage` loads.
inline constexpr std::uintmax_t kImageFileByteCap = std::uintmax_t{64} << 20;

// "{tool}: missing file_path (received arg keys: [{keys}])".
std::string missing_file_path_text(std::string_view tool, const Json& arguments);

// The note both search tools and ExternalGlob add when their walk stopped
// at its file cap (it begins with a space).
extern const std::string_view kWalkCapNote;

// Registers the seven bodies above.
void register_reading_tool_bodies(ToolRegistry& registry);

}  // namespace mossvane
