// Product tools that act on the run rather than on one store: background
// dispatch to the desktop console, unlocking the deferred tools, cloning a
// repository for the desktop to open; and the working notes and project
// timeline tools. `MossvanePrepare` is the prompt layer's (it renders the
// brief) and is registered beside the built-in bodies by the programs.
//
// Threads: the caller's. `CloneRepo` blocks on git until it ends, is
// cancelled through the run's cancel flag, or reaches its time limit.
// Failures: the tools' own texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "memory/timeline.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The answer of the first `LoadTools` of a run (1,063 characters).
extern const std::string_view kDeferredToolsUnlockedText;
inline constexpr std::string_view kDeferredToolsAlreadyUnlockedText =
    "Deferred tools are already unlocked for this run. Call the tool you need immediately \u2014 do not call "
    "LoadTools again.";
// A context without a run's unlock flag (no run would see the tools).
inline constexpr std::string_view kLoadToolsWithoutRunText =
    "LoadTools is not available here: there is no run whose deferred tools it could unlock.";

ToolResult dispatch_tool(const Json& arguments, const ToolContext& context);
ToolResult load_tools_tool(const Json& arguments, const ToolContext& context);
ToolResult clone_repo_tool(const Json& arguments, const ToolContext& context);

// notes_tools.cpp
ToolResult notes_set_tool(const Json& arguments, const ToolContext& context);
ToolResult project_events_tool(const Json& arguments, const ToolContext& context);
// "- {date} — {message}" for at most `count` events from the front.
std::vector<std::string> timeline_lines(const std::vector<TimelineEvent>& newest_first, std::size_t count);

}  // namespace mossvane
