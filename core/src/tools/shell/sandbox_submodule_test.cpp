// What a command in the OS sandbox writes into a submodule folder (a
// repository of its own with a content filter) is not run by the
// program's own git afterwards, outside the sandbox.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "git/checkout_look.hpp"
#include "git/status.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "tools/shell/shell_spawn.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

bool sandbox_can_start() {
  return std::system(
             "bwrap --ro-bind / / --unshare-net --unshare-pid --dev /dev --proc /proc true "
             ">/dev/null 2>&1") == 0;
}

TEST(SandboxedSubmodule, TheProgramsNextStatusRunsNothingTheCommandPlanted) {
  if (!sandbox_can_start()) GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  testing::GitTestRepo repo;
  testing::TempDir markers;
  testing::add_uninitialised_submodule(repo);
  auto look = CheckoutLook::before(repo.path());
  ASSERT_TRUE(look.has_value());

  ShellWaits waits;
  waits.reader_wait = std::chrono::milliseconds(300);
  auto planted = spawn_sandboxed_command(repo.path(), testing::plant_submodule_filter_script(markers.path()),
                                         std::chrono::milliseconds(20'000), SandboxMode::Os, nullptr, waits);
  ASSERT_TRUE(planted.has_value()) << planted.error().text();
  ASSERT_EQ(planted->exit_code, 0) << planted->stderr_text;
  ASSERT_TRUE(fs::exists(repo / "sub" / ".git"));

  const auto changed = look->changed_since();
  ASSERT_TRUE(changed.has_value());
  const GitStatusSnapshot snap = read_git_status(repo.path());
  EXPECT_FALSE(snap.error.has_value()) << snap.error.value_or("");
  EXPECT_EQ(run_git({"add", "-A"}, repo.path()).code, 0);
  EXPECT_TRUE(testing::markers_left(markers.path()).empty());
}

}  // namespace
}  // namespace mossvane
