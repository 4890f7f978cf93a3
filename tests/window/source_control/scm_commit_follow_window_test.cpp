// After a commit made in the Source Control sidebar, the pane follows it:
// the committed file's diff, its staged row and the note on it are gone,
// on screen as in the window's list of items.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ScmCommitFollowWindow, ACommitTakesTheStagedFileAndItsNoteOutOfThePane) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "git");
  WindowFixture window;
  auto& repo = window.project();
  repo.write("README.md", "# Project\n");
  repo.commit_all("readme");
  repo.write("README.md", "# Project\nmore\n");
  repo.git({"add", "README.md"});
  window.commit_in_project_as("Window Test", "window-test@example.invalid");

  ASSERT_NO_FATAL_FAILURE(window.run("scm_commit_follow_script.sh", {"Say more in the README"}));
  const std::string noted = file_contents(window.out() / "noted_probe.txt");
  EXPECT_NE(noted.find("Notes 1 note\t"), std::string::npos) << noted;

  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Say more in the README\n");
  const std::string after = file_contents(window.out() / "after_probe.txt");
  for (const char* gone : {"Row staged README.md\t", "Send notes\t", "Notes ", "No diff rows", "Added more\t"})
    EXPECT_EQ(after.find(gone), std::string::npos) << gone << "\n" << after;
  const std::string screen = file_contents(window.out() / "after_screen.txt");
  for (const char* gone : {"1 note", "No diff rows"}) EXPECT_EQ(screen.find(gone), std::string::npos) << screen;
}

}  // namespace
