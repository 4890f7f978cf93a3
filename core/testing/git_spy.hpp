// For tests: a git put first on PATH that notes each run's arguments and the
// config keys its environment carries (GIT_CONFIG_KEY_n), then runs the real
// git. Shows what the code under test started, and with which switches,
// whether it went through a runner or started git itself.
//
// The test's thread; PATH is the process's, so no other thread may start a
// git meanwhile. Restores PATH when it goes away.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_contents.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace mossvane::testing {

class GitSpy {
 public:
  struct Run {
    std::string keys;    // the GIT_CONFIG_KEY_n values, each followed by a space
    std::string folder;  // where it ran, links resolved
    std::string args;    // the arguments, joined by spaces
  };

  GitSpy() {
    const char* path = std::getenv("PATH");
    const std::string search = path ? path : "/usr/bin:/bin";
    std::string real;
    std::istringstream dirs(search);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / "git";
      if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
        real = candidate.string();
        break;
      }
    }
    // Records end with ASCII RS: a commit message may hold line breaks.
    dir_.write("bin/git",
               "#!/bin/sh\nkeys=$(env | sed -n 's/^GIT_CONFIG_KEY_[0-9]*=//p' | tr '\\n' ' ')\n"
               "printf '%s\\t%s\\t%s\\036' \"$keys\" \"$(pwd -P)\" \"$*\" >> '" +
                   log_.string() + "'\nexec '" + real + "' \"$@\"\n");
    ::chmod((dir_ / "bin/git").c_str(), 0755);
    path_.emplace("PATH", ((dir_ / "bin").string() + ":" + search).c_str());
  }

  std::vector<Run> runs() const {
    std::vector<Run> out;
    std::istringstream records(file_contents(log_));
    for (std::string record; std::getline(records, record, '\036');) {
      const std::size_t first = record.find('\t');
      const std::size_t second = first == std::string::npos ? first : record.find('\t', first + 1);
      if (second == std::string::npos) continue;
      out.push_back(
          {record.substr(0, first), record.substr(first + 1, second - first - 1), record.substr(second + 1)});
    }
    return out;
  }

  // The runs that list a repository's filters to switch them off, and the
  // ones that find its submodules' repositories for the same (they read the
  // index and the folders only, so no filter can run in them).
  static bool lists_filters(const Run& run) {
    return run.args.find("--get-regexp ^filter") != std::string::npos ||
           run.args.find("rev-parse --absolute-git-dir") != std::string::npos ||
           run.args.ends_with("rev-parse --show-toplevel") || run.args.ends_with("ls-files -s -z");
  }

 private:
  TempDir dir_;
  std::filesystem::path log_ = dir_ / "git.log";
  std::optional<ScopedEnv> path_;
};

}  // namespace mossvane::testing
