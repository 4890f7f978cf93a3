// `RepoMap`: the workspace's source files with their top-level declaration
// lines (from the repository index), ranked by a small reference graph in
// which a file gains weight when other files mention the names only it
// declares (twelve PageRank passes, damping 0.85, in 32-bit floats).
//
// Threads: the calling tool's thread. Failures: only a refused `path`
// (its refusal text), or a cancelled run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The note a tool appends when its file walk stopped at the cap (it begins
// with a space).
extern const std::string_view kWalkCapNote;

// The 48 words never taken as a declared name (compared ASCII
// case-insensitively).
const std::vector<std::string_view>& repo_map_keywords();

// The name a declaration line declares: its first identifier of at least
// three bytes that is not a keyword; empty when none.
std::string repo_map_declared_name(std::string_view declaration_line);

ToolResult repo_map_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
