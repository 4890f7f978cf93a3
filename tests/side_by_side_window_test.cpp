// Two chats of one project in the real window: while the first chat's run
// holds the checkout (its command waits on the operator), a second chat's
// plain question is answered at once, and the second chat's own command
// waits, saying so, until the first run ends.
#include <gtest/gtest.h>

#include <filesystem>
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

void write_side_by_side_profile(const fs::path& config, const ScriptedModelServer& server) {
  mossvane::testing::write_test_file(config / "mossvane" / "settings.json",
                                     R"({"onboarding_done": true, "chat_focus_mode": false})");
  mossvane::Json account = {{"id", "local-1"},
                            {"provider", "ollama"},
                            {"mode", "Local"},
                            {"label", "Local"},
                            {"base_url", server.chat_base_url()},
                            {"models", {"scripted"}},
                            {"default_model", "scripted"},
                            {"enabled", true}};
  mossvane::testing::write_test_file(config / "mossvane" / "accounts.json",
                                     mossvane::Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_test_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");
}

TEST(SideBySideWindow, ATextReplyNeverWaitsAndASecondWriterWaitsForTheFirstRunsEnd) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // The first chat: a risky command, asked about, so its run holds the
  // checkout while the question waits.
  server.push(ChatStream()
                  .tool_call(0, "call_rm", "Bash", R"({"command":"rm -rf ./build_tmp"})")
                  .finish("tool_calls")
                  .done());
  // The second chat: a plain answer, then a command that writes.
  server.push(ChatStream().text("Hello from the second chat.").finish("stop").done());
  server.push(ChatStream()
                  .tool_call(0, "call_write", "Bash", R"({"command":"printf 'second\\n' > second.txt"})")
                  .finish("tool_calls")
                  .done());
  // The answers after each command and the runs' wrap-ups.
  for (int i = 0; i < 6; ++i) server.push(ChatStream().text("Done here.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::write_test_file(ws.path() / "build_tmp" / "scratch.o", "x");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_side_by_side_profile(config, server);

  // What the runs told the model their commands did, for failure messages.
  const auto told = [&] {
    std::string text;
    for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
      for (const mossvane::Json& message : request.json().value("messages", mossvane::Json::array())) {
        if (message.value("role", "") == "tool") text += "\n--- " + message.value("content", "");
      }
    }
    return text;
  };
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "side_by_side_script.sh",
      {ws.path().string(), out.string(), "Clean the scratch build folder", "hello", "Implement the feature and fix the bug"},
      dir.path(), out, {}, run))
      << told();
  EXPECT_FALSE(fs::exists(ws.path() / "build_tmp")) << run.log;
  EXPECT_EQ(file_contents(ws.path() / "second.txt"), "second\n") << run.log;
}

}  // namespace
