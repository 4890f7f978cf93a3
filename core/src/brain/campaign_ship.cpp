/*
 * Ships a finished campaign: it checks that the campaign is ready, runs an optional verify
 * command, then merges the campaign's branch into the main worktree or commits the campaign's
 * files there. ship_campaign drives this, and the outcome it collects is turned into the answer
 * text by describe_promotion. A slot in a process-wide set keeps two ships of one campaign apart,
 * while the brain lock covers the check and the move to Promoting. A failed gate, merge or commit
 * puts the campaign back to ReadyForReview; Done is written after the git work. The remaining
 * entry points wrap ship_campaign for a finished mission or a background job.
 */
#include "brain/campaign_ship.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "base/process.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/quest_store.hpp"
#include "git/commands.hpp"
#include "git/filters_off_environment.hpp"
#include "git/mission_worktrees.hpp"
#include "git/program_commit.hpp"
#include "git/worktree.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// ---- registry ----

std::mutex& ship_mutex() {
  // A function-local static is built on first use, and the language makes that safe between
  // threads. This mutex guards the set below, so hold it for any access to ships_in_flight.
  static std::mutex m;
  return m;
}

// One key for each ship now running in this process. Nothing is written to disk, so the set starts
// empty with every process.
std::set<std::string>& ships_in_flight() {
  static std::set<std::string> s;
  return s;
}

// The line feed keeps the two parts distinct: folder /w and campaign c1 give "/w", a line feed,
// then "c1". The slot and campaign_ship_running must build keys the same way or they would miss
// each other.
std::string ship_key(const fs::path& root, std::string_view campaign_id) {
  return canonical_or_given(root).string() + '\n' + std::string(campaign_id);
}

// ---- gate ----

// Keeps the last bytes of a stream that may be far longer than what is shown.
class TailBuffer {
 public:
  // Trims only once the text passes 128 KiB, and then back to the last 64 KiB, so a stream of
  // small pieces does not shift the buffer on each call. A single piece of 200 KiB also ends up as
  // its last 64 KiB.
  void add(std::string_view piece) {
    text_.append(piece);
    if (text_.size() > 2 * kKeep) text_.erase(0, text_.size() - kKeep);
  }
  // Moves the text out, so call it once, after the process has ended and no callback can add more.
  std::string take() { return std::move(text_); }

 private:
  static constexpr std::size_t kKeep = 64 * 1024;
  std::string text_;
};

// Runs the command through the given shell's -c and hands its output to the two tail buffers
// instead of the result. Both buffers are captured by reference and must outlive the run.
Result<ProcessResult> run_shell(const std::string& shell, const std::string& command, const fs::path& folder,
                                std::stop_token stop, std::chrono::milliseconds timeout, TailBuffer& out,
                                TailBuffer& err) {
  ProcessLaunch launch;
  launch.program = shell;
  launch.args = {"-c", command};
  launch.working_dir = folder;
  // With this set to 0, git fails instead of asking for credentials on a terminal, so a gate that
  // fetches does not hang on a prompt nobody sees.
  launch.set_env = {{"GIT_TERMINAL_PROMPT", "0"}};
  launch.stdin_mode = StdinMode::Null;
  // A group of its own lets a signal reach the shell's children as well as the shell.
  launch.grouping = ProcessGrouping::NewGroup;
  RunOptions options;
  options.capture_limit = 0;  // the tails below are all that is shown
  options.timeout = timeout;
  options.on_stdout = [&out](std::string_view piece) { out.add(piece); };
  options.on_stderr = [&err](std::string_view piece) { err.add(piece); };
  return run_process(launch, options, stop);
}

// ---- git ----

std::string list_files(const std::vector<std::string>& files) {
  // Caps the list so that a large change does not flood the message: 23 files give 20 names and
  // then " and 3 more".
  constexpr std::size_t kShown = 20;
  std::string out;
  for (std::size_t i = 0; i < files.size() && i < kShown; ++i) {
    if (i > 0) out += ", ";
    out += files[i];
  }
  if (files.size() > kShown) out += " and " + std::to_string(files.size() - kShown) + " more";
  return out;
}

// Derives the branch name from the id alone, for when no integration worktree is there to tell it.
// The "campaign-" prefix must match the name ship_campaign passes to find_campaign_worktree.
std::string campaign_branch(std::string_view campaign_id) {
  return std::string(kWorktreeBranchPrefix) + worktree_slug("campaign-" + std::string(campaign_id));
}

// A merge, rebase or cherry-pick left half done in the main worktree: the
// refusal text, or none.
std::optional<std::string> operation_in_progress(const fs::path& repo) {
  const std::string refusal = "a merge, rebase or cherry-pick is under way in " + repo.string() +
                              "; finish or abort it, then ship again.";
  for (const char* marker : {"MERGE_HEAD", "rebase-merge", "rebase-apply", "CHERRY_PICK_HEAD"}) {
    // git is asked where each marker lives because in a linked worktree .git is a file, not a
    // folder, so a path built by hand could be wrong. A marker git cannot resolve is passed over.
    GitOutput where = run_git(program_commit_args({"rev-parse", "--git-path", marker}), repo);
    if (where.code != 0) continue;
    fs::path path(std::string(trim_unicode(where.stdout)));
    // git may print the path relative to the folder it ran in, which is repo and not this
    // process's own working folder.
    if (path.is_relative()) path = repo / path;
    std::error_code ec;
    if (fs::exists(path, ec)) return refusal;
  }
  return std::nullopt;
}

// The files the branch changed since it left HEAD's history: what its merge
// writes in the checkout.
Result<std::vector<std::string>> files_the_merge_writes(const fs::path& repo, const std::string& branch) {
  // NUL separators keep unusual file names unquoted. With renames off, a moved file is listed
  // under both its old and new path, and the merge touches both.
  std::vector<std::string> args = {"diff", "--name-only", "-z", "--no-renames"};
  args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  // Three dots compare the branch with its merge base with HEAD, so files changed only on HEAD
  // since then are not listed. The closing "--" stops git from reading the range as a path.
  args.insert(args.end(), {"--end-of-options", "HEAD..." + branch, "--"});
  GitOutput diff = run_git(git_query_args(args), repo);
  if (Status listed = git_result_from_output(diff); !listed) return listed.error();
  std::vector<std::string> files;
  for (std::string& path : split_nul(diff.stdout)) {
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

// True only below the folder: "src/a" is inside "src", while "src" itself and "srcx/a" are not.
// The slash check is what tells the last one apart.
bool inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

// A path clashes when it is the same file or when one side needs a folder where the other has a
// file. A changed "docs" therefore hits a merged "docs/a.md", and a changed "docs/a.md" hits a
// merged "docs". The answer keeps the order of the merged list.
std::vector<std::string> merge_overlaps_operator_changes(const std::set<std::string>& changed,
                                                         const std::vector<std::string>& merged) {
  std::vector<std::string> overlap;
  for (const std::string& file : merged) {
    const bool hit = std::any_of(changed.begin(), changed.end(), [&](const std::string& mine) {
      return mine == file || inside(file, mine) || inside(mine, file);
    });
    if (hit) overlap.push_back(file);
  }
  return overlap;
}

namespace {

// Why the main worktree cannot take the branch's merge now, or none. The
// operator's own uncommitted changes stay where they are when the merge
// writes none of their files, as git's own merge into a changed checkout
// allows: staged changes stop it (the merge commit would take them), and so
// does a changed or untracked file the merge would write.
std::optional<std::string> main_tree_not_ready(const fs::path& repo, const std::string& branch) {
  if (std::optional<std::string> busy = operation_in_progress(repo)) return busy;
  Result<CheckoutChanges> changes = checkout_changes(repo);
  if (!changes) return changes.error().text();
  if (changes->paths.empty()) return std::nullopt;
  // Staged changes are refused before the overlap is looked at, since they would enter the merge
  // commit even if the merge touches none of those files.
  if (!changes->staged.empty()) {
    return "you have staged changes in " + repo.string() + " (" + list_files(changes->staged) +
           "), which the merge commit would take in. Unstage them (your files keep the changes), then ship "
           "again; nothing was merged.";
  }
  Result<std::vector<std::string>> merged = files_the_merge_writes(repo, branch);
  if (!merged) return merged.error().text();
  const std::vector<std::string> overlap = merge_overlaps_operator_changes(changes->paths, *merged);
  if (overlap.empty()) return std::nullopt;
  return "the campaign's merge would write files you have changed and not committed in " + repo.string() +
         ": " + list_files(overlap) +
         ". Commit or undo your changes to those files, then ship again; nothing was merged and your files "
         "are as they were.";
}

// Reads the staged blobs through one `git cat-file --batch` and tells which
// look like they hold secrets: what the commit will carry, whatever the
// working copy says now, streamed at any size. Text is scanned in windows
// that overlap by more than any secret the redaction knows is long, so a
// secret across a window edge is still seen; a blob holding NUL is binary
// and not scanned.
class StagedBlobScan {
 public:
  // The paths must be in the same order as the object ids sent to git, because results are matched
  // to them by position alone.
  explicit StagedBlobScan(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  // Walks git's batch format: a header line, as many body bytes as the header says, then one line
  // feed. Pieces may break anywhere. With a header ending in "blob 5", a piece ending in "hel"
  // leaves remaining_ at 2; the next piece "lo" and a line feed brings it to 0, finishes the blob
  // and consumes the trailer.
  void feed(std::string_view piece) {
    while (!piece.empty()) {
      if (remaining_ == 0 && !in_trailer_) {
        const std::size_t nl = piece.find('\n');
        // Without a line feed in the piece, substr takes all of it, so a header split over several
        // pieces is gathered here until its end arrives.
        header_.append(piece.substr(0, nl));
        if (nl == std::string_view::npos) return;
        piece.remove_prefix(nl + 1);
        start_blob();
        continue;
      }
      if (remaining_ > 0) {
        const std::size_t take = std::min<std::uint64_t>(remaining_, piece.size());
        add_bytes(piece.substr(0, take));
        piece.remove_prefix(take);
        remaining_ -= take;
        if (remaining_ == 0) {
          finish_blob();
          in_trailer_ = true;
        }
        continue;
      }
      // The line feed after a blob's bytes.
      piece.remove_prefix(1);
      in_trailer_ = false;
    }
  }

  const std::vector<std::string>& suspicious() const { return suspicious_; }
  // True once every path has had its answer and nothing is half read. Output cut off within a
  // header also fails this, because next_ then still lags behind the path count.
  bool complete() const { return next_ == paths_.size() && remaining_ == 0 && !in_trailer_; }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;
  static constexpr std::size_t kOverlap = std::size_t{64} << 10;

  void start_blob() {
    const std::string header = std::exchange(header_, {});
    // The size is the last field of the header, so it is found from the right. Taking header_ with
    // exchange above also empties it for the next object.
    const std::size_t space = header.rfind(' ');
    std::uint64_t size = 0;
    const bool is_blob = header.find(" blob ") != std::string::npos && space != std::string::npos;
    if (is_blob) {
      const std::string_view digits = std::string_view(header).substr(space + 1);
      std::from_chars(digits.data(), digits.data() + digits.size(), size);
    }
    window_.clear();
    binary_ = false;
    found_ = false;
    remaining_ = size;
    if (remaining_ == 0) finish_blob();  // empty or missing: nothing to scan, no body follows
    // An empty blob still has a line feed after its zero bytes, whereas a "missing" line has no
    // body and no trailer. Mixing the two up would shift the reading of every header that follows.
    if (is_blob && size == 0) in_trailer_ = true;
  }

  void add_bytes(std::string_view bytes) {
    // Once the verdict is known the bytes are dropped, but feed goes on counting them to find the
    // next header. A blob already found to hold a secret stays reported even if a NUL follows
    // later.
    if (binary_ || found_) return;
    if (bytes.find('\0') != std::string_view::npos) {
      binary_ = true;
      return;
    }
    window_.append(bytes);
    // The first scan comes at 1 MiB plus 64 KiB. It keeps 64 KiB, so the next one comes about 1
    // MiB of text later and memory stays bounded for a blob of any size.
    if (window_.size() >= kWindow + kOverlap) scan_window(false);
  }

  void scan_window(bool last) {
    // Redaction serves as the detector: if it would alter the text, the text holds something it
    // takes for a secret.
    if (redact_secrets(window_) != window_) found_ = true;
    if (!last && window_.size() > kOverlap) window_.erase(0, window_.size() - kOverlap);
  }

  void finish_blob() {
    // Scans what has gathered since the last full window, which for a small file is the whole of
    // it.
    if (!binary_ && !found_ && !window_.empty()) scan_window(true);
    if (found_ && !binary_ && next_ < paths_.size()) suspicious_.push_back(paths_[next_]);
    window_.clear();
    // Advances for binary, empty and missing objects too, because each of them uses up one path.
    ++next_;
  }

  std::vector<std::string> paths_;
  std::vector<std::string> suspicious_;
  std::size_t next_ = 0;
  std::string header_;
  std::uint64_t remaining_ = 0;
  bool in_trailer_ = false;
  std::string window_;
  bool binary_ = false;
  bool found_ = false;
};

// The staged files (added or changed regular files) that look like they
// hold secrets, read from the index's blobs.
Result<std::vector<std::string>> staged_secret_bearing(const fs::path& root) {
  // Reads the index, not the working files. With renames off each entry is exactly two fields, the
  // metadata and one path, which the loop's step of two depends on; full ids are what cat-file is
  // given below.
  GitOutput raw =
      run_git(program_commit_args({"diff", "--cached", "--raw", "-z", "--no-abbrev", "--no-renames"}), root);
  if (Status listed = git_result_from_output(raw); !listed) return listed.error();
  std::vector<std::string> paths;
  std::string ids;
  const std::vector<std::string> fields = split_nul(raw.stdout);
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    // ":<old mode> <new mode> <old id> <new id> <status>" then the path.
    std::istringstream meta(fields[i]);
    std::string old_mode, new_mode, old_id, new_id, status;
    meta >> old_mode >> new_mode >> old_id >> new_id >> status;
    // A deletion has no new content to read. The two accepted modes are git's plain and executable
    // files, so symbolic links and submodules are left out.
    if (status == "D" || (new_mode != "100644" && new_mode != "100755")) continue;
    paths.push_back(fields[i + 1]);
    // Appended in step with paths: git answers in the order of its input, and the scan relies on
    // that.
    ids += new_id + "\n";
  }
  if (paths.empty()) return std::vector<std::string>{};
  StagedBlobScan scan(paths);
  // Streamed through the scan, so started here rather than by the runner;
  // it gets the runner's filter switch-off all the same.
  ProcessLaunch launch = git_command("git");
  launch.args = git_query_args({"cat-file", "--batch"});
  launch.working_dir = root;
  auto filters_off = untrusted_filters_off_environment(root);
  if (!filters_off) return std::move(filters_off).error();
  for (auto& kv : *filters_off) launch.set_env.push_back(std::move(kv));
  launch.stdin_mode = StdinMode::Bytes;
  // The ids travel over standard input, so the number of staged files is not bound by the limit on
  // command-line length.
  launch.stdin_bytes = std::move(ids);
  RunOptions options;
  options.capture_limit = 0;  // streamed through the scan, never held whole
  options.on_stdout = [&scan](std::string_view piece) { scan.feed(piece); };
  auto ran = run_process(launch, options);
  if (!ran) return std::move(ran).error();
  // A clean exit alone is not enough. If the output ended early, the unread files would look free
  // of secrets, so an incomplete scan is an error and the commit does not go ahead.
  if (!ran->status.exited() || ran->status.exit_code != 0 || !scan.complete())
    return fail_text("could not read the staged files to check them for secrets: " +
                     std::string(trim_unicode(lossy_utf8(ran->stderr_bytes))));
  return scan.suspicious();
}

// The files the campaign's runs changed in the operator's checkout, without
// those the operator had changed before it began, committed as
// "campaign: <title>" unless one of them looks like it holds secrets. The
// committed files.
Result<std::vector<std::string>> commit_serial_campaign(const fs::path& root, const fs::path& workspace,
                                                        std::string_view campaign_id,
                                                        const std::string& title) {
  // Stops here during a half-done merge or rebase, before anything is staged, as a commit made
  // then would become part of that operation.
  if (std::optional<std::string> busy = operation_in_progress(root)) return fail_text(*busy);
  const CampaignCheckout checkout = load_campaign_checkout(workspace, campaign_id);
  const ProgramCommitPaths paths = program_commit_paths(checkout.own_files, checkout.operator_files);
  // Handed to commit_program_paths as its check on the staged files. An error from the scan itself
  // refuses the commit just as a suspicious file does.
  auto refuse_secrets = [&](const std::vector<std::string>& staged) -> Status {
    Result<std::vector<std::string>> checked = staged_secret_bearing(root);
    if (!checked) return checked.error();
    // Only the campaign's files are judged: the operator's own staging is
    // not what this commit takes.
    std::vector<std::string> suspicious;
    for (const std::string& path : *checked) {
      if (std::find(staged.begin(), staged.end(), path) != staged.end()) suspicious.push_back(path);
    }
    if (suspicious.empty()) return ok();
    return fail_text("refusing to commit: " + list_files(suspicious) +
                     " may hold secrets (left unstaged). Remove the secrets or ignore those files, then ship "
                     "again");
  };
  Result<std::optional<ProgramCommit>> committed =
      commit_program_paths(root, paths.commit, "campaign: " + title, system_git_runner(), refuse_secrets);
  if (!committed) return committed.error();
  // Work the missions already committed leaves nothing here: that ships.
  if (!*committed) return std::vector<std::string>{};
  std::vector<std::string> files = std::move((*committed)->files);
  std::sort(files.begin(), files.end());
  return files;
}

// Cleans up after a merge, so the branch must already be in HEAD when this is called. Both the
// fresh merge and the already-merged case in merge_integration end here.
PromotionOutcome finish_promotion(const fs::path& repo, std::string_view campaign_id,
                                  const std::optional<CampaignWorktree>& worktree, const std::string& branch,
                                  const std::string& head, const std::optional<std::string>& gate) {
  PromotionOutcome out;
  out.head = head;
  out.branch = branch;
  out.gate = gate;
  if (worktree) {
    out.path = worktree->path;
    // A failed removal does not undo the merge, so it is reported as its own kind and not as
    // Failed, and ship_campaign still marks the campaign Done. The path was set beforehand so that
    // the message can name the leftover folder.
    Result<WorktreeRemoval> removed = remove_worktree_and_branch(repo, *worktree);
    if (!removed) {
      out.kind = PromotionOutcome::Kind::MergedCleanupFailed;
      out.error = removed.error().text();
      return out;
    }
  } else {
    // Merged into HEAD, so the plain delete cannot lose commits.
    (void)run_git(program_commit_args({"branch", "-d", branch}), repo);
  }
  (void)run_git(program_commit_args({"worktree", "prune"}), repo);
  (void)tidy_campaign_worktrees(repo, std::string(campaign_id), {});
  out.kind = PromotionOutcome::Kind::Merged;
  return out;
}

PromotionOutcome merge_integration(const fs::path& repo, std::string_view campaign_id,
                                   const std::string& title, const std::optional<CampaignWorktree>& worktree,
                                   const std::string& branch, const std::optional<std::string>& gate) {
  auto failed = [&](std::string error) {
    PromotionOutcome out;
    out.kind = PromotionOutcome::Kind::Failed;
    out.error = std::move(error);
    if (worktree) out.path = worktree->path;
    out.branch = branch;
    out.gate = gate;
    return out;
  };
  // Makes a repeated ship work: if an earlier one merged but stopped before its cleanup, this goes
  // straight to the cleanup without asking whether the checkout could take a merge.
  if (is_merged_into_head(repo, branch)) {
    return finish_promotion(repo, campaign_id, worktree, branch, short_head_label(repo), gate);
  }
  // Must come before the merge, as its refusals promise that nothing was merged.
  if (std::optional<std::string> refusal = main_tree_not_ready(repo, branch)) return failed(*refusal);
  Result<MergeResult> merged = merge_branch_no_ff(repo, branch, promotion_merge_message(title));
  if (merged && merged->merged) {
    return finish_promotion(repo, campaign_id, worktree, branch, short_head_label(repo), gate);
  }
  // A result that holds a value but is not merged means conflicts. Without a worktree to resolve
  // them in, the main checkout is named instead.
  if (merged) {
    PromotionOutcome out;
    out.kind = PromotionOutcome::Kind::Conflicted;
    out.conflicts = merged->conflicted;
    out.path = worktree ? worktree->path : repo.string();
    out.branch = branch;
    out.gate = gate;
    return out;
  }
  // The merge call reported an error, yet the merge may still have landed. Git's history decides,
  // so work already in HEAD is not reported as failed.
  if (is_merged_into_head(repo, branch)) {
    return finish_promotion(repo, campaign_id, worktree, branch, short_head_label(repo), gate);
  }
  return failed(merged.error().text());
}

std::string gate_part(const std::optional<std::string>& gate) {
  return gate ? " Gate: " + *gate : std::string();
}

}  // namespace

std::string promotion_merge_message(std::string_view title) {
  return "Promote campaign: " + std::string(title);
}

// The answer can be out of date as soon as it is returned, so it suits display. To keep a second
// ship out, take a CampaignShipSlot and check held().
bool campaign_ship_running(const fs::path& root, std::string_view campaign_id) {
  const std::string key = ship_key(root, campaign_id);
  std::lock_guard lock(ship_mutex());
  return ships_in_flight().count(key) > 0;
}

CampaignShipSlot::CampaignShipSlot(const fs::path& root, std::string_view campaign_id)
    : key_(ship_key(root, campaign_id)) {
  std::lock_guard lock(ship_mutex());
  // insert reports whether the key was new, so testing and claiming happen in one step under the
  // lock.
  held_ = ships_in_flight().insert(key_).second;
}

CampaignShipSlot::~CampaignShipSlot() {
  // A slot that was refused must not erase the key, or it would free the campaign while the first
  // ship is still running.
  if (!held_) return;
  std::lock_guard lock(ship_mutex());
  ships_in_flight().erase(key_);
}

std::string gate_output_tail(std::string_view text) {
  if (text.size() <= kGateOutputTail) return std::string(text);
  // A cut by bytes can land inside a UTF-8 character. Continuation bytes have the form 10xxxxxx,
  // so the cut moves forward past them: landing on the second byte of a two-byte character drops
  // that one byte. The tail may thus be slightly shorter than the limit, before the ellipsis is
  // added.
  std::size_t cut = text.size() - kGateOutputTail;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  return "\u2026" + std::string(text.substr(cut));
}

namespace {

// Verifies a branch that has no worktree by checking it out in a temporary folder, running the
// given gate there and removing the folder again. Failing to set this up yields an error in the
// result, which ship_campaign treats like a failed gate.
VerifyGateResult gate_on_branch_checkout(const fs::path& repo, const std::string& branch,
                                         const std::function<VerifyGateResult(const fs::path&)>& run) {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "mossvane-gate-XXXXXX").string();
  // mkdtemp replaces the six X's in the string itself, so pattern holds the real path only after
  // this call. A failed lookup of the temporary folder is caught first.
  if (ec || ::mkdtemp(pattern.data()) == nullptr)
    return {"", "could not make a scratch folder to verify " + branch};
  const fs::path scratch(pattern);
  // Detached, so the checkout works even if the branch is checked out elsewhere, and a commit made
  // by the gate would not move the branch.
  GitOutput added =
      run_git(program_commit_args({"worktree", "add", "--detach", scratch.string(), branch}), repo);
  VerifyGateResult result;
  if (added.code != 0) {
    result = {"",
              "could not check out " + branch + " to verify it: " + std::string(trim_unicode(added.stderr))};
  } else {
    result = run(scratch);
    (void)run_git(program_commit_args({"worktree", "remove", "--force", scratch.string()}), repo);
  }
  // Also clears the folder when the checkout failed or git's own removal left something. The prune
  // comes after it because git drops only the records of worktrees whose folders are gone.
  fs::remove_all(scratch, ec);
  (void)run_git(program_commit_args({"worktree", "prune"}), repo);
  return result;
}

}  // namespace

// Runs the command and boils the run down to a one-line summary plus an error that is set unless
// the exit code was 0. Failing to start, timing out and being cancelled each set the error with
// their own wording.
VerifyGateResult run_verify_gate(const std::string& command, const fs::path& folder, std::stop_token stop,
                                 std::chrono::milliseconds timeout) {
  const std::string cmd(trim_unicode(command));
  TailBuffer out, err;
  Result<ProcessResult> ran = run_shell("bash", cmd, folder, stop, timeout, out, err);
  // Falls back to sh only when bash is not installed. Other launch errors are kept, and a command
  // that ran and failed is not run twice.
  if (!ran && is_program_not_found(ran.error())) ran = run_shell("sh", cmd, folder, stop, timeout, out, err);
  VerifyGateResult result;
  if (!ran) {
    const std::string why = ran.error().text();
    result.summary = "`" + cmd + "` failed to spawn: " + why;
    result.error = "verify command failed to spawn: " + why;
    return result;
  }
  const int code = ran->status.exit_code;
  std::string stdout_text = lossy_utf8(out.take());
  std::string output(trim_unicode(stdout_text));
  // Standard error is shown only when standard output is blank, so a command that prints to both
  // is represented by its standard output.
  if (output.empty()) {
    std::string stderr_text = lossy_utf8(err.take());
    output = std::string(trim_unicode(stderr_text));
  }
  output = gate_output_tail(output);
  const std::string detail = output.empty() ? std::string() : "; " + output;
  if (ran->timed_out) {
    // Whole seconds by integer division: a limit of 90500 ms reads as "90 s".
    const std::string limit = std::to_string(timeout.count() / 1000) + " s";
    result.summary = "`" + cmd + "` \u2192 timed out after " + limit + detail;
    result.error = "verify command timed out after " + limit;
    return result;
  }
  if (ran->cancelled) {
    result.summary = "`" + cmd + "` \u2192 cancelled" + detail;
    result.error = "verify command was cancelled";
    return result;
  }
  // For example, `make check` with code 2 gives "exit 2", then a semicolon and the output's tail
  // if there was any.
  result.summary = "`" + cmd + "` \u2192 exit " + std::to_string(code) + detail;
  if (code != 0) result.error = "verify command exited " + std::to_string(code);
  return result;
}

// Turns an outcome into the sentence shown to the user, both for success and as the error text of
// a failed ship. Which optional fields are filled depends on the kind, so missing ones fall back
// to empty text.
std::string describe_promotion(const PromotionOutcome& o) {
  const std::string gate = gate_part(o.gate);
  const std::string branch = o.branch.value_or("");
  switch (o.kind) {
    case PromotionOutcome::Kind::Merged:
      // No path means the branch was merged without a worktree, so the text must not claim that
      // one was removed.
      if (!o.path)
        return "Promoted campaign into main (merge " + o.head + "); removed branch " + branch + "." + gate;
      return "Promoted campaign into main (merge " + o.head + "); removed worktree " + *o.path +
             " and branch " + branch + "." + gate;
    case PromotionOutcome::Kind::MergedCleanupFailed:
      return "Promoted campaign into main (merge " + o.head +
             "); cleanup failed \u2014 remove leftover worktree " + o.path.value_or("") + " / branch " +
             branch + " (" + o.error + ")." + gate;
    case PromotionOutcome::Kind::NoIntegrationWorktree:
      return "No integration worktree; campaign work is already on `" + branch + "` tip " + o.head + " (" +
             (o.clean ? "working tree clean" : "your own uncommitted changes are left as they were") + ")." +
             gate;
    case PromotionOutcome::Kind::Conflicted: {
      std::string paths;
      for (std::size_t i = 0; i < o.conflicts.size(); ++i) {
        if (i > 0) paths += ", ";
        paths += o.conflicts[i];
      }
      if (paths.empty()) paths = "(unlisted)";
      return "Promote conflicted; merge aborted. Resolve in " + o.path.value_or("") + " (branch " + branch +
             "). Conflicts: " + paths + ".";
    }
    case PromotionOutcome::Kind::Failed: {
      std::string out =
          (o.gate_failed ? "Promote verification gate failed: " : "Promote failed: ") + o.error + gate;
      // Only an integration worktree gives a failure both fields; a ship from a bare branch has
      // the branch but no folder to point to.
      if (o.path && o.branch)
        out += " Integration worktree kept at " + *o.path + " (branch " + *o.branch + ").";
      return out;
    }
  }
  return {};
}

// Returns none when shipping is allowed; otherwise the text explains to the agent why it must
// leave this to the operator.
std::optional<std::string> campaign_ship_refusal(bool agent_handles_campaigns) {
  if (agent_handles_campaigns) return std::nullopt;
  return std::string(
      "Campaign ship is the operator's job right now (Settings \u2192 Agents & Missions \u2192 Agent handles "
      "campaigns is off). Leave ReadyForReview / Merge / Commit to them. If they asked you to ship this "
      "campaign, they can turn the setting on or press Merge/Commit on the board.");
}

// The order matters: claim the slot, check and mark Promoting, run the gate, merge or commit, then
// write Done. The gate comes before the merge so that failing work does not reach main. From the
// merge on, each refusal restores ReadyForReview, which lets the same campaign be shipped again.
Result<std::string> ship_campaign(const fs::path& workspace, std::string_view campaign_id,
                                  const std::optional<std::string>& verify_command,
                                  const VerifyGateRunner& gate, std::stop_token stop) {
  // Declared first and therefore destroyed last, so the campaign stays claimed through the status
  // writes on every return path.
  CampaignShipSlot slot(workspace, campaign_id);
  if (!slot.held()) return fail_text(kCampaignShipRunning);
  std::string title;
  {
    // Checked and marked under one hold, so an abort or a finished ship in
    // between cannot be shipped over.
    auto guard = brain_write_lock(workspace);
    if (!guard.ok()) return guard.error();
    Result<std::vector<Campaign>> campaigns = load_campaigns_checked(workspace);
    if (!campaigns) return campaigns.error();
    auto it = std::find_if(campaigns->begin(), campaigns->end(),
                           [&](const Campaign& c) { return c.id == campaign_id; });
    if (it == campaigns->end()) return fail_text("Campaign '" + std::string(campaign_id) + "' not found.");
    title = it->title;
    // Promoting is accepted as well, so a ship that was cut off can be tried again. Another ship
    // still running in this process has already been excluded by the slot.
    if (it->status != CampaignState::ReadyForReview && it->status != CampaignState::Promoting) {
      return fail_text("Campaign '" + title + "' is " + std::string(campaign_status_name(it->status)) +
                       ", not ReadyForReview.");
    }
    const CampaignMissionCounts counts = campaign_mission_counts(workspace, campaign_id);
    // The test for zero is needed because 0 of 0 would otherwise pass as complete.
    if (counts.total == 0 || counts.completed != counts.total) {
      return fail_text("Campaign '" + title + "' is not fully verified Done (" +
                       std::to_string(counts.completed) + "/" + std::to_string(counts.total) + " done).");
    }
    // Written while the lock from the check above is still held. That hold ends with this block,
    // before the gate and the git work begin.
    if (Status s = set_campaign_status(workspace, campaign_id, CampaignState::Promoting, kPromotingReason);
        !s)
      return s.error();
  }

  const fs::path root = main_worktree_root(workspace);
  const fs::path repo = main_worktree_root(root);
  // Product state never counts as campaign work, nor lands in its commit.
  (void)exclude_product_folder(repo);
  const std::optional<CampaignWorktree> integration =
      find_campaign_worktree(repo, "campaign-" + std::string(campaign_id));
  const std::string branch = integration ? integration->branch : campaign_branch(campaign_id);
  // Separates three situations: an integration worktree exists, only its branch is left, or
  // neither, in which case the work is already in the main checkout.
  const bool branch_only = !integration && branch_exists(repo, branch);

  std::optional<VerifyGateResult> gate_result;
  // A blank command counts as none, so no gate runs and the answer has no gate part.
  if (verify_command && !trim_unicode(*verify_command).empty()) {
    if (branch_only) {
      // The branch's worktree is gone: verify the branch's own tree in a
      // scratch checkout, never main's tree before the merge.
      gate_result = gate_on_branch_checkout(repo, branch, [&](const fs::path& folder) {
        return gate ? gate(*verify_command, folder) : run_verify_gate(*verify_command, folder, stop);
      });
    } else {
      // The gate must see the campaign's work: that is the integration worktree if there is one,
      // else the main checkout where the missions worked directly.
      const fs::path folder = integration ? fs::path(integration->path) : repo;
      gate_result = gate ? gate(*verify_command, folder) : run_verify_gate(*verify_command, folder, stop);
    }
  }
  const std::optional<std::string> gate_summary =
      gate_result ? std::optional<std::string>(gate_result->summary) : std::nullopt;

  PromotionOutcome outcome;
  // Nothing has been merged at this point, so the worktree and branch stay and are named in the
  // message.
  if (gate_result && gate_result->error) {
    outcome.kind = PromotionOutcome::Kind::Failed;
    outcome.error = *gate_result->error;
    if (integration) {
      outcome.path = integration->path;
      outcome.branch = integration->branch;
    }
    outcome.gate = gate_summary;
    outcome.gate_failed = true;
  } else if (integration || branch_only) {
    outcome = merge_integration(repo, campaign_id, title, integration, branch, gate_summary);
  } else {
    // With a detached HEAD git prints "HEAD" here, and the fallback below uses the same word when
    // there is no output.
    GitOutput head_ref = run_git(program_commit_args({"rev-parse", "--abbrev-ref", "HEAD"}), repo);
    std::string current(trim_unicode(head_ref.stdout));
    outcome.kind = PromotionOutcome::Kind::NoIntegrationWorktree;
    outcome.branch = current.empty() ? "HEAD" : current;
    outcome.head = short_head_label(repo);
    outcome.gate = gate_summary;
    GitOutput status = run_git(program_commit_args({"status", "--porcelain"}), repo);
    outcome.clean = trim_unicode(status.stdout).empty();
  }

  // Going back to ReadyForReview lets the operator fix the cause and ship again. The result of
  // that write is ignored so that the real failure is the one returned.
  if (outcome.kind == PromotionOutcome::Kind::Conflicted || outcome.kind == PromotionOutcome::Kind::Failed) {
    (void)set_campaign_status(workspace, campaign_id, CampaignState::ReadyForReview, std::nullopt);
    return fail_text(describe_promotion(outcome));
  }
  std::string committed_text;
  // Merged campaigns have their commits already. Only work done straight in the main checkout can
  // still need one, and only if something is uncommitted.
  if (outcome.kind == PromotionOutcome::Kind::NoIntegrationWorktree && !outcome.clean) {
    Result<std::vector<std::string>> committed = commit_serial_campaign(root, workspace, campaign_id, title);
    if (!committed) {
      (void)set_campaign_status(workspace, campaign_id, CampaignState::ReadyForReview, std::nullopt);
      return fail_text("promote merge/cleanup ok but main commit failed: " + committed.error().text());
    }
    // An empty list means the missions had committed everything themselves; the campaign still
    // ships, just without this sentence.
    if (!committed->empty()) {
      const std::string hash(
          trim_unicode(run_git(program_commit_args({"rev-parse", "--short", "HEAD"}), root).stdout));
      committed_text += " Committed local-main campaign changes";
      if (!hash.empty()) committed_text += " (" + hash + ")";
      committed_text += ". Files: " + list_files(*committed) + ".";
      // The commit moved HEAD, so the tip read before it would name the wrong commit in the
      // answer.
      outcome.head = short_head_label(repo);
    }
    // What is still uncommitted after the campaign's commit is the
    // operator's own, and the answer says so.
    GitOutput status = run_git(program_commit_args({"status", "--porcelain"}), repo);
    outcome.clean = status.code == 0 && trim_unicode(status.stdout).empty();
  }
  // Built only now, because describe_promotion reads the head and clean values that the commit
  // step may have just changed.
  std::string text = describe_promotion(outcome) + committed_text;
  // An error here is returned although the merge or commit stands, since git's work is not rolled
  // back.
  if (Status s = set_campaign_status(workspace, campaign_id, CampaignState::Done, std::nullopt); !s)
    return s.error();
  std::string answer = "Campaign \"" + title + "\" shipped and marked Done. " + text;
  if (outcome.kind == PromotionOutcome::Kind::MergedCleanupFailed) {
    answer +=
        " Warning: integration worktree cleanup failed \u2014 remove the leftover campaign worktree from "
        "Board/SCM orphan strip or retry promote.";
  }
  return answer;
}

// Gives one of three answers: an error, no value when the campaign is not ready for review, or the
// text of the finished ship.
Result<std::optional<std::string>> review_and_ship_campaign(const fs::path& root,
                                                            std::string_view campaign_id,
                                                            std::stop_token stop) {
  Result<std::optional<std::string>> report = mark_campaign_ready_for_review(root, campaign_id);
  if (!report) return report.error();
  if (!*report) return std::optional<std::string>();
  // Passes no verify command, so ship_campaign runs no gate on this path; the null runner is never
  // called.
  Result<std::string> shipped = ship_campaign(root, campaign_id, std::nullopt, nullptr, stop);
  if (!shipped) return shipped.error();
  return std::optional<std::string>(std::move(*shipped));
}

// Ships the campaign that the given mission belongs to, if it is now complete. An unknown mission,
// or one without a campaign, gives no value and not an error.
Result<std::optional<std::string>> finish_campaign_after_mission(const fs::path& root,
                                                                 std::string_view mission_id) {
  // Held through the whole ship below, and ship_campaign takes the same lock again, so this
  // depends on the lock admitting a thread that already holds it.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  for (const Quest& quest : list_quests(root)) {
    if (quest.id != mission_id) continue;
    if (quest.campaign_id && !quest.campaign_id->empty())
      return review_and_ship_campaign(root, *quest.campaign_id);
    break;
  }
  return std::optional<std::string>();
}

// Takes the job by value so it owns all it needs while running apart from its caller. Errors and
// standard exceptions alike become a failed result, so the receiver still gets an answer.
void run_campaign_ship_job(CampaignShipJob job) {
  CampaignShipResult result;
  try {
    Result<std::optional<std::string>> shipped = review_and_ship_campaign(job.workspace, job.campaign_id);
    if (!shipped) {
      result.failed = true;
      result.text = shipped.error().text();
    } else if (!*shipped) {
      // Having nothing to ship is an ordinary answer from review_and_ship_campaign, but here
      // somebody asked for a ship, so it is reported as a failure with a reason.
      result.failed = true;
      result.text = "campaign is not fully verified Done, so it was not shipped";
    } else {
      result.text = std::move(**shipped);
    }
  } catch (const std::exception& e) {
    result.failed = true;
    result.text = e.what();
  }
  // Filled in after the try block, so failed results also tell the receiver which campaign and
  // workspace they belong to.
  result.campaign_id = job.campaign_id;
  result.workspace_name = job.workspace_name;
  result.campaign_title = job.campaign_title;
  result.flag = job.flag;
  (void)job.results.send(std::move(result));
}

}  // namespace mossvane
