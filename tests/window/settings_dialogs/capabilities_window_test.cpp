// The Capabilities tab in the real window: a secret stored through the
// Secrets form and a skill installed from a local bare repository (or a
// plain folder) through the add-capability wizard both end up listed in
// the rail, the skill on disk and the secret's value nowhere in the
// program's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

constexpr const char* kLintSkill =
    "---\nname: Lint Helper\ndescription: Runs the linter\n---\nRun make lint.\n";

void install_through_the_window(bool from_folder) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "tesseract");
  WindowFixture window;
  fs::path source_path;
  mossvane::testing::GitTestRepo source;
  if (from_folder) {
    // A folder of this computer that is no repository: its SKILL.md is the skill.
    source_path = window.folder("lint-skill");
    mossvane::testing::write_test_file(source_path / "SKILL.md", kLintSkill);
  } else {
    source.write("SKILL.md", kLintSkill);
    source.commit_all("skill");
    source_path = window.folder("sources") / "lint-skill.git";
    source.git({"clone", "--bare", "-q", source.path().string(), source_path.string()});
  }

  const std::string value = "s3cr3t-value-7781";
  ASSERT_NO_FATAL_FAILURE(
      window.run("capabilities_window_script.sh", {source_path.string(), "API_TOKEN", value}));

  const std::string probe = file_contents(window.out() / "final_probe.txt");
  EXPECT_NE(probe.find("Capability row Lint Helper\t"), std::string::npos) << window.log();
  EXPECT_NE(probe.find("Chip Secrets 1\t"), std::string::npos) << window.log();
  EXPECT_TRUE(fs::exists(window.project_path() / ".mossvane" / "skills" / "lint-helper" / "SKILL.md"))
      << window.log();
  EXPECT_EQ(file_contents(window.out() / "app.log").find(value), std::string::npos);
}

TEST(CapabilitiesWindow, ASecretAndASkillFromALocalRepositoryAreListedInTheRail) {
  install_through_the_window(false);
}

TEST(CapabilitiesWindow, ASkillFromAFolderOfThisComputerInstalls) { install_through_the_window(true); }

}  // namespace
