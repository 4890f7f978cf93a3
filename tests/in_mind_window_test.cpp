// The memories a run holds in mind, in the real window: after a prompt
// that brings two of the workspace's memories to mind, resting the
// pointer (no click) on the header's brain readout lists both under the
// readout's tooltip, read off the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "git_repo.hpp"
#include "memory_fixture.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::ChatStream;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// Prepares a git workspace with two memories and a profile with one local account, then hands both
// to a shell script that works the real window. The server, the memories and the profile files
// must be in place before the script starts, because the window runs on them. What the screen
// shows is judged during run_window_script, not by expectations in the test body.
void put_in_mind_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(InMindWindow, RestingOnTheBrainReadoutListsTheMemoriesTheRunHeldInMind) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract", "git"}) {
    // GTEST_SKIP returns from the test, so the first missing tool ends it as skipped, not failed,
    // before anything is set up.
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  // Up to four model requests get this same answer, so a request after the first does not find the
  // queue empty.
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Run it with the fixtures.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  // Both texts share words with the prompt given to the script: "lantern" and "check" are in each,
  // and "fixtures" is in the second.
  ASSERT_TRUE(mossvane::save_project_memories(
      ws.path(),
      {mossvane::testing::memory("mem_lantern", "Run the lantern check before committing lantern changes."),
       mossvane::testing::memory("mem_fixtures", "The lantern check needs the lantern fixtures installed.")}));
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  put_in_mind_file(config / "mossvane" / "settings.json",
                   R"({"onboarding_done": true, "permission_mode": "Bypass", "console_intro_seen": true})");
  // The base URL is that of the server started above, so the account is built here and not kept as
  // fixed text.
  const mossvane::Json account = {{"id", "local-1"},
                                  {"provider", "ollama"},
                                  {"mode", "Local"},
                                  {"label", "Local"},
                                  {"base_url", server.chat_base_url()},
                                  {"models", {"scripted"}},
                                  {"default_model", "scripted"},
                                  {"enabled", true}};
  put_in_mind_file(config / "mossvane" / "accounts.json", mossvane::Json{{"accounts", {account}}}.dump());
  // The two fields around the tab repeat the account's id and its one model from accounts.json.
  put_in_mind_file(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  // A fatal failure inside a helper returns from that helper alone; this wrapper ends the test as
  // well. The request count then tells whether the prompt got as far as the model.
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "in_mind_window_script.sh",
      {ws.path().string(), out.string(), "how do I run the lantern check with its fixtures"}, dir.path(), out,
      {}, run))
      << server.requests_to(ScriptedModelServer::kChatPath).size() << " model requests";
}

}  // namespace
