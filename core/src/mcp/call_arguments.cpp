/*
 * Maps null to an empty object and copies other values through.
 */
#include "mcp/call_arguments.hpp"

namespace mossvane {

Json mcp_call_arguments(const Json& arguments) {
  if (arguments.is_null()) return Json::object();
  return arguments;
}

}  // namespace mossvane
