// Real git repositories for tests, made in a temp folder, and git runners
// that record or script what the code under test asks of git.
//
// The first repository made in a process points HOME and GIT_CONFIG_GLOBAL
// at a temp folder's own .gitconfig (user, default branch "main") and sets
// GIT_CONFIG_NOSYSTEM, so no test depends on the machine's git config, and
// the tests after it in the process keep that identity.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "git/commands.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

// Makes git's environment independent of the machine (idempotent).
void isolate_git_environment();

class GitTestRepo {
 public:
  // `git init` with a first commit holding "README.md" unless `empty`.
  explicit GitTestRepo(bool empty = false);

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  TempDir& dir() { return dir_; }

  // Runs git in the repository (or `folder`); fails the test unless it exits 0.
  std::string git(const std::vector<std::string>& args) const;
  std::string git_in(const std::filesystem::path& folder, const std::vector<std::string>& args) const;
  // Runs git and returns the raw result, whatever the exit code.
  GitOutput try_git(const std::vector<std::string>& args) const;

  void write(const std::string& relative, const std::string& content) const { dir_.write(relative, content); }
  std::string read(const std::string& relative) const { return dir_.read(relative); }
  // add -A and commit; returns the new HEAD id.
  std::string commit_all(const std::string& message) const;
  std::string head() const;

 private:
  TempDir dir_;
};

// What a hostile run could leave in a repository's git folder for the
// program's next own commit: hooks (pre-commit, prepare-commit-msg,
// commit-msg, post-commit, pre-merge-commit, post-merge,
// reference-transaction), an fsmonitor program, a signing program with
// signing switched on, and a content filter with the attribute naming it.
// Each writes a file named after itself into `markers` when it runs.
void plant_hostile_git_config(const GitTestRepo& repo, const std::filesystem::path& markers);

// Commits a submodule `sub` to `repo` the way a fresh clone shows it: a
// gitlink and its .gitmodules entry, and an empty `sub` folder.
void add_uninitialised_submodule(const GitTestRepo& repo);

// The shell lines a hostile command runs at the top of such a checkout to
// make `sub` a repository of its own whose content filter writes
// `markers`/"submodule-filter" when any git hashes its stale file.
std::string plant_submodule_filter_script(const std::filesystem::path& markers);

// The names of the marker files found in `markers` (sorted).
std::vector<std::string> markers_left(const std::filesystem::path& markers);

// Runs real git and records every request's arguments.
class RecordingGitRunner final : public GitRunner {
 public:
  GitOutput run(const GitRequest& request) override;
  void sleep(std::chrono::milliseconds delay) override;

  std::vector<std::vector<std::string>> calls() const;
  // Whether any recorded call has `word` among its arguments.
  bool ran(const std::string& word) const;

 private:
  mutable std::mutex mu_;
  ProcessGitRunner real_{[](std::chrono::milliseconds) {}};
  std::vector<std::vector<std::string>> calls_;
};

// Answers from a queue (the last answer repeats once the queue is empty) and
// records requests and sleeps.
class ScriptedGitRunner final : public GitRunner {
 public:
  void push(GitOutput output) { answers_.push_back(std::move(output)); }
  GitOutput run(const GitRequest& request) override;
  void sleep(std::chrono::milliseconds delay) override { sleeps.push_back(delay); }

  std::vector<GitRequest> requests;
  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::deque<GitOutput> answers_;
  GitOutput last_;
};

GitOutput git_output(int code, std::string out, std::string err);

}  // namespace mossvane::testing
