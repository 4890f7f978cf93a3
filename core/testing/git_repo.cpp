#include "git_repo.hpp"

#include <cstdlib>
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
    ::unsetenv("GIT_CONFIG_GLOBAL");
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

}  // namespace mossvane::testing
