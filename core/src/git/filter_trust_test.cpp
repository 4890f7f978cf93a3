// A repository's own filter commands against real git: switched off on
// every run until trusted, whatever their names, and trusted only in the
// exact form the operator saw.
#include "git/filter_trust.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "config_sandbox.hpp"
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

}  // namespace
}  // namespace mossvane
