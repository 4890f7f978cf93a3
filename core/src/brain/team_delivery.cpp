/*
 * Pushes the current branch's commits after a chain of checks, cheapest first. The workspace is
 * read with plain git queries, which yield the branch, both commit ids, the remote and its URL; a
 * failed query ends in pending. A scratch repository then asks the remote what it holds, walks the
 * commits to send and does the push, all through one isolated runner that shares the workspace's
 * object store. The commit ids read at the start are used to the end, so a commit made meanwhile
 * is not sent.
 */
#include "brain/team_delivery.hpp"

#include <unistd.h>

#include <system_error>

#include "base/uuid.hpp"

extern char** environ;

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The closing slash matters: ".mossvane-team-old/a.json" does not begin with this and counts as
// outside.
const std::string kTeamPrefix = ".mossvane-team/";

// Removes the scratch repository on every way out of delivery.
class ScratchFolder {
 public:
  explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
  ~ScratchFolder() {
    // The error-code form keeps the destructor from throwing; a folder that cannot be removed is
    // left behind without a report.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::optional<std::string> local_git(const fs::path& root, std::vector<std::string> args) {
  return git_stdout_if_ok(root, std::move(args));
}

// For commands whose exit code is the answer, where 1 can mean "no such entry" and differs from a
// real error.
int local_git_code(const fs::path& root, std::vector<std::string> args) {
  return run_git(git_query_args(std::move(args)), root).code;
}

DeliveryResult pending() { return DeliveryResult{DeliveryResult::Kind::Pending, {}}; }
DeliveryResult failed(std::string error) {
  return DeliveryResult{DeliveryResult::Kind::Failed, std::move(error)};
}

}  // namespace

std::optional<std::string> git_stdout_if_ok(const fs::path& folder, const std::vector<std::string>& args) {
  GitOutput out = run_git(git_query_args(args), folder);
  if (out.code != 0) return std::nullopt;
  return trim_ascii(out.stdout);
}

Result<IsolatedGitOutput> isolated_git_output(const fs::path& scratch, const fs::path& objects,
                                              const std::vector<std::string>& args,
                                              std::chrono::milliseconds timeout) {
  ProcessLaunch launch;
  launch.program = "git";
  launch.args = args;
  launch.working_dir = scratch;
  // Only names are collected: "GIT_DIR=/x/.git" gives "GIT_DIR". A GIT_DIR left in place would
  // point the scratch commands at another repository.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (name.starts_with("GIT_")) launch.unset_env.push_back(name);
  }
  launch.set_env = {{"GIT_CONFIG_NOSYSTEM", "1"},
                    {"GIT_CONFIG_GLOBAL", "/dev/null"},
                    {"GIT_TERMINAL_PROMPT", "0"},
                    {"GIT_ALTERNATE_OBJECT_DIRECTORIES", objects.string()}};
  launch.stdin_mode = StdinMode::Null;
  // git starts helpers such as ssh for the transport; in a group of their own they can be ended
  // together with it on a timeout.
  launch.grouping = ProcessGrouping::NewGroup;
  RunOptions options;
  options.capture_limit = kGitOutputLimit;
  options.timeout = timeout;
  options.kill_grace = std::chrono::milliseconds(1000);
  auto run = run_process(launch, options);
  if (!run) return run.error();
  IsolatedGitOutput out;
  out.stdout_bytes = std::move(run->stdout_bytes);
  out.stderr_bytes = std::move(run->stderr_bytes);
  // A run ended by a signal has no exit code; -1 makes it fail the callers' test for 0.
  out.code = run->status.exited() ? run->status.exit_code : -1;
  out.timed_out = run->timed_out;
  // Text git wrote before the limit is kept, since it says more than this stand-by message.
  if (out.timed_out && out.stderr_bytes.empty()) out.stderr_bytes = "git timed out talking to the remote";
  return out;
}

Result<GitOutput> isolated_git(const fs::path& scratch, const fs::path& objects,
                               const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  auto raw = isolated_git_output(scratch, objects, args, timeout);
  if (!raw) return raw.error();
  GitOutput out;
  out.stdout = lossy_utf8(raw->stdout_bytes);
  out.stderr = lossy_utf8(raw->stderr_bytes);
  out.code = raw->code;
  out.timed_out = raw->timed_out;
  return out;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }

std::optional<std::string> first_path_outside_team(std::string_view paths,
                                                   std::string_view workspace_prefix) {
  // With prefix "sub/" entries must begin with "sub/.mossvane-team/"; with an empty prefix, with
  // ".mossvane-team/". The comparison is case-sensitive.
  const std::string team = std::string(workspace_prefix) + kTeamPrefix;
  for (std::string& entry : split_nul(std::string(paths))) {
    if (!entry.starts_with(team)) return std::move(entry);
  }
  return std::nullopt;
}

DeliveryResult deliver_team_commits(const fs::path& root, const DeliveryOptions& options) {
  // Fails on a detached HEAD. Otherwise it gives the full name, such as "refs/heads/main", which
  // the for-each-ref queries below need.
  const auto branch = local_git(root, {"symbolic-ref", "--quiet", "HEAD"});
  if (!branch) return pending();
  const auto head = local_git(root, {"rev-parse", "--verify", "HEAD^{commit}"});
  if (!head) return pending();
  // Commit paths are from the top; a workspace in a subfolder has its team
  // folder below that subfolder.
  const auto prefix = local_git(root, {"rev-parse", "--show-prefix"});
  if (!prefix) return pending();
  // This is the commit last recorded for the upstream; nothing is fetched here, so it is compared
  // with the remote itself further down.
  const auto upstream = local_git(root, {"rev-parse", "--verify", "@{upstream}^{commit}"});
  if (!upstream) return pending();
  const auto remote = local_git(root, {"for-each-ref", "--format=%(upstream:remotename)", *branch});
  if (!remote) return pending();
  const auto remote_branch = local_git(root, {"for-each-ref", "--format=%(upstream:remoteref)", *branch});
  if (!remote_branch) return pending();

  // git names the remote "." when the upstream is a local branch. A leading "-" could be taken for
  // an option.
  if (remote->empty() || *remote == "-" || *remote == "." || remote->starts_with("-") ||
      has_line_break(*remote)) {
    return pending();
  }
  if (!remote_branch->starts_with("refs/heads/")) return pending();
  if (local_git_code(root, {"check-ref-format", *remote_branch}) != 0) return pending();
  // Exit code 1 means that no key matched. 0 means a rewrite exists and other codes an error, so
  // both stop delivery. git prints section and variable names in lower case, hence "insteadof".
  if (local_git_code(root, {"config", "--get-regexp", "^url\\..*\\.(insteadof|pushinsteadof)$"}) != 1) {
    return pending();
  }
  if (local_git_code(root, {"config", "--get-all", "remote." + *remote + ".pushurl"}) != 1) return pending();
  // Several URLs come back one per line, so the line-break test also refuses a remote with two.
  // "::" marks a transport helper, as in "ext::sh -c true".
  const auto url = local_git(root, {"config", "--get-all", "remote." + *remote + ".url"});
  if (!url || url->empty() || url->starts_with("-") || has_line_break(*url) ||
      url->find("::") != std::string::npos) {
    return pending();
  }
  const auto shallow = local_git(root, {"rev-parse", "--is-shallow-repository"});
  if (!shallow || *shallow != "false") return pending();
  const auto grafts = local_git(root, {"rev-parse", "--git-path", "info/grafts"});
  if (!grafts) return pending();
  std::error_code ec;
  // An absolute answer from git replaces `root` in the join. A failed lookup counts as a grafts
  // file being there.
  if (fs::exists(root / *grafts, ec) || ec) return pending();

  std::string target;
  if (url->find("://") != std::string::npos ||
      (url->find('@') != std::string::npos && url->find(':') != std::string::npos)) {
    target = *url;
  } else {
    // git reads a relative remote path from the repository's top folder,
    // which is above a workspace in a subfolder.
    const auto top = local_git(root, {"rev-parse", "--show-toplevel"});
    if (!top || top->empty()) return pending();
    // Needs an existing path, so a missing local remote ends in pending. The result is absolute
    // because git runs in the scratch folder, where a relative path would lead elsewhere.
    const fs::path resolved = fs::canonical(fs::path(*top) / *url, ec);
    if (ec) return pending();
    target = resolved.string();
  }

  const fs::path scratch_path = fs::temp_directory_path(ec) / ("mossvane-push-" + new_uuid_v4());
  if (ec) return failed(ec.message());
  fs::create_directories(scratch_path, ec);
  if (ec) return failed(ec.message());
  ScratchFolder scratch(scratch_path);

  const auto objects = local_git(root, {"rev-parse", "--path-format=absolute", "--git-path", "objects"});
  if (!objects) return pending();
  // The scratch repository must use the same hash as the borrowed objects, or it could not read
  // them.
  const auto format = local_git(root, {"rev-parse", "--show-object-format=storage"});
  if (!format || (*format != "sha1" && *format != "sha256")) return pending();

  auto iso = [&](std::vector<std::string> args,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
    return isolated_git(scratch.path(), *objects, args, limit);
  };
  auto init = iso({"init", "--bare", "--template=", "--object-format=" + *format, "."});
  if (!init) return failed(init.error().text());
  if (init->code != 0) return failed(init->stderr);

  auto listed = iso({"ls-remote", "--refs", "--", target, *remote_branch}, options.network_timeout);
  if (!listed) return failed(listed.error().text());
  if (listed->code != 0) return failed(listed->stderr);
  // The listing must be exactly one line, "<commit>\t<ref>". A moved branch, a deleted one (empty
  // output) or a second matching ref all differ from it.
  if (trim_ascii(listed->stdout) != *upstream + "\t" + *remote_branch) return pending();

  auto ancestor = iso({"--no-replace-objects", "merge-base", "--is-ancestor", *upstream, *head});
  if (!ancestor) return failed(ancestor.error().text());
  if (ancestor->code != 0) return pending();

  // Empty when HEAD equals the upstream; the loop is then skipped and the push has nothing to
  // send, which still counts as delivered.
  auto commits = iso({"--no-replace-objects", "rev-list", *upstream + ".." + *head});
  if (!commits) return failed(commits.error().text());
  if (commits->code != 0) return failed(commits->stderr);
  std::size_t start = 0;
  const std::string& listing = commits->stdout;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string commit = trim_ascii(listing.substr(start, end - start));
    start = end + 1;
    if (commit.empty()) continue;
    // `-m` compares a merge with each parent, `--root` lists a first commit's files, and
    // `--no-renames` shows a move's old path too. `-z` leaves unusual names unquoted.
    auto changed = iso({"--no-replace-objects", "diff-tree", "--root", "-m", "--no-renames", "--no-commit-id",
                        "--name-only", "-z", "-r", commit});
    if (!changed) return failed(changed.error().text());
    if (changed->code != 0) return failed(changed->stderr);
    if (first_path_outside_team(changed->stdout, *prefix)) return pending();
  }

  // Without force, the remote refuses the update if its branch gained a commit after the listing
  // above.
  auto pushed = iso({"-c", "push.followTags=false", "push", "--no-verify", "--no-follow-tags",
                     "--recurse-submodules=no", "--", target, *head + ":" + *remote_branch},
                    options.network_timeout);
  if (!pushed) return failed(pushed.error().text());
  if (pushed->code != 0) return failed(trim_ascii(pushed->stderr));
  return DeliveryResult{DeliveryResult::Kind::Delivered, {}};
}

}  // namespace mossvane
