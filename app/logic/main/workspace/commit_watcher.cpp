/*
 * Turns growth of HEAD's history into skill experience. `start_commit_check` copies the view's
 * last count and HEAD into a job, where `check_commits` runs git and decides on the award. The
 * answer travels back as a message that stores the new baseline in the view, so the next check
 * compares against it. `commit_check_running` spans that round trip and keeps checks of one view
 * from overlapping.
 */
#include "main/workspace/commit_watcher.hpp"

#include <charconv>

#include "base/utf8.hpp"
#include "brain/skill_stats.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

GitOutput query(GitRunner& git, const fs::path& root, std::vector<std::string> args, bool display = false) {
  // The flags go in after the subcommand, so `args` must not be empty: {"log", "-1"} becomes log,
  // the flags, then -1.
  if (display) args.insert(args.begin() + 1, kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  return run_git_output(git_query_args(std::move(args)), root, git);
}

WorkspaceView* view_for(App& app, const fs::path& root) {
  if (app.workspace_view.workspace_path == root) return &app.workspace_view;
  for (WorkspaceView& warm : app.warm_projects) {
    if (warm.workspace_path == root) return &warm;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint64_t> parse_commit_count(std::string_view text) {
  text = trim_unicode(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  // "12x" parses as 12 but stops before the end, and a number above 64 bits sets `ec`; both give
  // none.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

CommitCheck check_commits(const fs::path& root, std::optional<std::uint64_t> last_count,
                          const std::optional<std::string>& last_head, GitRunner& git) {
  CommitCheck out;
  const GitOutput counted = query(git, root, {"rev-list", "--count", "HEAD"});
  if (counted.code != 0) return out;
  const auto count = parse_commit_count(counted.stdout);
  if (!count) return out;
  const GitOutput head = query(git, root, {"rev-parse", "--verify", "HEAD"});
  if (head.code != 0) return out;
  out.count = count;
  out.head = std::string(trim_unicode(head.stdout));

  // Count and head are already filled in, so a silent check still moves the baseline: after a
  // reset from 10 to 7, the next commit makes 8 and earns.
  if (!last_count || *last_count >= *count) return out;
  // A HEAD that does not descend from the last one is another line of
  // history (a branch switch), not new work.
  if (last_head && !last_head->empty() && *last_head != out.head) {
    const GitOutput descends =
        query(git, root, {"merge-base", "--is-ancestor", "--end-of-options", *last_head, out.head});
    // Git exits nonzero both for "not an ancestor" and for an error such as an unknown old commit;
    // neither earns.
    if (descends.code != 0) return out;
  }
  // NUL-separated records, and no signature check: a user's
  // log.showSignature would put the check's lines before the subject, and
  // unusual file names would come back quoted.
  const std::vector<std::string> subject = split_nul(
      query(git, root, {"log", "-1", "-z", "--no-show-signature", "--pretty=%s", "HEAD"}, true).stdout);
  if (!subject.empty()) out.subject = std::string(trim_unicode(subject.front()));
  out.paths = split_nul(
      query(git, root, {"diff-tree", "-z", "--no-commit-id", "--name-only", "-r", "HEAD"}, true).stdout);
  (void)award_skill_use_xp(root, out.subject, out.paths);
  // One award per check: going from 10 to 13 commits passes on only the newest one's subject and
  // paths.
  out.awarded = true;
  return out;
}

void start_commit_check(App& app) {
  WorkspaceView& view = app.workspace_view;
  if (!view.workspace_path || view.commit_check_running) return;
  view.commit_check_running = true;
  const fs::path root = *view.workspace_path;
  const bool started = spawn_app_job(app, [root, count = view.head_commit_count, head = view.head_commit,
                                           tx = app.message_tx, waker = app.waker]() mutable {
    CommitCheck check = check_commits(root, count, head);
    // A check that finds the history as it was changes nothing drawn: the
    // next frame, whatever brings it, takes the answer.
    const bool moved = check.count && (check.count != count || check.head != head);
    (void)tx.send([root, check = std::move(check)](App& a) {
      // Looked up again by path, since the workspace may have become a warm project or closed
      // while git ran.
      WorkspaceView* v = view_for(a, root);
      if (v == nullptr) return;
      v->commit_check_running = false;
      // A failed check keeps the old baseline, so commits made meanwhile still count next time.
      if (!check.count) return;
      v->head_commit_count = check.count;
      v->head_commit = check.head;
    });
    if (moved && waker) waker->request_repaint();
  });
  // Without a job no message will clear the flag, and later checks of this view would be blocked.
  if (!started) view.commit_check_running = false;
}

}  // namespace mossvane
