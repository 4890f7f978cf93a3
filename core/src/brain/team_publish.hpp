// Publication of the team brain: commits exactly the approved bytes of the
// staged proposals onto the branch that HEAD points at, optionally delivers
// the branch to its upstream, then drops the published proposals from the
// outbox. The commit is built beside the operator's work: a private index is
// filled from HEAD's tree, the approved blobs are written into it, a tree and
// a commit are made from it, and the branch moves through one guarded
// reference transaction while git's own "index.lock" is held. Afterwards the
// operator's index takes the new entries of exactly the published paths
// (where the operator had not staged something else for them), so that the
// next ordinary commit keeps what was just shared.
//
// Threads: the caller's worker thread; everything blocks on git. The private
// index reaches only the child processes' environment.
// Failures: error texts, as shown to the operator and the agent; no failure
// leaves the lock file or a private index behind, and the outbox changes only
// after a successful publication.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"
#include "brain/team_delivery.hpp"
#include "memory/team_outbox.hpp"

namespace mossvane {

inline constexpr const char* kTeamPublishCommitMessage = "brain: share exact approved team content";
inline constexpr const char* kHeadChangedMessage = "HEAD changed during publication; retry";

struct TeamPublishOutcome {
  std::string message;
  std::uint64_t shared = 0;
  bool pushed = false;
  // Selected proposals left out because they look like they hold a secret;
  // they stay in the outbox and are named in the message.
  std::vector<std::string> held_back;
};

struct TeamPublishOptions {
  DeliveryOptions delivery;
  // Runs after the proposals are selected, before the commit stage reads
  // them again.
  std::function<void()> after_selection;
  // Runs right after the new tree is written, before HEAD is checked again
  // (lets a test move HEAD at the worst moment).
  std::function<void()> after_write_tree;
  // Runs after the commit object is made, before the reference transaction.
  std::function<void()> after_commit_tree;
  // Runs before the operator's index takes the published entries; a
  // failure stands for that update failing.
  std::function<Status()> before_index_sync;
};

// The proposals to publish, in order: all of them, or the first with each
// listed id (an id listed twice is selected twice). Each file must still
// hold the staged revision. A file that looks like it holds a secret is
// left out, its id added to `held_back` when given.
Result<std::vector<TeamPublicationProposal>> select_team_proposals(
    const std::filesystem::path& root, const std::optional<std::vector<std::string>>& ids,
    std::vector<std::string>* held_back = nullptr);

// git with GIT_INDEX_FILE and GIT_LITERAL_PATHSPECS=1 set for the child
// only. Returns the trimmed standard output, or git's standard error (not
// trimmed) on a non-zero exit, or the start error's text.
Result<std::string> git_with_private_index(const std::filesystem::path& folder,
                                           const std::filesystem::path& private_index,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& stdin_bytes = std::nullopt);

// Reads "\n"-terminated lines from a child's output pipe.
class PipeLineReader {
 public:
  explicit PipeLineReader(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(60))
      : fd_(fd), timeout_(timeout) {}
  // The next line without its line feed; none at the end of output.
  Result<std::optional<std::string>> read_line();

 private:
  int fd_;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
};

// The guarded move of the branch, talking to a running "update-ref --stdin":
// start, update HEAD new old, prepare; then HEAD must still name
// `expected_branch`; then commit.
Status run_publication_ref_transaction(ChildProcess& git, PipeLineReader& answers,
                                       std::string_view new_commit, std::string_view old_commit,
                                       const std::filesystem::path& folder,
                                       const std::filesystem::path& private_index,
                                       std::string_view expected_branch);

// Publishes the selected proposals (all when `ids` is none); with `deliver`
// the branch is pushed to its upstream when that is plainly safe.
Result<TeamPublishOutcome> publish_team_brain(const std::filesystem::path& root,
                                              const std::optional<std::vector<std::string>>& ids,
                                              bool deliver, const TeamPublishOptions& options = {});

}  // namespace mossvane
