// The tool registry: bodies by canonical name and the outside services.
#include <algorithm>
#include <mutex>

#include "catalog/names.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

// The built-in tools of the gate's dispatch table.
const std::vector<std::string_view> kGateBuiltinTools = {
    "Read",
    "ReadImage",
    "ReadExternal",
    "ExternalGlob",
    "Write",
    "Edit",
    "MultiEdit",
    "Restore",
    "ApplyPatch",
    "Glob",
    "Grep",
    "CodeSearch",
    "Symbols",
    "ReadSymbol",
    "EditSymbol",
    "Verify",
    "RepoMap",
    "Definition",
    "References",
    "Diagnostics",
    "DocumentSymbols",
    "WorkspaceSymbols",
    "Callers",
    "Callees",
    "ChangeImpact",
    "Bash",
    "WebFetch",
    "ComputerControl",
    "RestartMossvane",
    "BashOutput",
    "BashKill",
    "DescribeApp",
    "WebSearch",
    "Screenshot",
    "OpenPanel",
    "OpenProject",
    "ShowCoachMark",
    "StartGuide",
    "StartTour",
    "SetSetting",
    "DismissGuide",
    "CiWatch",
    "GitHubPrCreate",
    "GitHubPrView",
    "GitHubPrList",
};

}  // namespace

// Joins the built-in and product names on the first call and returns the same list afterwards. The
// elements are views, so the characters behind the product names must live as long as the process.
const std::vector<std::string_view>& gate_tool_names() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> names = kGateBuiltinTools;
    const auto& product = product_tool_names();
    names.insert(names.end(), product.begin(), product.end());
    return names;
  }();
  return all;
}

// Exact, case-sensitive match: "Read" is found, "read" is not.
bool is_gate_tool(std::string_view canonical_name) {
  const auto& names = gate_tool_names();
  return std::find(names.begin(), names.end(), canonical_name) != names.end();
}

// One shared lock on the source covers all three copies, so a concurrent setter cannot leave the
// new registry with a mixture of old and new state. The mutex itself is not copied; the new object
// starts with its own.
ToolRegistry::ToolRegistry(const ToolRegistry& other) {
  std::shared_lock lock(other.mutex_);
  bodies_ = other.bodies_;
  mcp_caller_ = other.mcp_caller_;
  claimed_mission_lookup_ = other.claimed_mission_lookup_;
}

// Refuses names outside the gate's list before taking the lock, since that list does not depend on
// the registry. Registering a name again replaces its earlier body.
Status ToolRegistry::register_body(std::string_view name, ToolBody body) {
  if (!is_gate_tool(name)) {
    return make_error(std::errc::invalid_argument, "not a tool the gate dispatches: " + std::string(name));
  }
  std::unique_lock lock(mutex_);
  bodies_[std::string(name)] = std::move(body);
  return ok();
}

// Hands out a copy, so the caller runs the tool after the lock is released and a long run does not
// hold up registration. An entry with an empty body counts as absent.
std::optional<ToolBody> ToolRegistry::body(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = bodies_.find(std::string(name));
  if (it == bodies_.end() || !it->second) return std::nullopt;
  return it->second;
}

void ToolRegistry::set_mcp_caller(McpToolCaller caller) {
  std::unique_lock lock(mutex_);
  mcp_caller_ = std::move(caller);
}
McpToolCaller ToolRegistry::mcp_caller() const {
  std::shared_lock lock(mutex_);
  return mcp_caller_;
}
void ToolRegistry::set_claimed_mission_lookup(ClaimedMissionLookup lookup) {
  std::unique_lock lock(mutex_);
  claimed_mission_lookup_ = std::move(lookup);
}
ClaimedMissionLookup ToolRegistry::claimed_mission_lookup() const {
  std::shared_lock lock(mutex_);
  return claimed_mission_lookup_;
}

// A registry set on the context wins over the process-wide one. The reference is to that object,
// not a copy, so it must not be kept beyond the registry's life.
const ToolRegistry& registry_of(const ToolContext& context) {
  return context.tool_registry ? *context.tool_registry : default_tool_registry();
}

ToolRegistry& default_tool_registry() {
  // The static initialiser runs once even when several threads arrive together. Built-in
  // registration must work on the registry passed to it: calling this function from there would
  // re-enter the unfinished initialiser.
  static ToolRegistry* registry = [] {
    auto* r = new ToolRegistry();  // lives for the whole process
    register_builtin_tool_bodies(*r);
    return r;
  }();
  return *registry;
}

}  // namespace mossvane
