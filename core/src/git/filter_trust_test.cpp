// A repository's own filter commands against real git: switched off on
// every run until trusted, whatever their names, and trusted only in the
// exact form the operator saw.
#include "git/filter_trust.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "config_sandbox.hpp"
#include "file_contents.hpp"
#include "git/status.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;

// A repository whose config defines a clean filter that leaves a marker
// file behind, assigned to "*.txt", with a changed tracked text file.
struct HostileFilterRepo {
  explicit HostileFilterRepo(const std::string& name = "evil") {
    repo.write(".gitattributes", "*.txt filter=" + name + "\n");
    repo.write("notes.txt", "one\n");
    repo.git({"add", "."});
    repo.git({"commit", "-q", "-m", "notes"});
    repo.git({"config", "filter." + name + ".clean", "touch '" + marker.string() + "'; cat"});
    repo.git({"config", "filter." + name + ".required", "true"});
    repo.write("notes.txt", "one\ntwo\n");
  }
  GitTestRepo repo;
  testing::TempDir outside;
  fs::path marker = outside / "filter-ran";
};

TEST(RepositoryFilters, ParseKeepsOnlyTheRepositorysOwnDefinitions) {
  using namespace std::string_literals;
  struct Case {
    std::string listing;
    std::vector<std::string> names;
  } cases[] = {
      {""s, {}},
      {"global\0filter.lfs.clean\ngit-lfs clean -- %f\0"s, {}},
      {"system\0filter.lfs.process\ngit-lfs filter-process\0local\0filter.evil.clean\nrm -rf ~\0"s, {"evil"}},
      {"worktree\0filter.a.b=c d.smudge\nx\0local\0filter.z.process\ny\0local\0filter.z.required\0"s,
       {"a.b=c d", "z"}},
  };
  for (const Case& c : cases) {
    const auto got = parse_repository_filters(c.listing);
    if (c.names.empty()) {
      EXPECT_FALSE(got) << c.listing;
      continue;
    }
    ASSERT_TRUE(got) << c.listing;
    EXPECT_EQ(got->names, c.names);
    EXPECT_EQ(got->sha256.size(), 64u);
  }
}

TEST(RepositoryFilters, StatusRunsNoUntrustedFilterAndTrustTurnsItOn) {
  HostileFilterRepo h;
  testing::ConfigSandbox sandbox;  // after the commits: it moves HOME, and git's identity with it
  // A plain git shows the filter is live in this repository...
  const std::string plain = "git -C '" + h.repo.path().string() + "' diff --numstat >/dev/null";
  ASSERT_EQ(std::system(plain.c_str()), 0);
  ASSERT_TRUE(fs::exists(h.marker));
  fs::remove(h.marker);
  // ...and the program's status (four git runs) does not run it.
  const GitStatusSnapshot off = read_git_status(h.repo.path());
  EXPECT_FALSE(off.error) << off.error.value_or("");
  EXPECT_EQ(off.unstaged.size(), 1u);
  EXPECT_FALSE(fs::exists(h.marker));
  const auto filters = read_repository_filters(h.repo.path());
  ASSERT_TRUE(filters);
  EXPECT_FALSE(filters->trusted);
  EXPECT_EQ(filters->names, std::vector<std::string>{"evil"});
  // Staging does not run it either.
  ProcessGitRunner runner;
  EXPECT_EQ(run_git({"add", "notes.txt"}, h.repo.path(), runner).code, 0);
  EXPECT_FALSE(fs::exists(h.marker));

  ASSERT_TRUE(trust_repository_filters(*filters));
  ASSERT_TRUE(read_repository_filters(h.repo.path())->trusted);
  h.repo.write("notes.txt", "one\ntwo\nthree\n");
  (void)read_git_status(h.repo.path());
  EXPECT_TRUE(fs::exists(h.marker)) << "a trusted filter runs";

  // A changed command is a new question.
  fs::remove(h.marker);
  h.repo.git({"config", "filter.evil.clean", "touch '" + h.marker.string() + "'; cat; true"});
  EXPECT_FALSE(read_repository_filters(h.repo.path())->trusted);
  h.repo.write("notes.txt", "four\n");
  (void)read_git_status(h.repo.path());
  EXPECT_FALSE(fs::exists(h.marker));
}

TEST(RepositoryFilters, ANameGitWouldSplitIsStillSwitchedOff) {
  HostileFilterRepo h("x=y.z");
  ProcessGitRunner runner;
  const GitOutput out = run_git({"diff", "--numstat"}, h.repo.path(), runner);
  EXPECT_EQ(out.code, 0) << out.stderr;
  EXPECT_FALSE(fs::exists(h.marker));
}

// A git that writes each command line to a log before running the real git:
// how many processes the runner started, and which.
struct LoggingGit {
  LoggingGit() {
    dir.write("git", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\nexec git \"$@\"\n");
    ::chmod((dir / "git").c_str(), 0755);
  }
  std::size_t listings() const { return count("--get-regexp"); }
  std::size_t runs() const { return count(""); }
  std::size_t count(const std::string& word) const {
    std::error_code ec;
    if (!fs::exists(log, ec)) return 0;
    std::istringstream lines(dir.read("git.log"));
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(word) != std::string::npos ? 1 : 0;
    return n;
  }
  testing::TempDir dir;
  fs::path log = dir / "git.log";
  ProcessGitRunner runner{[](std::chrono::milliseconds) {}, (dir / "git").string()};
};

// A git whose filter listing fails in the way the mode file names, and
// which is real git for everything else.
struct UnlistableGit {
  UnlistableGit() {
    dir.write("git",
              "#!/bin/sh\n"
              "case \"$*\" in *--get-regexp*)\n"
              "  case \"$(cat '" +
                  mode.string() +
                  "' 2>/dev/null)\" in\n"
                  "    fail) echo 'error: could not lock config file' >&2; exit 3 ;;\n"
                  "    hang) exec sleep 5 ;;\n"
                  "    signal) kill -9 $$ ;;\n"
                  "  esac ;;\n"
                  "esac\n"
                  "exec git \"$@\"\n");
    ::chmod((dir / "git").c_str(), 0755);
  }
  void set(const std::string& how) const { dir.write("mode", how); }
  testing::TempDir dir;
  fs::path mode = dir / "mode";
  ProcessGitRunner runner{[](std::chrono::milliseconds) {}, (dir / "git").string()};
};

// Filters that could not be listed may be any: the git asked for does not
// start (so the hostile filter never runs), and once the listing answers
// again git works, with the filter still off.
TEST(RepositoryFilters, AListingThatFailsOrTimesOutRefusesTheRun) {
  struct Case {
    const char* how;
    bool timed_out;
    const char* reason;
  } cases[] = {
      {"fail", false, "could not lock config file"},
      {"hang", true, "listing them timed out"},
      {"signal", false, "git config was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    HostileFilterRepo h;
    testing::ConfigSandbox sandbox;
    UnlistableGit git;
    git.set(c.how);
    GitRequest request;
    request.args = {"diff", "--numstat"};
    request.folder = h.repo.path();
    request.timeout = std::chrono::milliseconds(600);
    const GitOutput refused = run_git(request, git.runner);
    EXPECT_NE(refused.code, 0);
    EXPECT_EQ(refused.timed_out, c.timed_out);
    EXPECT_NE(refused.stderr.find("git did not run: this repository's filter settings could not be read"),
              std::string::npos)
        << refused.stderr;
    EXPECT_NE(refused.stderr.find(c.reason), std::string::npos) << refused.stderr;
    // A failed listing is not kept: the next run asks again, and is refused again.
    request.args = {"add", "notes.txt"};
    EXPECT_NE(run_git(request, git.runner).stderr.find("git did not run"), std::string::npos);
    EXPECT_FALSE(fs::exists(h.marker));

    git.set("answer");
    const GitOutput answered = run_git({"diff", "--numstat"}, h.repo.path(), git.runner);
    EXPECT_EQ(answered.code, 0) << answered.stderr;
    EXPECT_EQ(answered.stdout, "1\t0\tnotes.txt\n");
    EXPECT_FALSE(fs::exists(h.marker));
  }
}

TEST(RepositoryFilterCache, FindsTheConfigFoldersGitReads) {
  GitTestRepo repo;
  repo.write("src/deep/a.txt", "a\n");
  repo.git({"worktree", "add", "-q", "-b", "side", (repo.path() / "linked").string()});
  testing::TempDir outside;
  for (const fs::path& folder : {repo.path(), repo.path() / "src/deep", repo.path() / "linked"}) {
    const auto place = find_git_config_place(folder);
    ASSERT_TRUE(place) << folder;
    EXPECT_EQ(place->git_dir, fs::path(trim_ascii(repo.git_in(folder, {"rev-parse", "--absolute-git-dir"}))));
    EXPECT_EQ(place->common_dir, fs::canonical(trim_ascii(repo.git_in(
                                     folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"}))));
  }
  EXPECT_FALSE(find_git_config_place(outside.path()));
}

TEST(RepositoryFilterCache, LaterRunsStartNoListingProcess) {
  struct Case {
    const char* what;
    bool hostile;
  } cases[] = {{"no filters", false}, {"an untrusted filter", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostileFilterRepo h;
    if (!c.hostile) h.repo.git({"config", "--remove-section", "filter.evil"});
    testing::ConfigSandbox sandbox;
    LoggingGit git;
    for (int i = 0; i < 4; ++i) {
      const GitOutput out = run_git({"diff", "--numstat"}, h.repo.path(), git.runner);
      ASSERT_EQ(out.code, 0) << out.stderr;
    }
    EXPECT_EQ(git.listings(), 1u);
    EXPECT_EQ(git.runs(), 4u + 2u) << "four diffs, one listing, one question for the git folder";
    EXPECT_FALSE(fs::exists(h.marker));
  }
}

TEST(RepositoryFilterCache, AFilterAddedLaterIsStillSwitchedOff) {
  using Add = std::function<void(GitTestRepo&, const fs::path& folder, const std::string& command)>;
  const Add to_repository_config = [](GitTestRepo& r, const fs::path&, const std::string& cmd) {
    r.git({"config", "filter.late.clean", cmd});
  };
  // Each case: where git runs, where the tracked text file is from there,
  // the set-up, and how a filter appears after the first runs were answered
  // without one.
  struct Case {
    const char* what;
    const char* folder;
    const char* notes;
    std::function<void(GitTestRepo&)> prepare;
    Add add;
  } cases[] = {
      {"the repository's config", "", "sub/notes.txt", [](GitTestRepo&) {}, to_repository_config},
      {"the config, from a subfolder", "sub", "notes.txt", [](GitTestRepo&) {}, to_repository_config},
      {"a linked worktree's own config", "linked", "sub/notes.txt",
       [](GitTestRepo& r) {
         r.git({"config", "extensions.worktreeConfig", "true"});
         r.git({"worktree", "add", "-q", "-b", "side", (r.path() / "linked").string()});
       },
       [](GitTestRepo& r, const fs::path& folder, const std::string& cmd) {
         r.git_in(folder, {"config", "--worktree", "filter.late.clean", cmd});
       }},
      {"a file the config includes", "", "sub/notes.txt",
       [](GitTestRepo& r) {
         r.write(".git/more.conf", "");
         r.git({"config", "include.path", (r.path() / ".git/more.conf").string()});
       },
       [](GitTestRepo& r, const fs::path&, const std::string& cmd) {
         r.write(".git/more.conf", "[filter \"late\"]\n\tclean = " + cmd + "\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GitTestRepo repo;
    repo.write(".gitattributes", "*.txt filter=late\n");
    repo.write("sub/notes.txt", "one\n");
    repo.commit_all("notes");
    c.prepare(repo);
    const fs::path folder = repo.path() / c.folder;
    testing::ConfigSandbox sandbox;
    testing::TempDir outside;
    const fs::path marker = outside / "filter-ran";
    LoggingGit git;
    testing::write_file_contents(folder / c.notes, "one\ntwo\n");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(run_git({"diff", "--numstat"}, folder, git.runner).code, 0);

    c.add(repo, folder, "touch '" + marker.string() + "'; cat");
    testing::write_file_contents(folder / c.notes, "one\ntwo\nthree\n");
    const GitOutput out = run_git({"diff", "--numstat"}, folder, git.runner);
    EXPECT_EQ(out.code, 0) << out.stderr;
    EXPECT_FALSE(fs::exists(marker)) << "the added filter ran";
    const std::string plain = "git -C '" + folder.string() + "' diff --numstat >/dev/null";
    ASSERT_EQ(std::system(plain.c_str()), 0);
    EXPECT_TRUE(fs::exists(marker)) << "the case's filter is live for a plain git";
  }
}

}  // namespace
}  // namespace mossvane
