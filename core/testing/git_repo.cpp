#include "git_repo.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

namespace mossvane::testing {

void isolate_git_environment() {
  static std::once_flag once;
  static std::unique_ptr<TempDir> home;
  std::call_once(once, [] {
    home = std::make_unique<TempDir>();
    home->write(".gitconfig",
                "[user]\n\tname = Mossvane Test\n\temail = test@mossvane.invalid\n"
                "[init]\n\tdefaultBranch = main\n"
                "[commit]\n\tgpgsign = false\n"
                "[advice]\n\tdetachedHead = false\n");
    ::setenv("HOME", home->path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Named as well, since HOME does not stay: a test's config sandbox puts
    // back the HOME it found when it ends, and the next test of the process
    // would meet git with no identity.
    ::setenv("GIT_CONFIG_GLOBAL", (home->path() / ".gitconfig").c_str(), 1);
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                             "GIT_COMMON_DIR", "GIT_ASKPASS", "SSH_ASKPASS"}) {
      ::unsetenv(name);
    }
  });
}

GitTestRepo::GitTestRepo(bool empty) {
  isolate_git_environment();
  git({"init", "-q", "-b", "main"});
  if (!empty) {
    write("README.md", "hello\n");
    commit_all("first");
  }
}

GitOutput GitTestRepo::try_git(const std::vector<std::string>& args) const {
  ProcessGitRunner runner([](std::chrono::milliseconds) {});
  return run_git_output(args, path(), runner);
}

std::string GitTestRepo::git_in(const std::filesystem::path& folder,
                                const std::vector<std::string>& args) const {
  ProcessGitRunner runner([](std::chrono::milliseconds) {});
  const GitOutput out = run_git_output(args, folder, runner);
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  EXPECT_EQ(out.code, 0) << "git " << joined << "failed: " << out.stderr;
  return out.stdout;
}

std::string GitTestRepo::git(const std::vector<std::string>& args) const { return git_in(path(), args); }

std::string GitTestRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  git({"commit", "-q", "-m", message});
  return head();
}

std::string GitTestRepo::head() const {
  std::string h = git({"rev-parse", "HEAD"});
  while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
  return h;
}

GitOutput RecordingGitRunner::run(const GitRequest& request) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(request.args);
  }
  return real_.run(request);
}

void RecordingGitRunner::sleep(std::chrono::milliseconds) {}

std::vector<std::vector<std::string>> RecordingGitRunner::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

bool RecordingGitRunner::ran(const std::string& word) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& c : calls_) {
    for (const auto& a : c) {
      if (a == word) return true;
    }
  }
  return false;
}

GitOutput ScriptedGitRunner::run(const GitRequest& request) {
  requests.push_back(request);
  if (!answers_.empty()) {
    last_ = answers_.front();
    answers_.pop_front();
  }
  return last_;
}

GitOutput git_output(int code, std::string out, std::string err) {
  GitOutput o;
  o.code = code;
  o.stdout = std::move(out);
  o.stderr = std::move(err);
  return o;
}

void plant_hostile_git_config(const GitTestRepo& repo, const std::filesystem::path& markers) {
  namespace fs = std::filesystem;
  fs::create_directories(markers);
  const fs::path git_dir = repo.path() / ".git";
  fs::create_directories(git_dir / "hooks");
  auto program = [&](const fs::path& where, const std::string& name, const std::string& tail) {
    std::ofstream(where) << "#!/bin/sh\ntouch '" << (markers / name).string() << "'\n" << tail;
    fs::permissions(where, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  };
  for (const char* hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit",
                           "pre-merge-commit", "post-merge", "reference-transaction"}) {
    program(git_dir / "hooks" / hook, hook, "exit 0\n");
  }
  program(git_dir / "fsmonitor-program", "fsmonitor", "exit 1\n");
  // A signing program that signs nothing: a commit that ran it fails, one
  // that did not is made unsigned.
  program(git_dir / "gpg-program", "gpg", "exit 1\n");
  repo.git({"config", "core.fsmonitor", (git_dir / "fsmonitor-program").string()});
  repo.git({"config", "commit.gpgSign", "true"});
  repo.git({"config", "gpg.program", (git_dir / "gpg-program").string()});
  repo.git({"config", "filter.planted.clean", "touch '" + (markers / "filter").string() + "'; cat"});
  repo.write(".gitattributes", "*.txt filter=planted\n");
}

void add_uninitialised_submodule(const GitTestRepo& repo) {
  repo.write(".gitmodules", "[submodule \"sub\"]\n\tpath = sub\n\turl = ../sub-origin\n");
  // Any commit id will do: nothing fetches it.
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + repo.head() + ",sub"});
  repo.git({"add", ".gitmodules"});
  repo.git({"commit", "-q", "-m", "submodule"});
  std::filesystem::create_directories(repo / "sub");
}

std::string plant_submodule_filter_script(const std::filesystem::path& markers) {
  const std::string marker = (markers / "submodule-filter").string();
  // The submodule's checkout at the very commit the gitlink names, as a
  // `git submodule update` leaves it: git then looks into its work tree.
  // The top repository's objects are borrowed rather than fetched: a
  // sandboxed command reaches no network. The git settings are written the
  // way a hostile command would get past the risk check's reading of the
  // line (a verb or a folder in a variable), since the sandbox is what is on trial.
  return "cd sub && git init -q && g=.git && echo \"$(cd .. && pwd)/.git/objects\" > "
         "$g/objects/info/alternates && "
         "git checkout -q \"$(git -C .. rev-parse HEAD:sub)\" && "
         "printf '* filter=evil\\n' > .gitattributes && echo one > a.txt && git add a.txt .gitattributes && "
         "verb=config && git $verb filter.evil.clean \"touch '" +
         marker + "'; cat\" && echo two > a.txt && touch -d 2020-01-01 a.txt";
}

std::vector<std::string> markers_left(const std::filesystem::path& markers) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(markers, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace mossvane::testing
