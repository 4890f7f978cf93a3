// A stand-in for the GitHub CLI: a small python3 program named "gh" in a
// temp folder that records the arguments of every call and answers from
// rules the test sets. A rule matches calls whose arguments begin with its
// prefix; the newest matching rule answers; its answers are used in order
// and the last one repeats. A call no rule matches fails with exit code 2.
//
// Out of the box it answers "--version" and "auth status" as an installed,
// signed-in gh would. For tests only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "git/github.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

struct GhAnswer {
  std::string out;
  std::string err;
  int code = 0;
  // Ends the fake with this signal instead of exiting (after writing).
  int signal = 0;
};

class FakeGh {
 public:
  FakeGh();

  // The fake's executable (its folder can go first on PATH).
  std::filesystem::path program() const { return dir_ / "gh"; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  void on(std::vector<std::string> prefix, std::vector<GhAnswer> answers);
  void on(std::vector<std::string> prefix, GhAnswer answer) { on(std::move(prefix), std::vector{answer}); }

  // Every call's arguments (without the program), oldest first.
  std::vector<std::vector<std::string>> calls() const;
  // The calls whose arguments begin with `prefix`.
  std::vector<std::vector<std::string>> calls_of(const std::vector<std::string>& prefix) const;

 private:
  void save_rules() const;
  struct Rule {
    std::vector<std::string> prefix;
    std::vector<GhAnswer> answers;
  };
  TempDir dir_;
  std::vector<Rule> rules_;
};

// How code under test starts this fake instead of the real gh.
inline GhCli cli_for(const FakeGh& gh) { return GhCli{gh.program().string(), "https://github.com"}; }

}  // namespace mossvane::testing
