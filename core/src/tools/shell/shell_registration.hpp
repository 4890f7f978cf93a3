// Registers the shell and web tool bodies (`Bash`, `BashOutput`, `BashKill`,
// `WebFetch`, `WebSearch`) with the tool gate, and the two adapters between
// the gate's types and the bodies' own: the gate's `ToolContext` becomes the
// `ShellToolContext` a body reads, and the body's `ShellToolResult` becomes
// the gate's `ToolResult`.
//
// The adapter shares the run's cancel flag and current-call slot by pointer,
// so a cancel the operator sets mid-call reaches a running command.
//
// Threads: any; the registered bodies run on the gate's caller thread.
// Failures: none here; the bodies' failures come back as failed results
// with their own texts.
#pragma once

#include "tools/context.hpp"
#include "tools/mod.hpp"
#include "tools/shell/bash_tool.hpp"
#include "tools/shell/shell_context.hpp"
#include "tools/web/web_fetch.hpp"
#include "tools/web/web_search.hpp"

namespace mossvane {

// The outside services the bodies reach: the readiness resolver and waits of
// `Bash`, the address policy of `WebFetch`, the endpoint of `WebSearch`.
// The defaults are the production ones; tests inject loopback ones.
struct ShellToolServices {
  BashToolOptions bash;
  WebFetchPolicy web_fetch;
  WebSearchOptions web_search;
};

// What a shell or web body reads of the call: both roots (the brain root is
// the project root jobs are recorded under; the workspace root when the
// context has none), the conversation key as the session id, the run id,
// the run's cancel flag and current-call slot, whether an operator can be
// asked, command approval and the sandbox mode.
ShellToolContext shell_tool_context(const ToolContext& context);

// The gate's outcome of a body's result; a body that already budgeted its
// text says so, and the gate leaves it alone.
ToolResult to_tool_result(ShellToolResult result);

// Registers (or replaces) the five bodies in `registry`.
void register_shell_tool_bodies(ToolRegistry& registry, ShellToolServices services = {});

}  // namespace mossvane
