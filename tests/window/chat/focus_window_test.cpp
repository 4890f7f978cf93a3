// The default focus view in the real window: a run that edits a file and
// runs a command folds into one counted group that opens onto its compact
// Edited and Ran rows (the edit with its counts, opening onto its diff),
// and later runs whose only command fails (exit 2) or is refused by the
// sandbox read "An action needs attention" and end as "Prompt needs
// attention", not as a success.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace fs = std::filesystem;

TEST(FocusWindow, ToolWorkFoldsIntoCountedGroupsAndRunsThatDidNoWorkNeedAttention) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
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

  window.initialized_project();
  window.project().write("src/lib.c", "int value = 1;\n");
  // No display choice stored: the focus view is the default. Full access:
  // the first edit is not held for review (its answer would be a notice of
  // its own between the two calls).
  window.setting("permission_mode", "Bypass");
  window.connect_model();

  // The second run's failing command goes ahead of those answers once the
  // script says the second prompt is on its way (the first run has ended
  // by then and asks nothing more).
  const fs::path second_run = window.out() / "second_run";
  const fs::path third_run = window.out() / "third_run";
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
    // The third run's only command reaches the network, which the sandbox
    // (on by default) refuses before it runs.
    while (!stop.stop_requested() && !fs::exists(third_run))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stop.stop_requested()) return;
    server.push_for(ScriptedModelServer::kChatPath,
                    ChatStream()
                        .tool_call(0, "call_net", "Bash", R"({"command":"curl https://example.invalid/x"})")
                        .finish("tool_calls")
                        .done());
    server.push_for(ScriptedModelServer::kChatPath,
                    ChatStream().text("The sandbox kept me offline.").finish("stop").done());
  });

  // On failure: what the model was asked and what the chat saved.
  const auto heard = [&] {
    const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
    std::string saved;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(window.project_path() / ".mossvane" / "sessions", ec)) {
      if (e.path().filename() == "index.json") continue;
      std::ifstream in(e.path());
      saved += std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 6000);
    }
    return std::to_string(requests.size()) + " model requests; saved: " + saved;
  };
  ASSERT_NO_FATAL_FAILURE(window.run("focus_window_script.sh",
                                     {"Fix the bug in the code of src/lib.c", "Fix the build of src/lib.c",
                                      "Fetch the build notes from the web"}))
      << heard();
}

}  // namespace
