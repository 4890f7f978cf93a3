// The per-family builders of the tool catalogue. Each appends its tools'
// definitions, in catalogue order, to `out`. Internal to the catalogue;
// pure, any thread.
#pragma once

#include <string_view>
#include <vector>

#include "catalog/defs.hpp"

namespace mossvane::tool_defs {

// The `source` text shared by SkillPreview and SkillInstall.
inline constexpr std::string_view kSkillSourceText =
    "The https URL of a raw SKILL.md, or a git repository source (owner/repo, an https or ssh git URL, or a "
    "URL "
    "ending in .git).";

// Core tools, positions 1-48.
void add_file_tools(std::vector<ToolDefinition>& out);        // Read .. Glob (9)
void add_code_tools(std::vector<ToolDefinition>& out);        // RepoMap .. EditSymbol (14)
void add_shell_tools(std::vector<ToolDefinition>& out);       // Bash .. BashKill (4)
void add_github_web_tools(std::vector<ToolDefinition>& out);  // CiWatch .. Verify (7)
void add_agent_tools(std::vector<ToolDefinition>& out);       // Delegate .. Screenshot (5)
void add_app_tools(std::vector<ToolDefinition>& out);         // DescribeApp .. DismissGuide (9)

// Product tools, positions 1-53.
void add_product_memory_tools(std::vector<ToolDefinition>& out);     // MossvanePrepare .. WikiAppendLog (10)
void add_product_upkeep_tools(std::vector<ToolDefinition>& out);     // SkillsList .. SkillPreview (16)
void add_product_extension_tools(std::vector<ToolDefinition>& out);  // ExtCreate .. McpRemove (9)
void add_product_mission_tools(std::vector<ToolDefinition>& out);  // AutomationCreate .. MissionComplete (11)
void add_product_campaign_tools(
    std::vector<ToolDefinition>& out);  // PlanningModelCatalog .. CampaignAbort (7)

}  // namespace mossvane::tool_defs
