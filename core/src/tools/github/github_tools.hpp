// The agent's GitHub tools, registered with the tool gate: `CiWatch` finds
// the GitHub Actions run of a commit and either reports its finished result
// or starts a background job (`gh run watch <id> --exit-status`) that waits
// for it; `GitHubPrCreate`, `GitHubPrView` and `GitHubPrList` work with pull
// requests. All of them act in the context's workspace and start gh and git
// with argument lists: a commit is passed only as 4-64 hex digits or a
// checked ref name, selectors after "--", and every other value the model
// chose as "--flag=value", so no model text is ever read as an option.
//
// Threads: the gate's caller thread (blocking: `CiWatch` for up to two
// 15-second probes and three 20-second listings with two 3-second pauses;
// the pull-request tools until gh returns). Failures are failed
// `ToolResult`s with the tools' own texts.
#pragma once

#include <chrono>
#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "git/commands.hpp"
#include "git/github.hpp"
#include "tools/context.hpp"
#include "tools/mod.hpp"

namespace mossvane {

// What the tools reach outside: gh, git and the pauses between CI
// listings. The defaults are the production ones; tests inject a scripted
// gh and a sleeper that does not wait.
struct GitHubToolServices {
  GhCli gh;
  Sleeper sleeper = real_sleeper();
  GitRunner* git = nullptr;  // null: the system runner
  std::chrono::milliseconds probe_timeout{15000};
  std::chrono::milliseconds list_timeout{20000};
  std::chrono::milliseconds list_pause{3000};
};

ToolResult ci_watch_tool(const Json& arguments, const ToolContext& context,
                         const GitHubToolServices& services);
ToolResult github_pr_create_tool(const Json& arguments, const ToolContext& context,
                                 const GitHubToolServices& services);
ToolResult github_pr_view_tool(const Json& arguments, const ToolContext& context,
                               const GitHubToolServices& services);
ToolResult github_pr_list_tool(const Json& arguments, const ToolContext& context,
                               const GitHubToolServices& services);

// `GitHubPrView`'s selector: `number` in decimal when it is a non-negative
// integer, else the first non-empty of `selector`, `url`, `branch`, `head`
// (trimmed).
std::string pr_selector(const Json& arguments);

// Whether `CiWatch` accepts the text as a commit: 4-64 hex digits.
bool is_commit_hash(std::string_view text);

// Registers (or replaces) the four bodies in `registry`.
void register_github_tool_bodies(ToolRegistry& registry, GitHubToolServices services = {});

}  // namespace mossvane
