// The agent hover card in the real window: after a run that hands work to
// the Reviewer, resting the pointer (no click) on the agent's name in the
// delegation's row shows the card with the agent's class, level and
// reliability, read off the screen.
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

void put_hover_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AgentHoverWindow, RestingOnAConsultedAgentsNameShowsItsHoverCard) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_review", "Delegate",
                             R"({"agent":"Reviewer","task":"Review the parser in src/lib.c"})")
                  .finish("tool_calls")
                  .done());
  // The Reviewer's own turns and the lead's answer after it: every turn
  // after the delegation gets a plain reply.
  for (int i = 0; i < 12; ++i) server.push(ChatStream().text("The parser reads well.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  ws.write("src/lib.c", "int value = 1;\n");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // The timeline view: its tool rows name the consulted agent.
  put_hover_file(config / "mossvane" / "settings.json",
                 R"({"onboarding_done": true, "permission_mode": "Bypass", "chat_focus_mode": false})");
  const mossvane::Json account = {{"id", "local-1"},
                                  {"provider", "ollama"},
                                  {"mode", "Local"},
                                  {"label", "Local"},
                                  {"base_url", server.chat_base_url()},
                                  {"models", {"scripted"}},
                                  {"default_model", "scripted"},
                                  {"enabled", true}};
  put_hover_file(config / "mossvane" / "accounts.json", mossvane::Json{{"accounts", {account}}}.dump());
  put_hover_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "agent_hover_window_script.sh", {ws.path().string(), out.string(), "Have the parser reviewed"},
      dir.path(), out, {}, run))
      << server.requests_to(ScriptedModelServer::kChatPath).size() << " model requests";
}

}  // namespace
