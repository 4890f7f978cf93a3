// The commit watcher: skills gain experience from the commits that land in
// the workspace's history, whoever made them. Every few seconds the logic
// pass asks for a count of the commits reachable from HEAD; the count, the
// subject and the changed paths are read by git on a job, and the result
// comes back through the frame queue. Only a HEAD that grew from the one
// seen last earns experience: the first count after opening is silent, a
// reset to fewer commits is silent, and a branch switch (a new HEAD that
// does not descend from the old one) is no new work.
//
// Threads: `check_commits` on a job (it runs git and writes the brain);
// `start_commit_check` and the applied result on the interface thread.
// Failures skip the check; the next one comes at the next interval.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/commands.hpp"
#include "main/app.hpp"

namespace mossvane {

// The trimmed text as an unsigned 64-bit decimal number, an optional
// leading "+" allowed; none for anything else (an empty text included).
std::optional<std::uint64_t> parse_commit_count(std::string_view text);

struct CommitCheck {
  // The count and the HEAD id it was taken at; none when git failed.
  std::optional<std::uint64_t> count;
  std::string head;
  // Set when the newest commit was handed to the skill experience routine.
  bool awarded = false;
  std::string subject;
  std::vector<std::string> paths;
};

// One check against the last seen count and HEAD.
CommitCheck check_commits(const std::filesystem::path& root, std::optional<std::uint64_t> last_count,
                          const std::optional<std::string>& last_head, GitRunner& git = system_git_runner());

// The logic pass's step: starts one check on a job for the workspace on
// screen unless one is running.
void start_commit_check(App& app);

}  // namespace mossvane
