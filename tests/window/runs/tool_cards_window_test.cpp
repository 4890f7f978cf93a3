// A run's tool rows in the real window open on the cards of their tools: a
// read shows numbered lines, a search its hits grouped by file, a failing
// command its red exit pill.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ToolCardsWindow, ReadGrepAndAFailingCommandOpenOnTheirOwnCards) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_read", "Read", R"({"file_path":"src/lib.c"})")
                  .tool_call(1, "call_grep", "Grep", R"({"pattern":"value","output_mode":"content"})")
                  .tool_call(2, "call_bash", "Bash", R"({"command":"ls no_such_folder"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("Looked around.").finish("stop").done());

  WindowFixture window;
  // A project already set up: no project start card over the composer.
  window.initialized_project();
  window.project().write("src/lib.c", "int value = 1;\nint other = 2;\nint value_twice = 3;\n");
  // The tool rows of the full timeline are what this test reads.
  window.setting("chat_focus_mode", false);
  window.connect_model(server);

  const auto heard = [&] {
    const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
    return requests.empty() ? std::string() : requests.back().body.substr(0, 4000);
  };
  ASSERT_NO_FATAL_FAILURE(window.run("tool_cards_window_script.sh", {"Fix the bug in the code of src/lib.c"}))
      << heard();
}

}  // namespace
