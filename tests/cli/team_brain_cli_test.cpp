// `mossvane-headless brain promote` and `brain share` as processes over a
// real repository with a plain upstream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git_repo.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

// Carries one memory from the project's own store to a commit on the upstream, using two headless
// processes in order. `promote` writes the team file and leaves the project copy superseded;
// `share` then commits that file and pushes it. The repository on disk is all that passes between
// the two. Operator edits made beforehand show whether `share` touches more than its own file.
TEST(TeamBrainCli, PromoteThenShareCommitsAndPushesOnlyTheTeamFile) {
  mossvane::testing::TempDir up;
  mossvane::testing::GitTestRepo repo;
  repo.git_in(up.path(), {"init", "-q", "--bare", "-b", "main", "up.git"});
  repo.git({"remote", "add", "origin", (up / "up.git").string()});
  repo.git({"push", "-q", "-u", "origin", "main"});

  const MemoryRecord lesson =
      new_memory_record(MemoryKind::Lesson, "Run the migrations before the seed step.", {});
  ASSERT_TRUE(save_project_memories(repo.path(), {lesson}).has_value());
  // The operator's own work in progress: one staged change, one unstaged.
  repo.write("README.md", "staged by the operator\n");
  // Staged before `share` runs: a commit made from the whole index would take README.md along and
  // fail the diff-tree and status checks below.
  repo.git({"add", "README.md"});
  repo.write("notes.txt", "not staged\n");
  const std::string root = repo.path().string();

  const auto promoted = mossvane::testing::run_headless({"brain", "promote", "--workspace", root, lesson.id});
  ASSERT_EQ(promoted.status, 0) << promoted.err;
  const std::string rel = ".mossvane-team/" + lesson.id + ".json";
  ASSERT_TRUE(fs::is_regular_file(repo / rel));
  EXPECT_EQ(load_project_memories(repo.path())->front().status, MemoryStatus::Superseded);

  const auto shared = mossvane::testing::run_headless({"brain", "share", "--workspace", root});
  ASSERT_EQ(shared.status, 0) << shared.err;
  EXPECT_EQ(shared.out, "Shared 1 team brain files with your team.\n");

  const std::string head = trim_ascii(repo.git({"rev-parse", "HEAD"}));
  // A commit that was never pushed would leave the bare repository's main behind HEAD.
  EXPECT_EQ(trim_ascii(repo.git_in(up / "up.git", {"rev-parse", "main"})), head);
  EXPECT_EQ(repo.git({"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}), rel + "\n");
  EXPECT_EQ(repo.git({"show", "HEAD:" + rel}), repo.read(rel));
  // `M ` in the first column means README.md is still staged. The team file is missing from the
  // list because it is now committed and unchanged.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  README.md\n?? .mossvane/\n?? notes.txt\n");
  EXPECT_TRUE(load_team_outbox(repo.path())->proposals.empty());

  const auto again = mossvane::testing::run_headless({"brain", "promote", "--workspace", root, "--global"});
  EXPECT_EQ(again.status, 2);
  // The outbox was just seen empty, so no id can match. The command line itself is accepted, hence
  // status 1 rather than 2.
  const auto unknown =
      mossvane::testing::run_headless({"brain", "share", "--workspace", root, "--no-push", "mem_x"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "No team publication proposal `mem_x`. Stage the memory or skill first.\n");
}

}  // namespace
