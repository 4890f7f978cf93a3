// Publishing a branch and opening a draft pull request for it in one step:
// the branch name is checked (by rule and by `git check-ref-format
// --branch`), pushed to "origin" with its upstream set, and gh creates a
// draft pull request filled from the commits. The texts are meant for the
// operator (`gh_error_summary` words gh failures without the agent's next
// steps).
//
// Threads: a job thread (blocks on git and gh; the push may take up to the
// network time limit). Failures are the error texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "git/commands.hpp"
#include "git/github.hpp"

namespace mossvane {

// The refusal of a (trimmed) branch name by the name rules, or none:
// "branch name is empty", "cannot create a PR from detached HEAD",
// "invalid branch name `x`: starts with '-'", "invalid branch name `x`".
std::optional<std::string> branch_name_problem(std::string_view name);

// The rules above, then `git check-ref-format --branch` in `folder`.
Status check_branch_name(const std::filesystem::path& folder, std::string_view name,
                         GitRunner& runner = system_git_runner());

std::string gh_error_summary(const GhError& error);

// The new pull request's URL, or the error text.
Result<std::string> push_and_open_draft_pr(const std::filesystem::path& folder, std::string_view branch,
                                           const std::optional<std::string>& title,
                                           GitRunner& runner = system_git_runner(), const GhCli& cli = {});

}  // namespace mossvane
