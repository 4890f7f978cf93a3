// The tool catalogue: the list of tool definitions offered to the model with
// every request of an agent run. Each definition is
// {"type": "function", "function": {"name", "description", "parameters"}},
// keys in that order; the catalogue is the 48 core tools followed by the 53
// product tools, cut down by deferred loading (rarely used tools wait behind
// `LoadTools`) and by the plan-mode filter.
//
// Nothing is cached: every build makes the definitions afresh from constant
// texts. The run's state comes in as an explicit `ToolCatalogueFlags` value
// (never through thread-local storage, since a run's turns may execute on
// different worker threads). Any thread may build; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane {

// One catalogue entry (a JSON object; see the header comment for its shape).
using ToolDefinition = Json;

// The three booleans that steer one catalogue build.
struct ToolCatalogueFlags {
  // Deferred tools are unlocked for this run: no deferred cut, no LoadTools.
  bool deferred_unlocked = false;
  // The run's session holds a live mission claim: under the deferred cut the
  // four mission tools stay.
  bool mission_claimed = false;
  // The run is in plan (read-only) mode: the plan-mode filter runs last.
  bool plan_mode = false;
};

// Wraps a name, a description and a parameters schema into a definition.
ToolDefinition function_tool_definition(std::string_view name, std::string_view description, Json parameters);

// The whole catalogue as a JSON array, deciding lazy loading from
// `MOSSVANE_LAZY_TOOLS` (read once per build, so one build never mixes
// two answers).
Json build_core_tool_definitions(const ToolCatalogueFlags& flags);
// The same with lazy loading decided by the caller.
Json build_core_tool_definitions(const ToolCatalogueFlags& flags, bool lazy_tools);

// The 48 core definitions, in catalogue order, before any cut.
std::vector<ToolDefinition> core_tool_definitions();

// The 53 product definitions in their fixed order; the same on every call.
std::vector<ToolDefinition> build_product_tool_definitions();

// The parameters schema shared by `McpProbe` and `McpAdd`; a new object on
// every call.
Json mcp_server_entry_schema();

// The `LoadTools` definition, appended after the kept product tools when the
// deferred cut applies.
ToolDefinition load_tools_definition();

// Whether deferred loading is on, from the environment variable
// `MOSSVANE_LAZY_TOOLS`: off only for exactly "0" or a five-byte
// case-insensitive "false"; on when unset, not valid UTF-8, or anything else.
bool lazy_tools_enabled();
// The same decision for a given value (nullopt = unset).
bool lazy_tools_value_enabled(std::optional<std::string_view> value);

// The plan-mode filter's test for one entry: malformed entries and
// non-mutating tools stay; the two team-promotion tools stay (their calls are
// previews unless confirmed); every other mutating tool goes.
bool plan_mode_keeps_tool(const Json& entry);

// Deferred-loading name sets (exact, case-sensitive).
bool is_deferred_core_tool(std::string_view name);
bool is_eager_product_tool(std::string_view name);
bool is_mission_product_tool(std::string_view name);
const std::vector<std::string_view>& deferred_core_tool_names();
const std::vector<std::string_view>& eager_product_tool_names();
const std::vector<std::string_view>& mission_product_tool_names();

// The name of a catalogue entry, or nullopt when it has no string
// "function"."name".
std::optional<std::string> tool_definition_name(const Json& entry);

}  // namespace mossvane
