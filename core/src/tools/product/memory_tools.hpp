// The agent's memory tools: recall by query or id, listing, exact search,
// remembering (project, global or team brain), archive, restore, supersede,
// consolidation, promotion to the global and team brains, the timeline
// entry, the two reports, the merge and team publication. Each reads its
// arguments by the product conventions, calls the brain operation and words
// the answer; the recall tools then book the use of what they returned.
//
// Threads: the caller's (a run's tool thread or the MCP server's); calls
// block on the brain files, the brain write lock, git and, for the
// consolidation, a maintenance model.
// Failures: the tools' own texts; brain errors pass through unchanged.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "memory/record.hpp"
#include "tools/context.hpp"

namespace mossvane {

ToolResult memory_recall_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_list_tool(const Json& arguments, const ToolContext& context);
ToolResult brain_search_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_remember_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_archive_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_restore_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_supersede_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_consolidate_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_promote_global_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_promote_team_tool(const Json& arguments, const ToolContext& context);
ToolResult wiki_append_log_tool(const Json& arguments, const ToolContext& context);

// memory_reports.cpp
ToolResult memory_scorecard_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_review_candidates_tool(const Json& arguments, const ToolContext& context);

// memory_merge.cpp
// Under the brain write lock: the keeper takes the merged text, its summary,
// the loser's tags after its own and a supersedes link to the loser; the
// loser is archived and points to the keeper; both stamped with one "now".
// Then the derived edges are refreshed. Gives the updated keeper.
Result<MemoryRecord> merge_memories(const std::filesystem::path& root, std::string_view keeper_id,
                                    std::string_view loser_id, std::string_view merged_text);
ToolResult memory_merge_tool(const Json& arguments, const ToolContext& context);
ToolResult memory_publish_team_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
