/*
 * Gives the run's service interfaces their default behaviour. Most methods ignore their arguments
 * and return an empty value, so a derived class can override only what it supports and the run
 * carries on as if the rest had nothing to report. The campaign check and the two tool-definition
 * methods do real work, reading from the root they are given or derive from the context. Nothing
 * is kept between calls.
 */
#include "run/run_services.hpp"

#include "brain/campaign.hpp"
#include "extensions/agent_tools.hpp"
#include "mcp/mcp_client.hpp"
#include "providers/request_helpers.hpp"

namespace mossvane {

bool RunMissions::session_has_claimed_mission(const ToolContext&) { return false; }
std::optional<MissionCard> RunMissions::claimed_mission_card(const ToolContext&) { return std::nullopt; }
bool RunMissions::has_unfinished_campaign(const std::filesystem::path& brain_root) {
  // The leading :: picks the namespace function; without it the name would resolve to this method
  // and recurse without end.
  return ::mossvane::has_unfinished_campaign(brain_root);
}
std::optional<std::string> RunMissions::continue_nudge(const ToolContext&) { return std::nullopt; }
std::optional<std::string> RunMissions::stale_card_nudge(const ToolContext&) { return std::nullopt; }
bool RunMissions::plan_gate_applies(const ToolContext&) { return false; }
std::optional<MissionCard> RunMissions::settle_on_cancel(const ToolContext&) { return std::nullopt; }
void RunMissions::finish_claimed_mission(const ToolContext&, RunEventSink*, std::span<const std::string>,
                                         bool, bool, bool) {}
void RunMissions::commit_workspace_checkpoint(const ToolContext&, std::span<const std::string>, bool,
                                              std::string_view) {}

std::optional<HooksApprovalRequest> RunHooks::pending_approval(const ToolContext&) { return std::nullopt; }
// An empty result means success here, since the return value carries the error text.
std::optional<std::string> RunHooks::approve(const ToolContext&, const HooksApprovalRequest&) {
  return std::nullopt;
}
void RunHooks::load(const ToolContext&) {}
std::size_t RunHooks::count_stage_hooks(std::string_view) { return 0; }
// The default outcome counts zero hooks and has no block or approval reason, so the stage stops
// nothing.
HookStageOutcome RunHooks::run_stage(std::string_view, const ToolContext&, std::string_view) { return {}; }
HookStageOutcome RunHooks::run_tool_stage(std::string_view, const ToolContext&, std::string_view, const Json&,
                                          std::optional<std::string_view>) {
  return {};
}

ConversationSummariser RunMaintenance::summariser(const ToolContext&) { return {}; }
void RunMaintenance::compaction_capture(const ToolContext&, std::string, std::shared_ptr<RunEventSink>) {}
void RunMaintenance::run_end_capture(const ToolContext&, std::string, std::shared_ptr<RunEventSink>) {}

std::vector<Json> RunToolSources::mcp_tool_definitions(const ToolContext& context, bool delegated) {
  // Delegated runs get no MCP tools, and the server list is not even loaded for them.
  if (delegated) return {};
  // A run that may only read is offered the MCP tools that look read-only.
  const bool read_only =
      context.plan_mode || (context.tool_posture && (*context.tool_posture == ToolPosture::ReadOnly ||
                                                     *context.tool_posture == ToolPosture::ReadWeb));
  std::vector<Json> out;
  const std::filesystem::path root = state_root(context);
  for (const McpServerConfig& server : load_mcp_servers_or_empty(root)) {
    // A disabled server may still have cached tools, so it is skipped as a whole.
    if (!server.enabled) continue;
    for (const CachedMcpTool& tool : server.tools) {
      // The definition is optional: a tool that yields none is left out, and the others keep
      // server order, then cache order.
      if (auto definition = mcp_tool_definition(server.name, read_only, tool))
        out.push_back(std::move(*definition));
    }
  }
  return out;
}
std::vector<Json> RunToolSources::extension_tool_definitions(const ToolContext& context) {
  return build_extension_tool_definitions(state_root(context), context.plan_mode);
}

DiagnosticsOutcome RunDiagnostics::run(const ToolContext&, std::span<const std::string>) { return {}; }

}  // namespace mossvane
