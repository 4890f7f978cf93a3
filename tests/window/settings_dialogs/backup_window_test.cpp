// A backup made in the real window: from the Data & Backup page, "Create a
// backup…" and the stand-in folder chooser's answer give a finished
// "Mossvane Backup …" folder, holding the open workspace's brain, whose
// digest list sha256sum accepts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/process.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

TEST(BackupWindow, CreateABackupWritesAFolderThatVerifies) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "sha256sum"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path dest = dir / "backups";
  const fs::path bin = dir / "bin";
  const fs::path ws = dir / "shop";
  fs::create_directories(ws / ".mossvane" / "brain");
  std::ofstream(ws / ".mossvane" / "brain" / "memories.json") << "[{}]";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane" / "themes", out, dest, bin}) {
    fs::create_directories(d);
  }
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";
  std::ofstream(dir / "config" / "mossvane" / "themes" / "dusk.toml") << "name = \"Dusk\"\n";
  std::ofstream(bin / "zenity") << "#!/bin/sh\necho called >>'" << (out / "zenity_called.txt").string()
                                << "'\necho '" << dest.string() << "'\n";
  ::chmod((bin / "zenity").c_str(), 0755);
  const char* path = std::getenv("PATH");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "backup_window_script.sh", {ws.string(), dest.string(), out.string()}, dir.path(), out,
      {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
       {"MOSSVANE_GLOBAL_BRAIN", (dir / "data" / "global-brain").string()}},
      run));
  std::optional<fs::path> backup;
  for (const auto& entry : fs::directory_iterator(dest)) backup = entry.path();
  ASSERT_TRUE(backup) << run.log;
  EXPECT_EQ(backup->filename().string().rfind("Mossvane Backup ", 0), 0u);
  EXPECT_TRUE(fs::exists(*backup / "manifest.json"));
  EXPECT_TRUE(fs::exists(*backup / "global" / "themes" / "dusk.toml"));
  // The open workspace is ticked at first.
  EXPECT_TRUE(fs::exists(*backup / "projects" / "shop" / "brain" / "memories.json"));
  mossvane::ProcessLaunch check;
  check.program = "sha256sum";
  check.args = {"--check", "--strict", "--quiet", "checksums.sha256"};
  check.working_dir = *backup;
  auto ran = mossvane::run_process(check);
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;
}

}  // namespace
