// Runs that wait on the operator in the real window: a risky command and
// the first file edit of a run each wait on the question card over the
// chat, and one click on the card's option lets the run go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// A folder of a local custom endpoint on the scripted server, chosen.
void write_local_account(const fs::path& config, const ScriptedModelServer& server) {
  // The tool rows of the full timeline are what this test reads.
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json", R"({"onboarding_done": true, "chat_focus_mode": false})");
  mossvane::Json account = {{"id", "local-1"},
                            {"provider", "ollama"},
                            {"mode", "Local"},
                            {"label", "Local"},
                            {"base_url", server.chat_base_url()},
                            {"models", {"scripted"}},
                            {"default_model", "scripted"},
                            {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json", mossvane::Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");
}

TEST(AskUserWindow, ARiskyCommandAndAFirstEditEachWaitOnTheCardUntilOneClick) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // Run 1: the command, then the answer after it ran.
  server.push(ChatStream()
                  .tool_call(0, "call_rm", "Bash", R"({"command":"rm -rf ./build_tmp"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Removed the scratch folder.").finish("stop").done());
  // The command changed the workspace: the run's wrap-up request.
  server.push(ChatStream().text("Noted.").finish("stop").done());
  // Run 2: the write, then the answer and the wrap-up after an edit.
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Write", R"({"file_path":"notes.txt","content":"hello\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Wrote the notes.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  fs::create_directories(ws.path() / "build_tmp");
  mossvane::testing::write_test_file(ws.path() / "build_tmp" / "scratch.o", "x");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_local_account(config, server);

  WindowRun run;
  const auto heard = [&] {
    std::string text;
    for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
      text += "\n--- " + request.body.substr(request.body.size() > 600 ? request.body.size() - 600 : 0);
    return text;
  };
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "ask_user_script.sh",
      {ws.path().string(), out.string(), "Clean the scratch build folder", "Write a notes file"}, dir.path(),
      out, {}, run))
      << heard();
  EXPECT_FALSE(fs::exists(ws.path() / "build_tmp")) << run.log;
  EXPECT_EQ(file_contents(ws.path() / "notes.txt"), "hello\n") << run.log;
  // The model heard the operator's choices as the calls' outcomes, not a
  // refusal.
  bool denied = false;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    denied = denied || request.body.find("[denied]") != std::string::npos ||
             request.body.find("[rejected]") != std::string::npos;
  }
  EXPECT_FALSE(denied) << run.log;
}

// The operator denies the command on the question card; the row the chat
// then shows is read from the screen and names the command whole, its
// dashes included, as denied.
TEST(AskUserWindow, ADeniedCommandsRowReadsTheWholeCommandAsDenied) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_rm", "Bash", R"({"command":"rm -rf ./build_tmp"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Left the folder as it is.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  fs::create_directories(ws.path() / "build_tmp");
  mossvane::testing::write_test_file(ws.path() / "build_tmp" / "scratch.o", "x");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_local_account(config, server);
  // The chat as a new operator has it: the focus view.
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "denied_command_script.sh", {ws.path().string(), out.string(), "Clean the scratch build folder"},
      dir.path(), out, {}, run));
  EXPECT_TRUE(fs::exists(ws.path() / "build_tmp" / "scratch.o")) << run.log;
  // The model heard the refusal as the call's outcome.
  bool denied = false;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    denied = denied || request.body.find("denied") != std::string::npos;
  EXPECT_TRUE(denied) << run.log;
}

TEST(AskUserWindow, AQuestionIsAnsweredFromTheBubbleUnderTheHeader) {
  for (const char* tool : {"xvfb-run", "xdotool", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_ask", "AskUser",
                             R"({"question":"Which file should I change?","options":["calc.py","main.py"]})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Changing main.py as you chose.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_local_account(config, server);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "ask_user_bubble_script.sh",
      {ws.path().string(), out.string(), "Pick the file to change", "main.py", "Changing main.py as you chose."},
      dir.path(), out, {}, run));
  // The model heard the click as the question's answer.
  bool heard = false;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath))
    heard = heard || request.body.find("The operator answered: main.py") != std::string::npos;
  EXPECT_TRUE(heard) << run.log;
}

// The first edit of a run names its file and shows its change on the
// question before it is applied: the operator approves what they can see.
TEST(AskUserWindow, TheFirstEditQuestionShowsTheFileAndTheChangeBeforeItIsApplied) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "tesseract", "convert", "python3"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_edit", "Edit",
                             R"({"file_path":"calc.py","old_string":"    return a - b\n",)"
                             R"("new_string":"    return a + b  # sum of both\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Fixed the sum.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::write_test_file(ws.path() / "calc.py", "def add(a, b):\n    return a - b\n");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_local_account(config, server);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "first_edit_script.sh",
      {ws.path().string(), out.string(), "Make add return the sum", "calc.py", "return a + b  # sum of both"},
      dir.path(), out, {}, run));
  EXPECT_EQ(file_contents(ws.path() / "calc.py"), "def add(a, b):\n    return a + b  # sum of both\n") << run.log;
}

// An edit that cannot apply is not put to the operator as the first edit:
// its old text stands twice in the file, so the model hears the Edit's own
// error unasked and the file is left as it was.
TEST(AskUserWindow, AnEditThatCannotApplyGoesBackToTheModelUnasked) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_edit", "Edit",
                             R"({"file_path":"calc.py","old_string":"    return a - b\n",)"
                             R"("new_string":"    return a + b\n"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("The edit did not apply.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  const std::string twice = "def add(a, b):\n    return a - b\n\ndef sub(a, b):\n    return a - b\n";
  mossvane::testing::write_test_file(ws.path() / "calc.py", twice);
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_local_account(config, server);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "first_edit_unasked_script.sh", {ws.path().string(), out.string(), "Make add return the sum"},
      dir.path(), out, {}, run));
  EXPECT_EQ(file_contents(ws.path() / "calc.py"), twice);
  // The model was told why, in the tool's own words.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 2u) << run.log;
  std::string tool_result;
  for (const mossvane::Json& message : requests[1].json().value("messages", mossvane::Json::array())) {
    if (message.value("role", "") == "tool") tool_result += message["content"].dump();
  }
  EXPECT_NE(tool_result.find("appears 2 times"), std::string::npos) << tool_result;
}

}  // namespace
