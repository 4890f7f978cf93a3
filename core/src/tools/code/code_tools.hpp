// Registration of the code tools with the tool gate: `Symbols`,
// `ReadSymbol`, `EditSymbol`, `RepoMap`, `Definition`, `References`,
// `Diagnostics`, `DocumentSymbols`, `WorkspaceSymbols`, `Callers`,
// `Callees` and `ChangeImpact`.
//
// Threads: any; registering takes the registry's own lock.
#pragma once

namespace mossvane {

class ToolRegistry;

void register_code_tool_bodies(ToolRegistry& registry);

}  // namespace mossvane
