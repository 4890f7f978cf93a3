// The default focus view in the real window: a run that edits a file and
// runs a command folds into one counted group that opens onto its compact
// Edited and Ran rows (the edit with its counts, opening onto its diff),
// and a later run whose command fails reads "An action needs attention".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

void put_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FocusWindow, ToolWorkFoldsIntoCountedGroupsThatOpenOntoCompactRows) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(
      ChatStream()
          .tool_call(
              0, "call_edit", "Edit",
              R"({"file_path":"src/lib.c","old_string":"int value = 1;","new_string":"int value = 2;"})")
          .tool_call(1, "call_echo", "Bash", R"({"command":"echo focus-check"})")
          .finish("tool_calls")
          .done());
  // The run may ask again after its answer (a nudge to continue); every
  // such turn gets the answer again.
  for (int i = 0; i < 8; ++i) server.push(ChatStream().text("Fixed the value.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  ws.write("src/lib.c", "int value = 1;\n");
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  // No display choice stored: the focus view is the default. Full access:
  // the first edit is not held for review (its answer would be a notice of
  // its own between the two calls).
  put_text(config / "mossvane" / "settings.json",
           R"({"onboarding_done": true, "permission_mode": "Bypass"})");
  const mossvane::Json account = {{"id", "local-1"},
                                  {"provider", "ollama"},
                                  {"mode", "Local"},
                                  {"label", "Local"},
                                  {"base_url", server.chat_base_url()},
                                  {"models", {"scripted"}},
                                  {"default_model", "scripted"},
                                  {"enabled", true}};
  put_text(config / "mossvane" / "accounts.json", mossvane::Json{{"accounts", {account}}}.dump());
  put_text(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  // The second run's failing command goes ahead of those answers once the
  // script says the second prompt is on its way (the first run has ended
  // by then and asks nothing more).
  const fs::path second_run = out / "second_run";
  std::jthread second_turns([&](std::stop_token stop) {
    while (!stop.stop_requested() && !fs::exists(second_run))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stop.stop_requested()) return;
    server.push_for(ScriptedModelServer::kChatPath,
                    ChatStream()
                        .tool_call(0, "call_fail", "Bash", R"({"command":"ls no_such_folder"})")
                        .finish("tool_calls")
                        .done());
    server.push_for(ScriptedModelServer::kChatPath,
                    ChatStream().text("The folder is missing.").finish("stop").done());
  });

  WindowRun run;
  // On failure: what the model was asked and what the chat saved.
  const auto heard = [&] {
    const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
    std::string saved;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ws.path() / ".mossvane" / "sessions", ec)) {
      if (e.path().filename() == "index.json") continue;
      std::ifstream in(e.path());
      saved += std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 6000);
    }
    return std::to_string(requests.size()) + " model requests; saved: " + saved;
  };
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "focus_window_script.sh",
      {ws.path().string(), out.string(), "Fix the bug in the code of src/lib.c",
       "Fix the build of src/lib.c"},
      dir.path(), out, {}, run))
      << heard();
}

}  // namespace
