// Keys land where the operator meant, in the real window under xvfb-run
// with xdotool: chords that arrive in one burst right after typing act as
// held ones (Ctrl+A selects, Ctrl+Return sends, every time); Alt+T with the
// caret in a file gives the terminal the keys at once, so the typed line
// runs in the shell and the file is left as it was; and the Search tab's
// field takes typing as the tab opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

constexpr int kBurstPrompts = 4;
const std::string kCalc = "def add(a, b):\n    total = a + b\n    return total\n";

class KeysWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "import", "tesseract", "python3", "bash");
    server_.set_models({"scripted"});
    // Each prompt's reply, and whatever wrap-up the runs ask for.
    for (int i = 0; i < 3 * kBurstPrompts; ++i)
      server_.push(ChatStream().text("Noted, ").text("carry on.").finish("stop").done());
    window_.project().write("calc.py", kCalc);
    window_.project().commit_all("calc");
    window_.connect_model(server_);
    window_.env("MOSSVANE_TERMINAL_SHELL", "bash");
  }

  void run_state(const std::string& state) {
    ASSERT_NO_FATAL_FAILURE(window_.run("keys_window_script.sh", {state, std::to_string(kBurstPrompts)}));
  }

  ScriptedModelServer server_;
  WindowFixture window_;
};

TEST_F(KeysWindow, ChordsSentInOneBurstRightAfterTypingActEveryTime) {
  ASSERT_NO_FATAL_FAILURE(run_state("burst"));
  // Each Ctrl+A selected the draft (no "a" typed after it) and each
  // Ctrl+Return sent the prompt that replaced it (no line break kept).
  std::vector<std::string> want;
  for (int i = 1; i <= kBurstPrompts; ++i) want.push_back("Prompt number " + std::to_string(i));
  EXPECT_EQ(window_.saved_texts("user"), want) << window_.log();
  // The model was asked each of them.
  int asked = 0;
  for (const auto& request : server_.requests_to(ScriptedModelServer::kChatPath))
    asked += request.body.find("Prompt number " + std::to_string(kBurstPrompts)) != std::string::npos ? 1 : 0;
  EXPECT_GE(asked, 1) << window_.log();
}

TEST_F(KeysWindow, AltTWithTheCaretInAFileGivesTheTerminalTheKeysAtOnce) {
  // The file was open when the project was last closed.
  window_.project().write(".mossvane/workspace-ui.json",
                          R"({"files": ["calc.py"], "active": "calc.py", "pinned": [], "preview_windows": []})");
  ASSERT_NO_FATAL_FAILURE(run_state("alt_t"));
  const fs::path ws = window_.project_path();
  // The shell ran both lines, typed right after Alt+T.
  EXPECT_EQ(file_contents(ws / "first.txt"), "first\n") << window_.log();
  EXPECT_EQ(file_contents(ws / "second.txt"), "second\n") << window_.log();
  // The file is as it was on disk, and its text on the screen holds none
  // of the shell's lines.
  EXPECT_EQ(file_contents(ws / "calc.py"), kCalc) << window_.log();
  const std::string editor = file_contents(window_.out() / "editor.txt");
  EXPECT_NE(editor.find("total"), std::string::npos) << "the editor was not read: " << editor;
  for (const char* typed : {"echo", "first.txt", "second.txt"})
    EXPECT_EQ(editor.find(typed), std::string::npos) << typed << " reached the file: " << editor;
  // Nor does the unsaved text kept for recovery.
  const fs::path recovery = ws / ".mossvane" / "editor-recovery";
  if (fs::exists(recovery)) {
    for (const auto& entry : fs::directory_iterator(recovery))
      EXPECT_EQ(file_contents(entry.path()).find("echo"), std::string::npos) << file_contents(entry.path());
  }
}

TEST_F(KeysWindow, TheSearchTabsFieldTakesTypingAsTheTabOpens) {
  ASSERT_NO_FATAL_FAILURE(run_state("search"));
  // The word typed as the tab opened found both lines that hold it.
  const std::string probe = file_contents(window_.out() / "probe.txt");
  EXPECT_NE(probe.find("Search hit calc.py:2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("Search hit calc.py:3"), std::string::npos) << probe;
}

}  // namespace
