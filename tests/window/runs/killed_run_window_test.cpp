// A window killed in the middle of a reply, started again: every saved chat
// is listed and opens, the cut-off run reads as interrupted in the window
// and in its file, and the dead window's session lock is taken over.
#include <gtest/gtest.h>

#include <chrono>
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

TEST(KilledRunWindow, EveryChatComesBackAndTheCutOffRunSaysInterrupted) {
  for (const char* tool : {"xvfb-run", "xdotool", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  const std::string partial = "The slow answer begins here";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // The first chat's answer (a text reply asks for no wrap-up).
  server.push(ChatStream().text("The first answer.").finish("stop").done());
  // The second chat's reply: a first part, then nothing until the kill.
  server.push(ChatStream().text(partial).stall(std::chrono::seconds(120)).text(" and never ends.").hang());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Spare answer.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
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

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "killed_run_script.sh",
      {ws.path().string(), out.string(), "First chat question", "Second chat question", partial}, dir.path(),
      out, {}, run));
  // The cut-off chat is kept, and its file says the run was interrupted.
  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    const std::string text = mossvane::testing::file_contents(entry.path());
    if (text.find("Second chat question") != std::string::npos && entry.path().filename() != "index.json")
      saved = text;
  }
  ASSERT_FALSE(saved.empty()) << run.log;
  EXPECT_NE(saved.find("interrupted"), std::string::npos) << saved;
}

}  // namespace
