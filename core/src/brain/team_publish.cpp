#include "brain/team_publish.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "base/uuid.hpp"
#include "git/commands.hpp"
#include "git/filters_off_environment.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "memory/team_rules.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Plumbing runs with the repository's own hooks and fsmonitor switched off:
// its configuration may come from someone else.
std::vector<std::string> plumbing(std::vector<std::string> args) {
  std::vector<std::string> out = {"-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null"};
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// A memory file is JSON, where a line break inside the text is escaped;
// the record's own fields are checked as well as the raw bytes.
bool staged_file_holds_secret(const TeamPublicationProposal& proposal, const std::string& bytes) {
  if (text_holds_secret(bytes)) return true;
  if (proposal.kind != kTeamProposalKindMemory) return false;
  auto record = parse_memory_record(bytes);
  return record && memory_holds_secret(*record);
}

std::string secret_refusal(std::string_view id) {
  return "Proposal `" + std::string(id) + "` looks like it holds a secret; it is not published (" +
         kShareBlockSecret + ").";
}

// What the commit stage made, for the operator's index afterwards.
struct CommitStage {
  std::uint64_t changed = 0;
};

// git's index lock and our private index files, released on every way out.
class IndexLockHold {
 public:
  IndexLockHold() = default;
  ~IndexLockHold() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    if (fd_ >= 0) fs::remove(lock_, ec);
    for (const auto& f : scratch_files_) fs::remove(f, ec);
  }
  IndexLockHold(const IndexLockHold&) = delete;
  IndexLockHold& operator=(const IndexLockHold&) = delete;

  Status take(const fs::path& lock) {
    const int fd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
      return fail_text(std::string("Publication requires an idle Git index: ") + std::strerror(errno));
    fd_ = fd;
    lock_ = lock;
    return ok();
  }
  // Private index files, and the ".lock" git makes beside them.
  void remove_later(const fs::path& file) {
    scratch_files_.push_back(file);
    scratch_files_.push_back(fs::path(file.string() + ".lock"));
  }

 private:
  int fd_ = -1;
  fs::path lock_;
  std::vector<fs::path> scratch_files_;
};

// The published paths go into the operator's index where the operator's
// entry is absent or still the old HEAD's blob, so that their next ordinary
// commit keeps what was shared; any other staged change is left alone. The
// new index is built in a copy and renamed over the index while we still
// hold git's index lock.
Status sync_operator_index(const fs::path& folder, const fs::path& index, const fs::path& work_copy,
                           std::string_view old_head, const std::map<std::string, std::string>& published) {
  std::error_code ec;
  if (!fs::exists(index, ec)) return ok();
  fs::copy_file(index, work_copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail_text(ec.message());
  bool changed = false;
  for (const auto& [path, blob] : published) {
    auto entry = git_with_private_index(folder, work_copy, plumbing({"ls-files", "-s", "--", path}));
    if (!entry) return entry.error();
    bool take = false;
    if (entry->empty()) {
      take = true;
    } else if (entry->find('\n') == std::string::npos) {
      // "<mode> <blob> <stage>\t<path>"
      const std::size_t sp1 = entry->find(' ');
      const std::size_t sp2 = entry->find(' ', sp1 + 1);
      const std::size_t tab = entry->find('\t');
      if (sp1 != std::string::npos && sp2 != std::string::npos && tab != std::string::npos) {
        const std::string staged = entry->substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string stage = entry->substr(sp2 + 1, tab - sp2 - 1);
        auto old_blob = git_with_private_index(
            folder, work_copy,
            plumbing({"rev-parse", "--verify", "--quiet", std::string(old_head) + ":" + path}));
        take = stage == "0" && old_blob && *old_blob == staged && staged != blob;
      }
    }
    if (!take) continue;
    auto added = git_with_private_index(
        folder, work_copy, plumbing({"update-index", "--add", "--cacheinfo", "100644", blob, path}));
    if (!added) return added.error();
    changed = true;
  }
  if (!changed) return ok();
  fs::rename(work_copy, index, ec);
  if (ec) return fail_text(ec.message());
  return ok();
}

Status sync_index_step(const fs::path& top, const fs::path& index, const fs::path& work_copy,
                       std::string_view old_head, const std::map<std::string, std::string>& published,
                       const TeamPublishOptions& options) {
  if (options.before_index_sync) {
    if (auto st = options.before_index_sync(); !st) return st;
  }
  return sync_operator_index(top, index, work_copy, old_head, published);
}

Result<CommitStage> commit_selection(const fs::path& root,
                                     const std::vector<TeamPublicationProposal>& selection,
                                     const TeamPublishOptions& options) {
  std::error_code ec;
  const fs::path folder = fs::canonical(root, ec);
  if (ec) return fail_text(ec.message());
  // The workspace may be a subfolder of the repository: the bytes come from
  // it, while every index and tree path is taken from the top, with the
  // workspace's prefix in front.
  GitOutput top_out = run_git(plumbing({"rev-parse", "--show-toplevel"}), folder);
  if (top_out.code != 0) return fail_text(top_out.stderr);
  GitOutput prefix_out = run_git(plumbing({"rev-parse", "--show-prefix"}), folder);
  if (prefix_out.code != 0) return fail_text(prefix_out.stderr);
  const fs::path top = trim_ascii(top_out.stdout);
  const std::string prefix = trim_ascii(prefix_out.stdout);
  GitOutput index_out = run_git(plumbing({"rev-parse", "--git-path", "index"}), top);
  if (index_out.code != 0) return fail_text(index_out.stderr);
  const fs::path index = top / trim_ascii(index_out.stdout);
  const fs::path lock = fs::path(index.string() + ".lock");

  IndexLockHold hold;
  if (auto taken = hold.take(lock); !taken) return taken.error();
  const std::string uuid = new_uuid_v4();
  const fs::path private_index = index.parent_path() / ("team-publish-" + uuid + ".index");
  const fs::path operator_copy = index.parent_path() / ("team-publish-" + uuid + ".operator.index");
  hold.remove_later(private_index);
  hold.remove_later(operator_copy);

  auto git = [&](std::vector<std::string> args, const std::optional<std::string>& input = std::nullopt) {
    return git_with_private_index(top, private_index, plumbing(std::move(args)), input);
  };
  auto branch = git({"symbolic-ref", "HEAD"});
  if (!branch) return branch.error();
  auto head = git({"rev-parse", "HEAD"});
  if (!head) return head.error();
  auto head_tree = git({"rev-parse", *head + "^{tree}"});
  if (!head_tree) return head_tree.error();
  if (auto read = git({"read-tree", *head}); !read) return read.error();

  std::map<std::string, std::string> blobs;
  for (const auto& proposal : selection) {
    auto canonical = canonical_team_path(proposal.rel_path);
    if (!canonical) return canonical.error();
    if (*canonical != proposal.rel_path) return fail_text("Noncanonical proposal path");
    auto bytes = read_team_file_no_follow(folder, proposal.rel_path);
    if (!bytes && bytes.error().is(std::errc::too_many_symbolic_link_levels)) {
      return fail_text("Symlinks cannot be published as team content");
    }
    if (!bytes && bytes.error().is(std::errc::not_supported)) {
      return fail_text("Team proposal is not a regular file");
    }
    if (!bytes) return fail_text(bytes.error().text());
    if (team_content_revision(*bytes) != proposal.revision) {
      return fail_text("Proposal revision changed; re-stage before sharing");
    }
    if (staged_file_holds_secret(proposal, *bytes)) return fail_text(secret_refusal(proposal.id));
    auto blob = git({"hash-object", "-w", "--stdin"}, *bytes);
    if (!blob) return blob.error();
    const std::string index_path = prefix + proposal.rel_path;
    auto [it, inserted] = blobs.emplace(index_path, *blob);
    if (!inserted && it->second != *blob) return fail_text("Conflicting approved revisions for one path");
    if (auto added = git({"update-index", "--add", "--cacheinfo", "100644", *blob, index_path}); !added) {
      return added.error();
    }
  }
  auto tree = git({"write-tree"});
  if (!tree) return tree.error();
  if (options.after_write_tree) options.after_write_tree();

  auto branch_now = git({"symbolic-ref", "HEAD"});
  auto head_now = git({"rev-parse", "HEAD"});
  if (!branch_now || !head_now || *branch_now != *branch || *head_now != *head) {
    return fail_text(kHeadChangedMessage);
  }
  if (*tree == *head_tree) {
    // Nothing new to commit, but an earlier publication may have moved the
    // branch and then failed to update the operator's index: repair it now,
    // taking HEAD^ as the old side when HEAD is such a publication.
    std::string old_side = *head;
    auto parents = git({"rev-list", "--parents", "-n", "1", *head});
    auto subject = git({"log", "-1", "--format=%s", *head});
    if (parents && subject && std::count(parents->begin(), parents->end(), ' ') == 1 &&
        *subject == kTeamPublishCommitMessage) {
      old_side = *head + "^";
    }
    if (auto synced = sync_index_step(top, index, operator_copy, old_side, blobs, options); !synced) {
      return fail_text("The Git index could not take the shared files: " + synced.error().text());
    }
    return CommitStage{0};
  }

  auto diff = git({"diff-tree", "--no-color", "--no-ext-diff", "--no-textconv", "--no-commit-id",
                   "--name-only", "-r", *head_tree, *tree});
  if (!diff) return diff.error();
  std::uint64_t changed = 0;
  if (!diff->empty()) changed = static_cast<std::uint64_t>(std::count(diff->begin(), diff->end(), '\n')) + 1;

  auto commit = git({"commit-tree", *tree, "-p", *head, "-m", kTeamPublishCommitMessage});
  if (!commit) return commit.error();
  if (options.after_commit_tree) options.after_commit_tree();

  // Talked to over its input, so started here rather than by the runner; it
  // gets the runner's filter switch-off all the same.
  ProcessLaunch launch = git_command();
  launch.args = plumbing({"update-ref", "--stdin"});
  launch.working_dir = top;
  auto filters_off = untrusted_filters_off_environment(top);
  if (!filters_off) return std::move(filters_off).error();
  for (auto& kv : *filters_off) launch.set_env.push_back(std::move(kv));
  launch.stdin_mode = StdinMode::Pipe;
  auto spawned = ChildProcess::spawn(launch);
  if (!spawned) return fail_text(spawned.error().text());
  ChildProcess& child = *spawned;
  if (child.stdin_fd() < 0) return fail_text("Missing Git stdin");
  if (child.stdout_fd() < 0) return fail_text("Missing Git stdout");
  PipeLineReader answers(child.stdout_fd());
  Status transaction =
      run_publication_ref_transaction(child, answers, *commit, *head, top, private_index, *branch);
  child.close_stdin();
  // Closing its input ends a healthy update-ref at once; the limit only
  // bounds a git that stopped answering.
  RunOptions finish;
  finish.timeout = std::chrono::seconds(60);
  ProcessResult rest = child.collect(finish);
  if (!transaction) return transaction.error();
  if (!rest.status.success()) return fail_text(lossy_utf8(rest.stderr_bytes));

  if (auto synced = sync_index_step(top, index, operator_copy, *head, blobs, options); !synced) {
    return fail_text("Exact content is committed; the Git index could not take the shared files: " +
                     synced.error().text());
  }
  return CommitStage{changed};
}

Status write_line(ChildProcess& git, std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(git.stdin_fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_text(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

Status expect_answer(PipeLineReader& answers, std::string_view expected, const char* refusal) {
  auto line = answers.read_line();
  if (!line) return line.error();
  if (!*line || trim_ascii(**line) != expected) return fail_text(refusal);
  return ok();
}

}  // namespace

Result<std::optional<std::string>> PipeLineReader::read_line() {
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return std::optional<std::string>(std::move(line));
    }
    if (fd_ < 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno, std::strerror(errno));
    }
    if (ready == 0) return fail_text("git did not answer in time");
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno_error(errno, std::strerror(errno));
    }
    if (n == 0) {
      fd_ = -1;
      break;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  if (buffer_.empty()) return std::optional<std::string>();
  std::string last = std::move(buffer_);
  buffer_.clear();
  return std::optional<std::string>(std::move(last));
}

Result<std::string> git_with_private_index(const fs::path& folder, const fs::path& private_index,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& stdin_bytes) {
  GitRequest request;
  request.args = args;
  request.folder = folder;
  request.env = {{"GIT_INDEX_FILE", private_index.string()}, {"GIT_LITERAL_PATHSPECS", "1"}};
  request.stdin_bytes = stdin_bytes;
  const GitOutput out = system_git_runner().run(request);
  if (out.spawn_error) return fail_text(out.stderr);
  if (out.code != 0) {
    std::string err = out.stderr;
    if (err.empty()) err = "git exited with " + std::to_string(out.code);
    return fail_text(std::move(err));
  }
  return trim_ascii(out.stdout);
}

Status run_publication_ref_transaction(ChildProcess& git, PipeLineReader& answers,
                                       std::string_view new_commit, std::string_view old_commit,
                                       const fs::path& folder, const fs::path& private_index,
                                       std::string_view expected_branch) {
  constexpr const char* kPrepareFailed = "Could not prepare publication ref transaction";
  if (auto st = write_line(git, "start"); !st) return st;
  if (auto st = write_line(git, "update HEAD " + std::string(new_commit) + " " + std::string(old_commit));
      !st) {
    return st;
  }
  if (auto st = write_line(git, "prepare"); !st) return st;
  if (auto st = expect_answer(answers, "start: ok", kPrepareFailed); !st) return st;
  if (auto st = expect_answer(answers, "prepare: ok", kPrepareFailed); !st) return st;
  auto branch = git_with_private_index(folder, private_index, plumbing({"symbolic-ref", "HEAD"}));
  if (!branch) return branch.error();
  if (trim_ascii(*branch) != expected_branch) return fail_text(kHeadChangedMessage);
  if (auto st = write_line(git, "commit"); !st) return st;
  return expect_answer(answers, "commit: ok", "Publication ref transaction did not commit");
}

Result<std::vector<TeamPublicationProposal>> select_team_proposals(
    const fs::path& root, const std::optional<std::vector<std::string>>& ids,
    std::vector<std::string>* held_back) {
  auto outbox = load_team_outbox(root);
  if (!outbox) return outbox.error();
  std::vector<TeamPublicationProposal> selected;
  if (!ids) {
    selected = outbox->proposals;
  } else {
    for (const auto& id : *ids) {
      auto it = std::find_if(outbox->proposals.begin(), outbox->proposals.end(),
                             [&](const TeamPublicationProposal& p) { return p.id == id; });
      if (it == outbox->proposals.end()) {
        return fail_text("No team publication proposal `" + id + "`. Stage the memory or skill first.");
      }
      selected.push_back(*it);
    }
  }
  std::vector<TeamPublicationProposal> clean;
  for (const auto& p : selected) {
    // The path is re-checked before it is joined: the outbox is a local file
    // anyone with the checkout can edit.
    auto canonical = canonical_team_path(p.rel_path);
    Result<std::string> bytes = canonical ? read_team_file_no_follow(root, *canonical) : canonical.error();
    if (!bytes && bytes.error().is(std::errc::too_many_symbolic_link_levels)) {
      return fail_text("Symlinks cannot be published as team content");
    }
    if (!bytes)
      return fail_text("Proposal `" + p.id + "` path `" + p.rel_path + "` is missing; left unstaged.");
    if (team_content_revision(*bytes) != p.revision) {
      return fail_text("Proposal `" + p.id +
                       "` changed since it was staged (revision mismatch). Re-stage the exact content before "
                       "publishing.");
    }
    // A flagged file stays in the outbox, out of this publication only:
    // once pushed, git history is not a delete.
    if (staged_file_holds_secret(p, *bytes)) {
      if (held_back && std::find(held_back->begin(), held_back->end(), p.id) == held_back->end())
        held_back->push_back(p.id);
      continue;
    }
    clean.push_back(p);
  }
  return clean;
}

Result<TeamPublishOutcome> publish_team_brain(const fs::path& root,
                                              const std::optional<std::vector<std::string>>& ids,
                                              bool deliver, const TeamPublishOptions& options) {
  const fs::path team_dir = team_brain_dir(root);
  std::error_code ec;
  const auto team_status = fs::symlink_status(team_dir, ec);
  if (ec || !fs::exists(team_status)) return TeamPublishOutcome{"No team brain in this project.", 0, false};
  if (auto linked = check_team_dir_not_linked(team_dir); !linked) return linked.error();
  if (auto records = load_memory_record_dir(team_dir); !records) return fail_text(records.error().text());

  std::vector<std::string> held_back;
  auto selection = select_team_proposals(root, ids, &held_back);
  if (!selection) return selection.error();
  std::string held_note;
  if (!held_back.empty()) {
    held_note = " Not published, it looks like it holds a secret (" + std::string(kShareBlockSecret) + "):";
    for (const auto& id : held_back) held_note += " `" + id + "`";
    held_note += ".";
  }
  if (options.after_selection) options.after_selection();
  std::uint64_t shared = 0;
  if (!selection->empty()) {
    auto stage = commit_selection(root, *selection, options);
    if (!stage) return stage.error();
    shared = stage->changed;
  }
  bool pushed = false;
  if (deliver) {
    const DeliveryResult delivery = deliver_team_commits(root, options.delivery);
    if (delivery.kind == DeliveryResult::Kind::Pending) {
      return TeamPublishOutcome{
          "Committed " + std::to_string(shared) +
              " team brain files locally; delivery pending (no safe upstream or unrelated "
              "history)." +
              held_note,
          shared, false, held_back};
    }
    if (delivery.kind == DeliveryResult::Kind::Failed) {
      return fail_text("Exact content is committed locally; delivery failed, proposals retained for retry: " +
                       delivery.error);
    }
    pushed = true;
  }

  {
    auto guard = brain_write_lock(root);
    const std::string failed =
        "Exact content is committed locally; outbox acknowledgment failed, retry safely: ";
    if (!guard.ok()) return fail_text(failed + guard.error().text());
    auto outbox = load_team_outbox(root);
    if (!outbox) return fail_text(failed + outbox.error().text());
    std::erase_if(outbox->proposals, [&](const TeamPublicationProposal& p) {
      return std::find(selection->begin(), selection->end(), p) != selection->end();
    });
    if (auto saved = save_team_outbox(root, *outbox); !saved) return fail_text(failed + saved.error().text());
  }

  const std::string n = std::to_string(shared);
  TeamPublishOutcome outcome;
  if (shared == 0) {
    outcome = deliver ? TeamPublishOutcome{"Team brain pushed \u2014 teammates are up to date.", 0, true}
                      : TeamPublishOutcome{"Nothing new to share.", 0, false};
  } else {
    outcome = deliver
                  ? TeamPublishOutcome{"Shared " + n + " team brain files with your team.", shared, pushed}
                  : TeamPublishOutcome{"Committed " + n + " team brain files locally.", shared, false};
  }
  outcome.message += held_note;
  outcome.held_back = std::move(held_back);
  return outcome;
}

}  // namespace mossvane
