// The rail's avatar in the real window: it opens the Account Manager,
// where a local Ollama server (the scripted model server, listing two
// models) is added by its Server URL, tested and saved; the screenshot
// before Save is kept, and "accounts.json" then holds the account with
// both models. Then a prompt runs on the scripted server (which keeps its
// stream open), two more prompts typed meanwhile are queued, and the
// prompt queue window opened from the composer shows both.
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
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::Ppm;
using mossvane::testing::read_ppm;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

void write_account_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AccountQueueWindow, TheAvatarAddsALocalServerAndQueuedPromptsShowInTheQueueWindow) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"qwen-coder", "llama-3"});
  // The first prompt's reply never ends, so what follows it is queued.
  server.push(mossvane::testing::ChatStream().text("Working on it").hang());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  write_account_file(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  const Json seeded = {{"accounts",
                        Json::array({Json{{"id", "ollama-run"},
                                          {"provider", "lmstudio"},
                                          {"mode", "Local"},
                                          {"label", "Runs"},
                                          {"base_url", server.chat_base_url()},
                                          {"models", Json::array({"qwen-coder"})},
                                          {"default_model", "qwen-coder"},
                                          {"enabled", true}}})}};
  write_account_file(config / "mossvane" / "accounts.json", seeded.dump(2));
  write_account_file(config / "mossvane" / "selected-account.txt", "ollama-run\tqwen-coder");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "account_queue_script.sh",
      {ws.path().string(), out.string(), server.chat_base_url(), (config / "mossvane" / "accounts.json").string()},
      dir.path(), out, {}, run));
  const std::string& log = run.log;

  // Saved: the new account lists both models the server named.
  const auto accounts = mossvane::parse_json(file_contents(config / "mossvane" / "accounts.json"));
  ASSERT_TRUE(accounts.has_value()) << log;
  bool both = false;
  for (const Json& a : (*accounts)["accounts"]) {
    if (a.value("id", "") == "ollama-run" || !a.contains("models")) continue;
    std::vector<std::string> models = a["models"].get<std::vector<std::string>>();
    std::sort(models.begin(), models.end());
    both = both || models == std::vector<std::string>{"llama-3", "qwen-coder"};
  }
  EXPECT_TRUE(both) << file_contents(config / "mossvane" / "accounts.json") << log;

  // The screenshot before Save was taken with the status on screen.
  Ppm before;
  ASSERT_TRUE(read_ppm(out / "before_save.ppm", before)) << log;
  EXPECT_GT(before.width, 0);
  EXPECT_NE(file_contents(out / "status_before_save.txt")
                .find("Connected \xE2\x80\x94 found 2 models (2 new, checked). Save to keep."),
            std::string::npos)
      << log;

  // The server heard only the first prompt: the others wait in the queue.
  int heard_first = 0;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    if (request.body.find("Start the first task") != std::string::npos) ++heard_first;
    EXPECT_EQ(request.body.find("Then the second task"), std::string::npos) << log;
  }
  EXPECT_EQ(heard_first, 1) << log;
  EXPECT_EQ(file_contents(out / "queued_rows.txt"), "2\n") << log;
}

}  // namespace
