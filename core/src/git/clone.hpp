// Cloning a repository into a new folder (the agent's `CloneRepo` tool and
// the workspace dialogs' clone action). git runs by argv with "--" before
// the URL and the destination, so a URL can never become an option; the
// "ext" transport (which runs commands) is off, ssh runs in batch mode and
// git never prompts on the terminal, so a clone that needs credentials
// fails with git's message instead of waiting. A cancel or the time limit
// stops git's whole process group.
//
// Threads: any worker thread (blocks until git exits).
// Failures: the error texts below, or git's own trimmed standard error.
// A failed clone leaves whatever git left behind (no clean-up).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "git/commands.hpp"

namespace mossvane {

// The ssh command a clone runs with: the caller's own (GIT_SSH_COMMAND, else
// the program GIT_SSH names, else plain ssh), always in batch mode, so no
// password, passphrase or host-key question can hold the clone.
std::string batch_ssh_command(const std::function<std::optional<std::string>(const char*)>& env);

inline constexpr std::chrono::milliseconds kCloneTimeLimit{std::chrono::minutes(10)};

Status clone_repository(std::string_view url, const std::filesystem::path& destination,
                        std::stop_token stop = {}, std::chrono::milliseconds time_limit = kCloneTimeLimit,
                        GitRunner& runner = system_git_runner());

}  // namespace mossvane
