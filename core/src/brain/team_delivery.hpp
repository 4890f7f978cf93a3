// Delivery of team-brain commits: pushes the current branch to its upstream
// only when that is plainly safe (an ordinary upstream branch on an ordinary
// remote, no URL rewriting or push URL, the remote still holding exactly the
// tracked commit, a fast-forward, and every commit to push touching only
// ".mossvane-team/"). Otherwise nothing is pushed and the result is pending.
// The remote is talked to from a throw-away bare repository in the temporary
// folder, with the system and user configuration off and every inherited
// GIT_ variable removed; it borrows the workspace's objects through
// GIT_ALTERNATE_OBJECT_DIRECTORIES, so no hook, template, URL rewrite or
// configuration of the workspace repository takes part.
//
// Threads: the publication's worker thread; blocks on git and the network
// (each network command has a time limit, after which its process group is
// killed). The isolated environment reaches only the child processes.
// Failures: pending (carries no reason) or failed with git's error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"

namespace mossvane {

struct DeliveryResult {
  enum class Kind : std::uint8_t { Delivered, Pending, Failed };
  Kind kind = Kind::Pending;
  std::string error;  // Failed only
};

struct DeliveryOptions {
  // Limit of each command that talks to the remote (ls-remote, push).
  std::chrono::milliseconds network_timeout = std::chrono::seconds(120);
};

// The trimmed standard output of a successful git run (with hooks and the
// fsmonitor switched off), none otherwise.
std::optional<std::string> git_stdout_if_ok(const std::filesystem::path& folder,
                                            const std::vector<std::string>& args);

// git in the scratch folder with the isolated environment; the raw result,
// or the start error's text.
struct IsolatedGitOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int code = -1;
  bool timed_out = false;
};
Result<IsolatedGitOutput> isolated_git_output(
    const std::filesystem::path& scratch, const std::filesystem::path& objects,
    const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
// The same, with the outputs as text (invalid UTF-8 replaced).
Result<GitOutput> isolated_git(const std::filesystem::path& scratch, const std::filesystem::path& objects,
                               const std::vector<std::string>& args,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

bool has_line_break(std::string_view text);
// The first non-empty entry of a NUL-separated path list that does not begin
// with ".mossvane-team/", or none.
std::optional<std::string> first_path_outside_team(std::string_view nul_separated_paths,
                                                   std::string_view workspace_prefix = {});

DeliveryResult deliver_team_commits(const std::filesystem::path& root, const DeliveryOptions& options = {});

}  // namespace mossvane
