// The bodies of the source-control jobs: each runs git (or reads files) on
// a job thread and reports through `send`, in the order the panel relies on
// (a failure's `JobError` before the follow-up `RepoChanged`). `root` is the
// workspace root the messages name; `top` the repository's top folder, where
// paths relative to it are acted on.
//
// Job threads only: every body blocks on git. Failures are messages.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "source_control/scm_messages.hpp"

namespace mossvane {

using ScmSend = std::function<void(ScmWorkerMessage)>;

// Sends `StatusLoaded` only while `cell` still holds `generation`.
void status_job(const std::filesystem::path& root, std::uint64_t generation,
                const std::shared_ptr<std::atomic<std::uint64_t>>& cell, const ScmSend& send);
// The campaign worktrees of no live campaign (planning to promoting);
// sent only while `cell` still holds `generation`.
void leftover_worktrees_job(const std::filesystem::path& root, std::uint64_t generation,
                            const std::shared_ptr<std::atomic<std::uint64_t>>& cell, const ScmSend& send);
void change_impact_job(const std::filesystem::path& root, const ScmSend& send);

void stage_paths_job(const std::filesystem::path& root, const std::filesystem::path& top,
                     const std::vector<std::string>& paths, const ScmSend& send);
void unstage_paths_job(const std::filesystem::path& root, const std::filesystem::path& top,
                       const std::vector<std::string>& paths, const ScmSend& send);
void discard_paths_job(const std::filesystem::path& root, const std::filesystem::path& top,
                       const std::vector<std::string>& paths, const ScmSend& send);
// Removes one untracked path (a folder with everything in it, a link as a
// link). A path that is empty, absolute or holds ".." deletes nothing, and
// so does one that leads through a symbolic link.
// Records the operator's trust in the shown filters, then refreshes.
void trust_filters_job(const std::filesystem::path& root, const RepositoryFilters& filters,
                       const ScmSend& send);
void delete_untracked_job(const std::filesystem::path& root, const std::filesystem::path& top,
                          const std::string& path, const ScmSend& send);
void stage_all_job(const std::filesystem::path& root, const ScmSend& send);
void fetch_job(const std::filesystem::path& root, std::chrono::milliseconds timeout, const ScmSend& send);
void branch_list_job(const std::filesystem::path& root, const ScmSend& send);
void switch_branch_job(const std::filesystem::path& root, const std::string& name, const ScmSend& send);
void create_branch_job(const std::filesystem::path& root, const std::string& name, const ScmSend& send);

void commit_job(const std::filesystem::path& root, const std::string& message, const ScmSend& send);
// Pull (fast-forward, else a rebase on a clean tree) and push, or publish.
void sync_job(const std::filesystem::path& root, bool sync, std::chrono::milliseconds timeout,
              const ScmSend& send);

}  // namespace mossvane
