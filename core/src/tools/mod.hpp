// The tool gate: `execute_tool` is the one path every agent tool call takes.
// In order it stops cancelled runs, maps the name to its canonical form,
// refuses what the hosted-program rule, plan mode, edit review, the
// operator-channel rule, the agent's posture or the protected-path rule
// forbid, runs the body registered for the name (or the MCP or extension
// path), and then post-processes a successful output: the run-effect flag,
// the model-visible budget, the mission nudge. Tool bodies never check
// posture, plan mode or edit review themselves.
//
// Extension tools ("ext__...") are the project's own, read from disk per
// call; a run-command tool runs the `Bash` body with the extension's
// command, and one that reaches the gate without the run's resolved binding
// (no operator gate on its way) runs only when its extension is trusted and
// as if no operator were there.
//
// Bodies and the outside services the gate reaches (the MCP client, the
// claimed-mission lookup) live in a `ToolRegistry`:
// one process-wide table that each subsystem fills with its bodies, or one
// a caller builds for itself (tests, special runs) and puts in the context.
//
// Threads: `execute_tool` runs the whole call on the caller's thread (a
// blocking worker, never the interface thread) and holds no lock while a
// body runs; several runs may be inside it at once. The registry may be
// read and filled from any thread.
// Failures: every refusal and every failure is a failed `ToolResult` whose
// text begins "Refused: ", "Hard deny: ", "Unknown tool: ", "cancelled: ",
// or is the body's own failure text, returned unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/context.hpp"

namespace mossvane {

// A tool body: the gate's copy of the call's arguments and the run's
// context in, the outcome out. Bodies take what else they need (the name,
// the workspace root, a direction) from what they capture at registration.
using ToolBody = std::function<ToolResult(const Json& arguments, const ToolContext& context)>;

// Runs one MCP tool ("mcp__" + server + "__" + tool) with its arguments;
// the body watches the context's cancel flag while it waits.
using McpToolCaller =
    std::function<ToolResult(const std::string& mcp_name, const Json& arguments, const ToolContext& context)>;

// The id of the mission whose live claim belongs to the session, or none.
using ClaimedMissionLookup = std::function<std::optional<std::string>(const std::filesystem::path& brain_root,
                                                                      const std::string& session_id)>;

class ToolRegistry {
 public:
  ToolRegistry() = default;
  ToolRegistry(const ToolRegistry& other);
  ToolRegistry& operator=(const ToolRegistry&) = delete;

  // Registers (or replaces) the body of a tool the gate dispatches to.
  // Names the gate does not know fail, so "Unknown tool: " keeps meaning
  // an unknown name.
  Status register_body(std::string_view name, ToolBody body);
  // The body, or none when this build has none for the name.
  std::optional<ToolBody> body(std::string_view name) const;

  void set_mcp_caller(McpToolCaller caller);
  McpToolCaller mcp_caller() const;
  void set_claimed_mission_lookup(ClaimedMissionLookup lookup);
  ClaimedMissionLookup claimed_mission_lookup() const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, ToolBody> bodies_;
  McpToolCaller mcp_caller_;
  ClaimedMissionLookup claimed_mission_lookup_;
};

// The names `execute_tool` dispatches to through the registry: the 45
// built-in tools of the gate's table and the 55 product tools. `Delegate`,
// `Handoff` and `AskUser` are not among them (the run loop answers them).
const std::vector<std::string_view>& gate_tool_names();
bool is_gate_tool(std::string_view canonical_name);

// The process-wide registry; on first use it is filled by
// `register_builtin_tool_bodies`.
ToolRegistry& default_tool_registry();
// The registry a context's run uses: its own, else the process-wide one.
const ToolRegistry& registry_of(const ToolContext& context);
// Registers every tool body this build has. Each subsystem that builds
// bodies adds its registration here.
void register_builtin_tool_bodies(ToolRegistry& registry);

// The gate. `name` as the model wrote it; `arguments` the JSON value it sent
// (the gate works on its own copy).
ToolResult execute_tool(std::string_view name, const Json& arguments, const ToolContext& context);

// The text of a known tool that this build has no body for.
std::string not_available_text(std::string_view name);

// The refusal a call meets before its body runs whatever the operator
// answers (plan mode, the agent's tool posture, the protected paths): the
// gate asks no question for such a call. None when the call may go on.
std::optional<std::string> tool_refusal(std::string_view name, const Json& arguments,
                                        const ToolContext& context);

// The mission nudge appended to edits while the session claims no mission.
extern const std::string_view kMissionNudge;

// Whether a writing tool may write `path` (as the model wrote it): the
// documents-only posture's rule for the writing tools, then the protected
// paths. Returns the refusal text, or none. The gate applies it to every
// path a call names; the bodies of `EditSymbol` and `Restore` (by sequence
// number), which find their target themselves, call it before writing.
std::optional<std::string> check_write_target(const ToolContext& context, std::string_view canonical_tool,
                                              std::string_view path);

// The protected-path rule alone, for a path already resolved inside the
// workspace: nothing under a ".git" folder, and none of the product's
// control files under ".mossvane/" (hooks.json, mcp.json, agent/,
// extensions/, checkpoints/, brain/ except brain/artifacts/), in the
// workspace or in the brain root. `shown` is the path as the model wrote it.
std::optional<std::string> protected_path_refusal(const ToolContext& context,
                                                  const std::filesystem::path& resolved,
                                                  std::string_view shown);

}  // namespace mossvane
