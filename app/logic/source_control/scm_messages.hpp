// What the source-control jobs send: one `ScmWorkerMessage` per outcome,
// wrapped by `scm_message` into the channel's `ScmMessage` with the fold
// kind and the fields the frame folds on (root, generation, flag).
//
// Any thread. Plain values; nothing fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "source_control/source_control_state.hpp"

namespace mossvane::scm {

struct StatusLoaded {
  std::filesystem::path root;
  std::shared_ptr<const GitStatusSnapshot> snapshot;
  std::uint64_t generation = 0;
};
struct RepoChanged {
  std::filesystem::path root;
  bool reload_history = false;
};
struct BranchesLoaded {
  std::vector<std::string> branches;
  // The listing failed (its `JobError` went first): only the loading ends.
  bool failed = false;
};
struct JobError {
  std::string text;
};
struct CommitFinished {
  bool ok = false;
};
struct SyncProgress {
  std::uint8_t phase = 0;
};
struct SyncFinished {
  bool ok = false;
};
struct FileDiffLoaded {
  DiffCacheKey key;
  std::vector<DiffLine> rows;
  DiffHighlights highlights;
};
struct FileDiffFailed {
  DiffCacheKey key;
  std::string text;
};
struct LogLoaded {
  std::vector<CommitRecord> commits;
};
struct AvatarLoaded {
  std::string email;  // as it was asked for
  // The picture decoded to straight RGBA on the job thread; none when the
  // service had none, the download failed or it did not decode.
  std::shared_ptr<const DecodedImage> image;
};
struct CommitStatLoaded {
  std::string hash;
  CommitStat stat;
};
struct CommitFilesLoaded {
  std::string hash;
  std::variant<std::vector<CommitFileChange>, std::string> files;  // or the error text
};
struct ChangeImpactLoaded {
  ChangeImpactReport report;
};
struct RemoteUrlLoaded {
  std::optional<std::string> url;
};
struct WatcherStarted {
  std::filesystem::path root;
  std::uint64_t epoch = 0;
  // The running watcher, or why it could not be made.
  std::variant<std::shared_ptr<DebouncedFolderWatcher>, std::string> watcher;
};
struct FilesChanged {
  std::filesystem::path root;
  std::uint64_t epoch = 0;
  bool history_changed = false;
};
struct LeftoverWorktreesLoaded {
  std::filesystem::path root;
  std::vector<LeftoverWorktree> worktrees;
  std::uint64_t generation = 0;
};
// A leftover worktree's removal ended: when it was removed, scan again,
// then refresh (a refusal's `JobError` went first).
struct LeftoverRemoved {
  std::filesystem::path root;
  bool removed = true;
};
// The history could not be loaded (after its `JobError`).
struct LogFailed {};
// A request to the agent whose prompt needed the workspace's mission and
// campaign stores; `generation` is the ask it answers.
struct AgentRequestReady {
  std::uint64_t generation = 0;
  ScmAgentRequest request;
};

}  // namespace mossvane::scm

namespace mossvane {

using ScmWorkerMessage =
    std::variant<scm::StatusLoaded, scm::RepoChanged, scm::BranchesLoaded, scm::JobError, scm::CommitFinished,
                 scm::SyncProgress, scm::SyncFinished, scm::FileDiffLoaded, scm::FileDiffFailed,
                 scm::LogLoaded, scm::AvatarLoaded, scm::CommitStatLoaded, scm::CommitFilesLoaded,
                 scm::ChangeImpactLoaded, scm::RemoteUrlLoaded, scm::WatcherStarted, scm::FilesChanged,
                 scm::LeftoverWorktreesLoaded, scm::LeftoverRemoved, scm::LogFailed,
                 scm::AgentRequestReady>;

// The channel's message for a worker message: StatusLoaded folds as a
// snapshot, SyncProgress as a flag update, LeftoverWorktreesLoaded as a list
// result, RepoChanged as a refresh request (flag: reload the history),
// FilesChanged as a refresh-and-re-index request (generation: the epoch;
// flag: the history changed); the rest as they come.
ScmMessage scm_message(ScmWorkerMessage message);

// The worker message inside a channel message; none when it holds another
// payload.
const ScmWorkerMessage* scm_payload(const ScmMessage& message);

}  // namespace mossvane
