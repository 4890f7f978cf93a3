// The agent hover card in the real window: after a run that hands work to
// the Reviewer, resting the pointer (no click) on the agent's name in the
// delegation's row shows the card with the agent's class, level and
// reliability, read off the screen.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(AgentHoverWindow, RestingOnAConsultedAgentsNameShowsItsHoverCard) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  server.push(ChatStream()
                  .tool_call(0, "call_review", "Delegate",
                             R"({"agent":"Reviewer","task":"Review the parser in src/lib.c"})")
                  .finish("tool_calls")
                  .done());
  // The Reviewer's own turns and the lead's answer after it: every turn
  // after the delegation gets a plain reply.
  for (int i = 0; i < 12; ++i) server.push(ChatStream().text("The parser reads well.").finish("stop").done());

  window.initialized_project();
  window.project().write("src/lib.c", "int value = 1;\n");
  window.connect_model();
  window.setting("permission_mode", "Bypass");
  // The timeline view: its tool rows name the consulted agent.
  window.setting("chat_focus_mode", false);

  ASSERT_NO_FATAL_FAILURE(window.run("agent_hover_window_script.sh", {"Have the parser reviewed"}))
      << server.requests_to(ScriptedModelServer::kChatPath).size() << " model requests";
}

}  // namespace
