/*
 * Finds the function behind a product tool's name and runs it. A name is first put in its
 * canonical form and checked against the catalog, then looked up in a fixed table, and only then
 * in the registry of the context. The same table also fills a registry, so the tools listed here
 * run the same code by either way. The failure texts tell an unknown name from a known tool that
 * has no body.
 */
#include "tools/product/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "catalog/names.hpp"
#include "tools/mod.hpp"
#include "tools/product/automation_tools.hpp"
#include "tools/product/campaign_tools.hpp"
#include "tools/product/memory_tools.hpp"
#include "tools/product/mission_board.hpp"
#include "tools/product/mission_complete.hpp"
#include "tools/product/mission_tools.hpp"
#include "tools/product/session_tools.hpp"

namespace mossvane {
namespace {

using ProductHandler = ToolResult (*)(const Json&, const ToolContext&);

// Gives the completion tool the exact two-argument form that the table's function pointers need.
ToolResult mission_complete_body(const Json& arguments, const ToolContext& context) {
  return mission_complete_tool(arguments, context);
}

// The size is written out and must follow the entries: one too many does not compile, while one
// too few leaves an entry with an empty name and a null function, which would then be registered
// as well.
constexpr std::array<std::pair<std::string_view, ProductHandler>, 38> kHandlers = {{
    {"MissionClaim", mission_claim_tool},
    {"MissionResume", mission_resume_tool},
    {"MissionCheckpoint", mission_checkpoint_tool},
    {"MissionTodos", mission_todos_tool},
    {"MissionBlock", mission_block_tool},
    {"MissionRelease", mission_release_tool},
    {"MissionAbort", mission_abort_tool},
    {"MissionComplete", mission_complete_body},
    {"MissionScan", mission_scan_tool},
    {"PlanningModelCatalog", planning_model_catalog_tool},
    {"CampaignDraft", campaign_draft_tool},
    {"CampaignPlan", campaign_plan_tool},
    {"CampaignStatus", campaign_status_tool},
    {"CampaignPromote", campaign_promote_tool},
    {"CampaignReviewComplete", campaign_review_complete_tool},
    {"CampaignAbort", campaign_abort_tool},
    {"AutomationCreate", automation_create_tool},
    {"AutomationList", automation_list_tool},
    // Memory, session, notes and timeline tools.
    {"MemoryRecall", memory_recall_tool},
    {"MemoryList", memory_list_tool},
    {"BrainSearch", brain_search_tool},
    {"MemoryRemember", memory_remember_tool},
    {"MemoryArchive", memory_archive_tool},
    {"MemoryRestore", memory_restore_tool},
    {"MemorySupersede", memory_supersede_tool},
    {"MemoryConsolidate", memory_consolidate_tool},
    {"MemoryPromoteGlobal", memory_promote_global_tool},
    {"MemoryPromoteTeam", memory_promote_team_tool},
    {"WikiAppendLog", wiki_append_log_tool},
    {"MemoryScorecard", memory_scorecard_tool},
    {"MemoryReviewCandidates", memory_review_candidates_tool},
    {"MemoryMerge", memory_merge_tool},
    {"MemoryPublishTeam", memory_publish_team_tool},
    {"Dispatch", dispatch_tool},
    {"LoadTools", load_tools_tool},
    {"CloneRepo", clone_repo_tool},
    {"NotesSet", notes_set_tool},
    {"ProjectEvents", project_events_tool},
}};

// The match is exact, including case, and null means that the table has no such tool. A linear
// search is enough for 38 entries.
ProductHandler handler_of(std::string_view name) {
  auto it = std::find_if(kHandlers.begin(), kHandlers.end(),
                         [&](const auto& entry) { return entry.first == name; });
  return it == kHandlers.end() ? nullptr : it->second;
}

}  // namespace

ToolResult dispatch_product_tool(std::string_view name, const Json& arguments, const ToolContext& context) {
  // FernvalePrepare is accepted as another name for MossvanePrepare. That tool is not in the
  // table, so it goes on to the registry.
  const std::string_view canonical = name == "FernvalePrepare" ? std::string_view("MossvanePrepare") : name;
  // LoadTools is let through whatever the catalog says of it. The error repeats the name as the
  // caller gave it, not the canonical one.
  if (canonical != "LoadTools" && !is_product_tool(canonical))
    return ToolResult::failure("Unknown substrate tool: " + std::string(name));
  // The table comes first, so a body registered under one of its names is not reached from here.
  if (ProductHandler handler = handler_of(canonical)) return handler(arguments, context);
  // A product tool another family serves: the registry's body, if any.
  if (std::optional<ToolBody> body = registry_of(context).body(canonical)) return (*body)(arguments, context);
  // The name is a known one at this point, but neither the table nor the registry can serve it.
  return ToolResult::failure(not_available_text(canonical));
}

// Adds the table's functions to a registry for callers that look tools up there. Results are
// ignored, so one name that is not accepted does not stop the rest.
void register_product_tool_bodies(ToolRegistry& registry) {
  for (const auto& [name, handler] : kHandlers) {
    (void)registry.register_body(name, handler);
  }
}

}  // namespace mossvane
