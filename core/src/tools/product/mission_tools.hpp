// The mission tools an agent works a mission with: claim, resume, record a
// checkpoint, keep the to-do list, report a blocker, hand on, abort; and how
// a call finds the mission it means.
//
// The mission of a call: the explicit keys "mission_id", "missionId", "id"
// (each present key must name the same mission, by id or unique prefix),
// else the live claim of the calling session. The explicit form never falls
// back to the claim and the claim never guesses among missions.
//
// Threads: the tool thread of a run or the local MCP server's thread.
// Failures: refusals and store errors are failed results, nothing written.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The explicit target of the arguments; none without a target key.
Result<std::optional<std::string>> resolve_explicit_mission(const std::filesystem::path& root,
                                                            const Json& arguments);
// The explicit target, else the mission the context's session claims.
Result<std::optional<std::string>> resolve_target_mission(const ToolContext& context, const Json& arguments);

ToolResult mission_claim_tool(const Json& arguments, const ToolContext& context);
ToolResult mission_resume_tool(const Json& arguments, const ToolContext& context);
ToolResult mission_checkpoint_tool(const Json& arguments, const ToolContext& context);
ToolResult mission_todos_tool(const Json& arguments, const ToolContext& context);
ToolResult mission_block_tool(const Json& arguments, const ToolContext& context);
ToolResult mission_release_tool(const Json& arguments, const ToolContext& context);
ToolResult mission_abort_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
