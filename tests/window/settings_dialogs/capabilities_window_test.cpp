// The Capabilities tab in the real window: a secret stored through the
// Secrets form and a skill installed from a local bare repository through
// the add-capability wizard both end up listed in the rail, the skill on
// disk and the secret's value nowhere in the program's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

void install_through_the_window(bool from_folder) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path ws = dir / "shop";
  for (const fs::path& d : {dir / "home", dir / "config", dir / "data", out, ws}) fs::create_directories(d);
  const std::string skill = "---\nname: Lint Helper\ndescription: Runs the linter\n---\nRun make lint.\n";
  fs::path source_path;
  mossvane::testing::GitTestRepo source;
  if (from_folder) {
    // A folder of this computer that is no repository: its SKILL.md is the skill.
    source_path = dir / "lint-skill";
    fs::create_directories(source_path);
    mossvane::testing::write_test_file(source_path / "SKILL.md", skill);
  } else {
    source.write("SKILL.md", skill);
    source.commit_all("skill");
    source_path = dir / "lint-skill.git";
    source.git({"clone", "--bare", "-q", source.path().string(), source_path.string()});
  }

  const std::string value = "s3cr3t-value-7781";
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "capabilities_window_script.sh", {ws.string(), out.string(), source_path.string(), "API_TOKEN", value},
      dir.path(), out, {}, run));

  const std::string probe = file_contents(out / "final_probe.txt");
  EXPECT_NE(probe.find("Capability row Lint Helper\t"), std::string::npos) << run.log;
  EXPECT_NE(probe.find("Chip Secrets 1\t"), std::string::npos) << run.log;
  EXPECT_TRUE(fs::exists(ws / ".mossvane" / "skills" / "lint-helper" / "SKILL.md")) << run.log;
  EXPECT_EQ(file_contents(out / "app.log").find(value), std::string::npos);
}

TEST(CapabilitiesWindow, ASecretAndASkillFromALocalRepositoryAreListedInTheRail) {
  install_through_the_window(false);
}

TEST(CapabilitiesWindow, ASkillFromAFolderOfThisComputerInstalls) { install_through_the_window(true); }

}  // namespace
