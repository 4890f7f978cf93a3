// The program's own gits never run a submodule repository's filters: a
// command can make an empty submodule folder a repository of its own, with
// its own config, and git looks into it while it reads the checkout.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/checkout_look.hpp"
#include "git/commands.hpp"
#include "git/status.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::GitTestRepo;
using testing::markers_left;
using testing::TempDir;

// Returns the raw result of std::system, so callers compare it with 0 and nothing else. The folder
// is put between single quotes and must not contain one. The redirection binds to the last command
// of the script.
int run_shell_in(const fs::path& folder, const std::string& script) {
  return std::system(("cd '" + folder.string() + "' && " + script + " >/dev/null 2>&1").c_str());
}

// A fresh repository whose submodule folder carries a filter that leaves a marker when it runs.
// The markers live in a separate folder, so they never appear as changes in the checkout. The
// constructor uses EXPECT because gtest's ASSERT macros contain a return with a value form that
// constructors do not allow.
struct PlantedSubmodule {
  GitTestRepo repo;
  TempDir markers;
  PlantedSubmodule() {
    testing::add_uninitialised_submodule(repo);
    EXPECT_EQ(run_shell_in(repo.path(), testing::plant_submodule_filter_script(markers.path())), 0);
    EXPECT_TRUE(markers_left(markers.path()).empty());
  }
};

// This is the baseline for the tests below: an empty marker folder means something only if the
// same fixture does leave a marker under ordinary git.
TEST(SubmoduleGuard, ThePlantedFilterRunsUnderPlainGit) {
  // The fixture is a real threat: git's own porcelain runs it.
  for (const char* command :
       {"git status --porcelain", "git diff", "git add -A", "git commit -q --allow-empty -a -m x"}) {
    SCOPED_TRACE(command);
    // Built anew for each command, so a marker left by one cannot be credited to the next.
    PlantedSubmodule p;
    ASSERT_EQ(run_shell_in(p.repo.path(), command), 0);
    EXPECT_EQ(markers_left(p.markers.path()), std::vector<std::string>{"submodule-filter"});
  }
}

TEST(SubmoduleGuard, TheProgramsGitsRunNoSubmoduleFilter) {
  struct Case {
    const char* name;
    // The result matters as much as the markers: a call that failed early would leave no marker
    // either and would look like a pass.
    std::function<bool(const fs::path&)> run;  // whether the call answered
  };
  const std::vector<Case> cases = {
      {"status snapshot", [](const fs::path& top) { return !read_git_status(top).error.has_value(); }},
      {"checkout look",
       [](const fs::path& top) {
         // Both halves are exercised, since the look reads the checkout once before and once again
         // when asked for changes.
         auto look = CheckoutLook::before(top);
         return look.has_value() && look->changed_since().has_value();
       }},
      {"stage all",
       [](const fs::path& top) {
         return run_git({"add", "-A"}, top).code == 0;
       }},
      {"program commit add",
       [](const fs::path& top) {
         return run_git(program_commit_args({"add", "-A"}), top).code == 0;
       }},
      {"commit all",
       [](const fs::path& top) {
         return run_git(program_commit_args({"commit", "-q", "--allow-empty", "-a", "-m", "x"}), top).code ==
                0;
       }},
      {"diff", [](const fs::path& top) { return run_git(git_query_args({"diff"}), top).code == 0; }},
      {"diff-files",
       [](const fs::path& top) { return run_git(git_query_args({"diff-files"}), top).code == 0; }},
      {"diff-index",
       [](const fs::path& top) {
         return run_git(git_query_args({"diff-index", "HEAD"}), top).code == 0;
       }},
      {"describe",
       [](const fs::path& top) {
         return run_git(git_query_args({"describe", "--dirty", "--always"}), top).code == 0;
       }},
      {"stash",
       [](const fs::path& top) {
         // The exit code is not checked here; this case is judged by the markers alone.
         run_git({"stash"}, top);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlantedSubmodule p;
    EXPECT_TRUE(c.run(p.repo.path()));
    EXPECT_TRUE(markers_left(p.markers.path()).empty());
  }
}

// Inside the planted submodule, a submodule of its own with a filter, which
// the submodule's .gitmodules tells git to look into.
void plant_nested(const PlantedSubmodule& p) {
  const fs::path sub = p.repo / "sub";
  // The top repository's own commit doubles as the nested submodule's commit. The inner repository
  // can fetch it from ../.., which is the top folder.
  const std::string id = p.repo.head();
  // The outer filter goes first, so the inner one is what a run would reach.
  ASSERT_EQ(run_shell_in(sub, "git config --unset filter.evil.clean"), 0);
  // Mode 160000 marks a submodule entry. --cacheinfo writes it straight into the index, so the
  // inner folder need not exist yet.
  ASSERT_EQ(
      run_shell_in(sub, "git update-index --add --cacheinfo 160000," + id +
                            ",inner && printf '[submodule "
                            "\"inner\"]\\n\\tpath = inner\\n\\turl = x\\n\\tignore = none\\n' > .gitmodules"),
      0);
  fs::create_directories(sub / "inner");
  const std::string marker = (p.markers.path() / "inner-filter").string();
  // The order matters. b is staged before the filter is configured, so staging does not fire it.
  // It is then rewritten from "1" to "2", the same size, with a changed file time, so git cannot
  // settle the comparison by size and has to read the content through the filter.
  ASSERT_EQ(
      run_shell_in(sub / "inner", "git init -q && git fetch -q ../.. HEAD && git checkout -q " + id +
                                      " && echo '* filter=deep' > .gitattributes && echo 1 > b && "
                                      "git add b .gitattributes && git config filter.deep.clean \"touch '" +
                                      marker + "'; cat\" && echo 2 > b && touch -d 2020-01-01 b"),
      0);
}

TEST(SubmoduleGuard, ANestedSubmoduleFilterStaysOffToo) {
  {
    // Plain git is tried first, in a scope and fixture of its own, to show that the inner filter
    // is reachable at all.
    PlantedSubmodule live;
    plant_nested(live);
    ASSERT_EQ(run_shell_in(live.repo.path(), "git status --porcelain"), 0);
    EXPECT_EQ(markers_left(live.markers.path()), std::vector<std::string>{"inner-filter"});
  }
  PlantedSubmodule p;
  plant_nested(p);
  // The plain argument list is passed here without git_query_args, so run_git itself has to keep
  // the filter off.
  EXPECT_EQ(run_git({"add", "-A"}, p.repo.path()).code, 0);
  EXPECT_EQ(run_git(git_query_args({"status", "--porcelain"}), p.repo.path()).code, 0);
  EXPECT_TRUE(markers_left(p.markers.path()).empty());
}

TEST(SubmoduleGuard, ARefusedGitmodulesLeavesTheStatusAndTheLookWorking) {
  PlantedSubmodule p;
  // An update setting that starts with "!" asks for a command to be run, which git does not accept
  // from .gitmodules.
  p.repo.write(".gitmodules",
               "[submodule \"sub\"]\n\tpath = sub\n\turl = ../sub-origin\n\tupdate = !touch '" +
                   (p.markers.path() / "update").string() + "'\n");
  // git itself refuses the file outright.
  ASSERT_NE(run_shell_in(p.repo.path(), "git status --porcelain"), 0);
  const GitStatusSnapshot snap = read_git_status(p.repo.path());
  ASSERT_FALSE(snap.error.has_value()) << *snap.error;
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.unstaged[0].path, ".gitmodules");
  auto look = CheckoutLook::before(p.repo.path());
  ASSERT_TRUE(look.has_value());
  // Written after the first look, so it is the one path reported. The .gitmodules edit was already
  // there and does not count as a change since then.
  p.repo.write("new.txt", "n\n");
  const auto changed = look->changed_since();
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, std::vector<std::string>{"new.txt"});
  EXPECT_TRUE(markers_left(p.markers.path()).empty());
}

// The option goes directly after the subcommand, past any leading global options and their values.
// An --ignore-submodules already given is kept, but one after "--" is a path and does not count.
// log gets no such option, and an empty list gets just the leading settings.
TEST(SubmoduleGuard, ArgumentsGetTheGuard) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> tail;  // what follows the leading -c options
  };
  const std::vector<Case> cases = {
      {{"status", "-z"}, {"status", "--ignore-submodules=dirty", "-z"}},
      {{"-c", "core.fsmonitor=", "-C", "x", "diff", "--numstat"},
       {"-c", "core.fsmonitor=", "-C", "x", "diff", "--ignore-submodules=dirty", "--numstat"}},
      {{"diff", "--ignore-submodules=all"}, {"diff", "--ignore-submodules=all"}},
      {{"diff", "--", "--ignore-submodules"},
       {"diff", "--ignore-submodules=dirty", "--", "--ignore-submodules"}},
      {{"log", "-1"}, {"log", "-1"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> out = submodule_guarded_args(c.given);
    // Checked before the iterator arithmetic, which would otherwise step in front of the
    // beginning.
    ASSERT_GE(out.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<std::ptrdiff_t>(c.tail.size()), out.end()),
              c.tail);
    // Whatever precedes the expected tail must contain the recurse setting, in the log and empty
    // cases as well.
    const std::vector<std::string> lead(out.begin(), out.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    EXPECT_NE(std::find(lead.begin(), lead.end(), "submodule.recurse=false"), lead.end());
  }
  // The value a=b after -c must be skipped together with its option, or it would be taken for the
  // subcommand.
  EXPECT_EQ(git_subcommand({"-c", "a=b", "--no-optional-locks", "status"}), "status");
  EXPECT_TRUE(enters_submodules("add"));
  EXPECT_FALSE(enters_submodules("log"));
}

}  // namespace
}  // namespace mossvane
