// The status bar follows the repository in the real window: on a fixture
// repository the branch chip names the branch, and a file written from
// outside the program shows up in the changed-files chip.
#include <gtest/gtest.h>

#include <string>

#include "file_contents.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

TEST(ScmWindow, TheStatusBarFollowsAFileWrittenFromATerminal) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config", "data", "out"}) std::filesystem::create_directories(dir / d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("scm_window_script.sh", {repo.path().string(), out.string()},
                                            dir.path(), out, {}, run));
  const std::string probe = file_contents(out / "probe.txt");
  EXPECT_NE(probe.find("branch:main\t"), std::string::npos) << probe;
  const int before = std::stoi(file_contents(out / "before.txt"));
  EXPECT_NE(probe.find("changed files:" + std::to_string(before + 1) + "\t"), std::string::npos) << probe;
  std::cout << "changed-files chip after " << file_contents(out / "elapsed_ms.txt") << " ms\n";
}

}  // namespace
