// Two chats of one project in the real window: while the first chat's run
// holds the checkout (its command waits on the operator), a second chat's
// plain question is answered at once, and the second chat's own command
// waits, saying so, until the first run ends.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(SideBySideWindow, ATextReplyNeverWaitsAndASecondWriterWaitsForTheFirstRunsEnd) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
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

  window.project().write("build_tmp/scratch.o", "x");
  window.connect_model();
  window.setting("chat_focus_mode", false);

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
  ASSERT_NO_FATAL_FAILURE(window.run("side_by_side_script.sh", {"Clean the scratch build folder", "hello",
                                                                "Implement the feature and fix the bug"}))
      << told();
  EXPECT_FALSE(std::filesystem::exists(window.project_path() / "build_tmp")) << window.log();
  EXPECT_EQ(file_contents(window.project_path() / "second.txt"), "second\n") << window.log();
}

}  // namespace
