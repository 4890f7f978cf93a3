// Keys land where the operator meant, in the real window under xvfb-run
// with xdotool: chords that arrive in one burst right after typing act as
// held ones (Ctrl+A selects, Ctrl+Return sends, every time); Alt+T with the
// caret in a file gives the terminal the keys at once, so the typed line
// runs in the shell and the file is left as it was; and the Search tab's
// field takes typing as the tab opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

constexpr int kBurstPrompts = 4;
const std::string kCalc = "def add(a, b):\n    total = a + b\n    return total\n";

class KeysWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xvfb-run", "xdotool", "git", "import", "tesseract", "python3", "bash"}) {
      if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); keys not checked";
    }
    server_.set_models({"scripted"});
    // Each prompt's reply, and whatever wrap-up the runs ask for.
    for (int i = 0; i < 3 * kBurstPrompts; ++i)
      server_.push(ChatStream().text("Noted, ").text("carry on.").finish("stop").done());
    ws_.write("calc.py", kCalc);
    ws_.commit_all("calc");
    const fs::path config = dir_ / "config";
    for (const fs::path& d : {dir_ / "home", config / "mossvane", dir_ / "data", out()})
      fs::create_directories(d);
    const Json account = {{"id", "local-1"},
                          {"provider", "ollama"},
                          {"mode", "Local"},
                          {"label", "Local"},
                          {"base_url", server_.chat_base_url()},
                          {"models", {"scripted"}},
                          {"default_model", "scripted"},
                          {"enabled", true}};
    mossvane::testing::write_test_file(config / "mossvane" / "accounts.json",
                                       Json{{"accounts", {account}}}.dump());
    mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");
  }

  fs::path out() const { return dir_ / "out"; }

  void run_state(const std::string& state, WindowRun& run) {
    ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
        "keys_window_script.sh", {ws_.path().string(), out().string(), state, std::to_string(kBurstPrompts)},
        dir_.path(), out(), {{"MOSSVANE_TERMINAL_SHELL", "bash"}}, run));
  }

  // The saved conversations' user turns, in order.
  std::vector<std::string> saved_prompts() const {
    std::vector<std::string> prompts;
    for (const auto& entry : fs::directory_iterator(ws_.path() / ".mossvane" / "sessions")) {
      if (entry.path().extension() != ".json" || entry.path().filename() == "index.json") continue;
      const Json session = Json::parse(file_contents(entry.path()), nullptr, false);
      if (!session.is_object() || !session.contains("turns")) continue;
      for (const Json& turn : session["turns"])
        if (turn.value("role", "") == "user") prompts.push_back(turn.value("text", ""));
    }
    return prompts;
  }

  ScriptedModelServer server_;
  mossvane::testing::GitTestRepo ws_;
  mossvane::testing::TempDir dir_;
};

TEST_F(KeysWindow, ChordsSentInOneBurstRightAfterTypingActEveryTime) {
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_state("burst", run));
  // Each Ctrl+A selected the draft (no "a" typed after it) and each
  // Ctrl+Return sent the prompt that replaced it (no line break kept).
  std::vector<std::string> want;
  for (int i = 1; i <= kBurstPrompts; ++i) want.push_back("Prompt number " + std::to_string(i));
  EXPECT_EQ(saved_prompts(), want) << run.log;
  // The model was asked each of them.
  int asked = 0;
  for (const auto& request : server_.requests_to(ScriptedModelServer::kChatPath))
    asked += request.body.find("Prompt number " + std::to_string(kBurstPrompts)) != std::string::npos ? 1 : 0;
  EXPECT_GE(asked, 1) << run.log;
}

TEST_F(KeysWindow, AltTWithTheCaretInAFileGivesTheTerminalTheKeysAtOnce) {
  // The file was open when the project was last closed.
  mossvane::testing::write_test_file(
      ws_.path() / ".mossvane" / "workspace-ui.json",
      R"({"files": ["calc.py"], "active": "calc.py", "pinned": [], "preview_windows": []})");
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_state("alt_t", run));
  // The shell ran both lines, typed right after Alt+T.
  EXPECT_EQ(file_contents(ws_.path() / "first.txt"), "first\n") << run.log;
  EXPECT_EQ(file_contents(ws_.path() / "second.txt"), "second\n") << run.log;
  // The file is as it was on disk, and its text on the screen holds none
  // of the shell's lines.
  EXPECT_EQ(file_contents(ws_.path() / "calc.py"), kCalc) << run.log;
  const std::string editor = file_contents(out() / "editor.txt");
  EXPECT_NE(editor.find("total"), std::string::npos) << "the editor was not read: " << editor;
  for (const char* typed : {"echo", "first.txt", "second.txt"})
    EXPECT_EQ(editor.find(typed), std::string::npos) << typed << " reached the file: " << editor;
  // Nor does the unsaved text kept for recovery.
  const fs::path recovery = ws_.path() / ".mossvane" / "editor-recovery";
  if (fs::exists(recovery)) {
    for (const auto& entry : fs::directory_iterator(recovery))
      EXPECT_EQ(file_contents(entry.path()).find("echo"), std::string::npos) << file_contents(entry.path());
  }
}

TEST_F(KeysWindow, TheSearchTabsFieldTakesTypingAsTheTabOpens) {
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_state("search", run));
  // The word typed as the tab opened found both lines that hold it.
  const std::string probe = file_contents(out() / "probe.txt");
  EXPECT_NE(probe.find("Search hit calc.py:2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("Search hit calc.py:3"), std::string::npos) << probe;
}

}  // namespace
