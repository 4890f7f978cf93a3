// The arguments object of an MCP tool call.
//
// Threads: any. Nothing fails.
#pragma once

#include "base/json.hpp"

namespace mossvane {

// The arguments of an MCP tool call: null becomes an empty object, anything
// else is copied unchanged.
Json mcp_call_arguments(const Json& arguments);

}  // namespace mossvane
