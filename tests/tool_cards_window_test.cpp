// A run's tool rows in the real window open on the cards of their tools: a
// read shows numbered lines, a search its hits grouped by file, a failing
// command its red exit pill.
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
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ToolCardsWindow, ReadGrepAndAFailingCommandOpenOnTheirOwnCards) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_read", "Read", R"({"file_path":"src/lib.c"})")
                  .tool_call(1, "call_grep", "Grep", R"({"pattern":"value","output_mode":"content"})")
                  .tool_call(2, "call_bash", "Bash", R"({"command":"ls no_such_folder"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Looked around.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  // A workspace already set up: no project start card over the composer.
  ws.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  write_text(ws.path() / "src" / "lib.c", "int value = 1;\nint other = 2;\nint value_twice = 3;\n");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // The tool rows of the full timeline are what this test reads.
  write_text(config / "mossvane" / "settings.json", R"({"onboarding_done": true, "chat_focus_mode": false})");
  const mossvane::Json account = {{"id", "local-1"},
                                  {"provider", "ollama"},
                                  {"mode", "Local"},
                                  {"label", "Local"},
                                  {"base_url", server.chat_base_url()},
                                  {"models", {"scripted"}},
                                  {"default_model", "scripted"},
                                  {"enabled", true}};
  write_text(config / "mossvane" / "accounts.json", mossvane::Json{{"accounts", {account}}}.dump());
  write_text(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  const auto heard = [&] {
    const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
    return requests.empty() ? std::string() : requests.back().body.substr(0, 4000);
  };
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "tool_cards_window_script.sh",
      {ws.path().string(), out.string(), "Fix the bug in the code of src/lib.c"}, dir.path(), out, {}, run))
      << heard();
}

}  // namespace
