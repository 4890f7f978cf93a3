// A workspace hook the operator denies in the real window: the prompt never
// reaches the model, the run ends once as "Prompt not sent" and the text is
// back in the composer; sent again and allowed, it reaches the model once,
// with the hook's context.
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
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// A local endpoint on the scripted server, chosen, on a returning profile
// that shows the full timeline.
void write_hook_gate_profile(const fs::path& config, const ScriptedModelServer& server) {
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

TEST(HookGateWindow, ADeniedHookKeepsThePromptInTheComposerAndAllowedItReachesTheModelOnce) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  const std::string prompt = "Summarise the project layout";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("The layout is flat.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  const mossvane::Json hooks = {
      {"hooks",
       {{{"event", "SessionStart"},
         {"name", "greeter"},
         {"command", "echo ran >> hook.marker; echo 'project uses tabs'"},
         {"enabled", true}}}}};
  mossvane::testing::write_test_file(ws.path() / ".mossvane" / "hooks.json", hooks.dump(2));
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_hook_gate_profile(config, server);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "hook_gate_script.sh", {ws.path().string(), out.string(), prompt}, dir.path(), out, {}, run));
  // The hook ran once: for the allowed send, never for the denied one.
  EXPECT_EQ(mossvane::testing::file_contents(ws.path() / "hook.marker"), "ran\n") << run.log;
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_FALSE(requests.empty()) << run.log;
  // The model read the prompt once, as the operator's message, and the
  // hook's context after it.
  std::size_t sent = 0;
  bool context = false;
  for (const mossvane::Json& message : requests.front().json().value("messages", mossvane::Json::array())) {
    if (message.value("role", "") != "user" || !message["content"].is_string()) continue;
    const std::string text = message["content"].get<std::string>();
    if (text == prompt) ++sent;
    context = context || text.find("project uses tabs") != std::string::npos;
  }
  EXPECT_EQ(sent, 1u) << requests.front().body;
  EXPECT_TRUE(context) << requests.front().body;
}

}  // namespace
