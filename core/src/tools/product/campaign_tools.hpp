// The agent's side of a campaign's life: draft and check a plan, create it,
// follow it, ship it, close it after the operator merged by hand, abandon
// it. The records and every store operation belong to the campaign store;
// these bodies fix the arguments, the checks, the order of calls and the
// answers. Shipping, closing and aborting are refused unless the operator
// lets the agent handle campaigns.
//
// Threads: the tool thread of a run or the local MCP server's thread
// (shipping runs git and the final verification gate).
// Failures: argument and state refusals write nothing; store errors pass
// through as failed results.
#pragma once

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

ToolResult campaign_draft_tool(const Json& arguments, const ToolContext& context);
ToolResult campaign_plan_tool(const Json& arguments, const ToolContext& context);
ToolResult campaign_status_tool(const Json& arguments, const ToolContext& context);
ToolResult campaign_promote_tool(const Json& arguments, const ToolContext& context);
ToolResult campaign_review_complete_tool(const Json& arguments, const ToolContext& context);
ToolResult campaign_abort_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
