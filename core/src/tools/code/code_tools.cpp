/*
 * Ties the code tools' names to the functions that do their work, so that a later lookup by name
 * in the registry finds a body to run. A body takes the call's JSON arguments and its context;
 * where the function behind it needs more than that, a small lambda supplies the rest.
 */
#include "tools/code/code_tools.hpp"

#include "tools/code/call_graph.hpp"
#include "tools/code/change_impact.hpp"
#include "tools/code/code_intel_tools.hpp"
#include "tools/code/repo_map.hpp"
#include "tools/code/symbol_tools.hpp"
#include "tools/mod.hpp"

namespace mossvane {

void register_code_tool_bodies(ToolRegistry& registry) {
  // The names are the gate's own, so registration cannot fail.
  (void)registry.register_body("Symbols", symbols_tool);
  (void)registry.register_body("ReadSymbol", read_symbol_tool);
  (void)registry.register_body("EditSymbol", edit_symbol_tool);
  (void)registry.register_body("RepoMap", repo_map_tool);
  (void)registry.register_body("Definition", definition_tool);
  (void)registry.register_body("References", references_tool);
  (void)registry.register_body("Diagnostics", diagnostics_tool);
  (void)registry.register_body("DocumentSymbols", document_symbols_tool);
  (void)registry.register_body("WorkspaceSymbols", workspace_symbols_tool);
  (void)registry.register_body("Callers", [](const Json& arguments, const ToolContext& context) {
    // One function walks the call graph for both tools. The mode is its third parameter, which a
    // body's signature has no room for, so it is fixed here.
    return run_call_graph_tool(arguments, context, CallGraphMode::Callers);
  });
  (void)registry.register_body("Callees", [](const Json& arguments, const ToolContext& context) {
    return run_call_graph_tool(arguments, context, CallGraphMode::Callees);
  });
  (void)registry.register_body("ChangeImpact", [](const Json& arguments, const ToolContext& context) {
    return run_change_impact_tool(arguments, context);
  });
}

}  // namespace mossvane
