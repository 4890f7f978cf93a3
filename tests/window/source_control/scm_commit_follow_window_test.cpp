// After a commit made in the Source Control sidebar, the pane follows it:
// the committed file's diff, its staged row and the note on it are gone,
// on screen as in the window's list of items.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

TEST(ScmCommitFollowWindow, ACommitTakesTheStagedFileAndItsNoteOutOfThePane) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "convert", "tesseract", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  repo.write("README.md", "# Project\n");
  repo.commit_all("readme");
  repo.write("README.md", "# Project\nmore\n");
  repo.git({"add", "README.md"});
  repo.write(".git/info/exclude", ".mcp.json\n.mossvane/\n");
  repo.git({"config", "user.name", "Window Test"});
  repo.git({"config", "user.email", "window-test@example.invalid"});
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config", "data", "out"}) std::filesystem::create_directories(dir / d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "scm_commit_follow_script.sh", {repo.path().string(), out.string(), "Say more in the README"}, dir.path(),
      out, {}, run));
  const std::string noted = file_contents(out / "noted_probe.txt");
  EXPECT_NE(noted.find("Notes 1 note\t"), std::string::npos) << noted;

  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Say more in the README\n");
  const std::string after = file_contents(out / "after_probe.txt");
  for (const char* gone : {"Row staged README.md\t", "Send notes\t", "Notes ", "No diff rows", "Added more\t"})
    EXPECT_EQ(after.find(gone), std::string::npos) << gone << "\n" << after;
  const std::string screen = file_contents(out / "after_screen.txt");
  for (const char* gone : {"1 note", "No diff rows"}) EXPECT_EQ(screen.find(gone), std::string::npos) << screen;
}

}  // namespace
