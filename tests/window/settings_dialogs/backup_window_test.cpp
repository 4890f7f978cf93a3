// A backup made in the real window: from the Data & Backup page, "Create a
// backup…" and the file chooser's answer give a finished "Mossvane Backup
// …" folder, holding the open project's brain and the operator's theme,
// whose digest list sha256sum accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/process.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

TEST(BackupWindow, CreateABackupWritesAFolderThatVerifies) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "sha256sum");
  WindowFixture window;
  window.project().write(".mossvane/brain/memories.json", "[{}]");
  mossvane::testing::write_test_file(window.profile() / "themes" / "dusk.toml", "name = \"Dusk\"\n");
  const fs::path dest = window.folder("backups");
  window.chooser(dest);
  window.env("MOSSVANE_GLOBAL_BRAIN", (window.data() / "global-brain").string());

  ASSERT_NO_FATAL_FAILURE(window.run("backup_window_script.sh", {dest.string()}));

  std::optional<fs::path> backup;
  for (const auto& entry : fs::directory_iterator(dest)) backup = entry.path();
  ASSERT_TRUE(backup) << window.log();
  EXPECT_EQ(backup->filename().string().rfind("Mossvane Backup ", 0), 0u);
  EXPECT_TRUE(fs::exists(*backup / "manifest.json"));
  EXPECT_TRUE(fs::exists(*backup / "global" / "themes" / "dusk.toml"));
  // The open project is ticked at first.
  EXPECT_TRUE(fs::exists(*backup / "projects" / window.project_path().filename() / "brain" / "memories.json"))
      << window.log();
  mossvane::ProcessLaunch check;
  check.program = "sha256sum";
  check.args = {"--check", "--strict", "--quiet", "checksums.sha256"};
  check.working_dir = *backup;
  auto ran = mossvane::run_process(check);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;
}

}  // namespace
