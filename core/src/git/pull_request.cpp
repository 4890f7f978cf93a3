/*
 * Checks a branch name, pushes it and has gh open the draft, giving back either the URL or one
 * error text. The steps run strictly in order and the first failure ends the run, so a refused
 * name reaches neither the push nor gh, and a refused push never reaches gh. A failure in gh comes
 * after the push and does not undo it.
 */
#include "git/pull_request.hpp"

#include "base/utf8.hpp"
#include "git/verbs.hpp"

namespace mossvane {
namespace {

// The length test must come first: for a shorter text the subtraction would wrap around and substr
// would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string invalid(std::string_view name) { return "invalid branch name `" + std::string(name) + "`"; }

}  // namespace

std::optional<std::string> branch_name_problem(std::string_view raw) {
  const std::string_view name = trim_unicode(raw);
  if (name.empty()) return "branch name is empty";
  if (name == "HEAD") return "cannot create a PR from detached HEAD";
  if (name.front() == '-') return invalid(name) + ": starts with '-'";
  if (name.front() == '/' || name.back() == '.' || name.back() == '/') return invalid(name);
  // These are refused anywhere in the name, so "x@{1}" fails on "@{" and "a..b" on "..".
  for (std::string_view bad : {"..", "@{", "//", "\\"}) {
    if (name.find(bad) != std::string_view::npos) return invalid(name);
  }
  for (char c : name) {
    // Without the cast, bytes of non-ASCII UTF-8 letters are negative where char is signed, and
    // the control character test below would refuse them.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return invalid(name);
    if (c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[') return invalid(name);
  }
  std::size_t pos = 0;
  // Each component is tested, not just the last: "a.lock/b" is refused as well as
  // "feature/x.lock". At the last one, end is the size, so pos becomes size + 1 and the loop
  // stops.
  while (pos <= name.size()) {
    auto end = name.find('/', pos);
    if (end == std::string_view::npos) end = name.size();
    if (ends_with(name.substr(pos, end - pos), ".lock")) return invalid(name);
    pos = end + 1;
  }
  return std::nullopt;
}

Status check_branch_name(const std::filesystem::path& folder, std::string_view raw, GitRunner& runner) {
  if (auto problem = branch_name_problem(raw)) return fail_text(*problem);
  const std::string name(trim_unicode(raw));
  // git knows rules the list above leaves out (a component starting with
  // ".", "@" alone); a git that cannot start is left for the push to report.
  GitOutput out = run_git({"check-ref-format", "--branch", name}, folder, runner);
  if (out.code != 0 && !out.spawn_error) return fail_text(invalid(name));
  return ok();
}

std::string gh_error_summary(const GhError& error) {
  switch (error.kind) {
    case GhError::Kind::NotInstalled:
      return "GitHub CLI `gh` is not available on PATH";
    case GhError::Kind::NotAuthenticated:
      return std::string("GitHub CLI is not authenticated; run `") + kGhLoginCommand + "` first";
    case GhError::Kind::SpawnFailed:
      return "failed to run GitHub CLI: " + error.system_error;
    case GhError::Kind::Failed: {
      std::string args;
      for (const auto& a : error.args) {
        if (!args.empty()) args += ' ';
        args += a;
      }
      // Without a normal exit there is no meaningful exit code, so the status is left out of the
      // text.
      const std::string status =
          error.exited_normally ? " with status " + std::to_string(error.exit_code) : std::string();
      const std::string message = !error.stderr_text.empty()   ? error.stderr_text
                                  : !error.stdout_text.empty() ? error.stdout_text
                                                               : std::string("no output");
      return "gh " + args + " failed" + status + ": " + message;
    }
    case GhError::Kind::Unparsable:
      return "failed to parse gh output: " + error.description;
  }
  return {};
}

Result<std::string> push_and_open_draft_pr(const std::filesystem::path& folder, std::string_view branch,
                                           const std::optional<std::string>& title, GitRunner& runner,
                                           const GhCli& cli) {
  if (auto status = check_branch_name(folder, branch, runner); !status) return status.error();
  // Trimmed the same way as in the check, so the name pushed is exactly the name that was checked.
  const std::string name(trim_unicode(branch));

  // The fully qualified source names the local branch only: a name such as
  // "+main" must not turn into a forced push.
  GitRequest push;
  push.args = {"push", "-u", "origin", "refs/heads/" + name};
  push.folder = folder;
  push.timeout = kGitNetworkTimeout;
  GitOutput out = run_git(push, runner);
  if (out.code != 0) {
    std::string message = trim_ascii(out.stderr);
    if (message.empty()) message = trim_ascii(out.stdout);
    if (message.empty()) message = "no output";
    return fail_text("could not push branch `" + name + "` to origin (git exited with code " +
                     std::to_string(out.code) + "): " + message);
  }

  GhPrCreateOptions options;
  // A title that is blank after trimming stays unset, just like a missing one.
  if (title) {
    std::string t(trim_unicode(*title));
    if (!t.empty()) options.title = std::move(t);
  }
  // Naming the head ties the request to the pushed branch, even when another one is checked out in
  // the folder.
  options.head = name;
  options.draft = true;
  options.fill = true;
  auto created = gh_pr_create(folder, options, cli);
  if (!created) return fail_text("could not create draft PR with gh: " + gh_error_summary(created.error()));
  return created->url;
}

}  // namespace mossvane
