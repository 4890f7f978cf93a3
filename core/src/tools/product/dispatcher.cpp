#include "tools/product/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "catalog/names.hpp"
#include "tools/mod.hpp"
#include "tools/product/automation_tools.hpp"
#include "tools/product/campaign_tools.hpp"
#include "tools/product/mission_board.hpp"
#include "tools/product/mission_complete.hpp"
#include "tools/product/mission_tools.hpp"

namespace mossvane {
namespace {

using ProductHandler = ToolResult (*)(const Json&, const ToolContext&);

ToolResult mission_complete_body(const Json& arguments, const ToolContext& context) {
  return mission_complete_tool(arguments, context);
}

constexpr std::array<std::pair<std::string_view, ProductHandler>, 18> kHandlers = {{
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
}};

ProductHandler handler_of(std::string_view name) {
  auto it = std::find_if(kHandlers.begin(), kHandlers.end(),
                         [&](const auto& entry) { return entry.first == name; });
  return it == kHandlers.end() ? nullptr : it->second;
}

}  // namespace

ToolResult dispatch_product_tool(std::string_view name, const Json& arguments, const ToolContext& context) {
  const std::string_view canonical = name == "FernvalePrepare" ? std::string_view("MossvanePrepare") : name;
  if (canonical != "LoadTools" && !is_product_tool(canonical))
    return ToolResult::failure("Unknown substrate tool: " + std::string(name));
  if (ProductHandler handler = handler_of(canonical)) return handler(arguments, context);
  // A product tool another family serves: the registry's body, if any.
  if (std::optional<ToolBody> body = registry_of(context).body(canonical)) return (*body)(arguments, context);
  return ToolResult::failure(not_available_text(canonical));
}

void register_product_tool_bodies(ToolRegistry& registry) {
  for (const auto& [name, handler] : kHandlers) {
    (void)registry.register_body(name, handler);
  }
}

}  // namespace mossvane
