// What the model may work on and with: the mission board brief (the open
// missions most relevant to a text, the most relevant in detail, and the
// contract that makes leftover missions the agent's business), and the
// catalogue of the model routes a campaign plan may name.
//
// Threads: any worker thread (the brief reads the cached quest store and
// the roster). Failures: none; an empty board gives an empty brief.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "providers/route_catalog.hpp"
#include "tools/context.hpp"

namespace mossvane {

inline constexpr std::size_t kBoardBriefMissions = 6;

// The "## Mission board" text for the query; empty when no mission is open.
std::string mission_board_brief(const std::filesystem::path& root, std::string_view query);

// The connected routes, each once, with what is known of cost and
// capability; the no-routes text when there are none.
std::string planning_route_catalogue(const std::vector<RouteCatalogEntry>& routes);

ToolResult mission_scan_tool(const Json& arguments, const ToolContext& context);
ToolResult planning_model_catalog_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
