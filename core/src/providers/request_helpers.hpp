// Provider-independent helpers the agent run loop uses around every model
// request: size estimates of the conversation, the assembly of streamed
// tool-call fragments into whole calls (whatever wire format delivered
// them), and the function-tool definition of one tool of an MCP server.
//
// "Characters" here are Unicode scalar values of UTF-8 text, not bytes.
//
// Threads: any; an accumulator belongs to the one reply being streamed.
// Failures: none; `mcp_tool_definition` answers none for a tool the
// read-only filter refuses or whose composed name a provider would reject.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "mcp/config.hpp"
#include "providers/provider.hpp"

namespace mossvane {

std::size_t conversation_char_count(std::span<const ApiMessage> messages);
std::size_t json_values_char_count(std::span<const Json> values);
// Characters divided by 4, rounded down.
std::size_t estimate_tokens(std::string_view text);

struct AccumulatedToolCall {
  std::string id;                     // empty until a non-empty id arrives
  std::string name;                   // empty until a non-empty name arrives
  std::string arguments;              // every arguments fragment, in arrival order
  std::optional<std::string> caller;  // compact JSON of the provider's "caller" object

  bool operator==(const AccumulatedToolCall&) const = default;
};

// The tool calls of one reply being streamed.
struct ToolCallAccumulator {
  std::unordered_map<std::string, std::uint32_t> index_of_id;
  std::map<std::uint32_t, AccumulatedToolCall> calls;
};

// Folds the tool-call fragments (and a raw item's "caller") of one parsed
// stream event into the accumulator. Call for every event, in order.
void add_tool_call_deltas(ToolCallAccumulator& accumulator, const StreamEvent& event);

// The calls in ascending call index.
std::vector<AccumulatedToolCall> finish_tool_calls(ToolCallAccumulator&& accumulator);

// Names a provider accepts for a tool: 1 to 64 of [A-Za-z0-9_-].
bool is_valid_provider_tool_name(std::string_view name);

// The function-tool definition of one cached MCP tool, named
// "mcp__<server>__<tool>": none when `read_only` is set and the tool does
// not look read-only, when the server name holds "__", or when the composed
// name is not one a provider accepts (logged).
std::optional<Json> mcp_tool_definition(std::string_view server, bool read_only, const CachedMcpTool& tool);
std::optional<Json> mcp_tool_definition(std::string_view server, bool read_only, std::string_view tool_name,
                                        std::string_view description, const Json& input_schema);

// The description sent for an MCP tool: its first non-blank paragraph,
// trimmed, cut to 480 characters with "…" when longer.
std::string mcp_tool_description(std::string_view description);

// The input schema as an object schema ("type" "object", also inside
// "anyOf"/"oneOf"); a schema that is not an object allows any object.
Json mcp_tool_parameters(const Json& input_schema);

}  // namespace mossvane
