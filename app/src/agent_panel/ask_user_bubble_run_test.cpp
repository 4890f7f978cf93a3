// Real runs against the scripted model server that ask the operator: the
// question reaches the ask-user bubble through the panel's drain, the
// operator answers in the bubble (headless frames), and the answer is what
// the run's next request to the model carries as the AskUser result.
#include <gtest/gtest.h>

#include "agent_panel/ask_user_card.hpp"
#include "agent_panel/panel_bubbles_view.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "config_sandbox.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ChatStream;
using testing::ScriptedModelServer;
using testing::ViewDriver;
using namespace std::chrono_literals;

// The scripted server plays the model, a real run talks to it, and headless frames stand in for
// the operator. `agent_drain` is called only from `draw`, so a test has to keep drawing frames to
// see the question arrive and the run end.
class AskUserBubbleRun : public ::testing::Test {
 protected:
  AskUserBubbleRun() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    testing::route_panel_to(panel, server, gui);
    EXPECT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path()));
  }
  // The body runs before any member is destroyed, so the runtime is shut down while the server,
  // the gui and the temp folder still exist. `runtime` may be null here.
  ~AskUserBubbleRun() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  // Both replies are queued before the run starts, because the run makes its requests on its own:
  // the first reply ends in the AskUser call, the second answers the request that carries the
  // result. The id `call_ask` is what `answer_heard` looks for.
  void ask(const std::string& arguments) {
    server.push(ChatStream().tool_call(0, "call_ask", "AskUser", arguments).finish("tool_calls").done());
    server.push(ChatStream().text("Done as you said.").finish("stop").done());
    run_operator_prompt(panel, tmp.path(), gui.gui(), "change a file", "change a file",
                        current_model_id(panel), PermissionMode::Bypass, {}, {}, {});
  }
  // Frames of the panel: its drain, then the bubbles.
  void frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // Reaching the limit is not reported here, so a caller has to check its condition again
    // afterwards.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      driver.frame(draw);
      // Real time has to pass for the run to talk to the server; the gui's clock moves separately,
      // by 0.016 a frame.
      std::this_thread::sleep_for(5ms);
    }
  }
  // The AskUser call's result in the model's next request.
  std::optional<std::string> answer_heard() const {
    // Takes the first tool message with the asked call's id. No match gives nullopt rather than an
    // empty string, so a result that was never sent can't pass for an empty answer.
    for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
      const Json body = request.json();
      if (!body.is_object() || !body.contains("messages")) continue;
      for (const Json& m : body["messages"]) {
        if (m.value("role", "") == "tool" && m.value("tool_call_id", "") == "call_ask")
          return m.value("content", "");
      }
    }
    return std::nullopt;
  }

  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  ScriptedModelServer server;
  AgentPanel panel;
  testing::TestGui gui;
  ViewDriver driver;
  ViewDriver::Draw draw = [this] {
    // Draining before drawing lets a question that arrives in this frame show in the same frame.
    agent_drain(panel, gui.gui(), tmp.path());
    gui.clock.advance(0.016);
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver.fonts().text, driver.fonts().mono});
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, 760));
    ImGui::Begin("##agent_column_test", nullptr, ImGuiWindowFlags_NoTitleBar);
    BubblesEnv env;
    env.panel = Rect{0, 0, 520, 760};
    env.available = 520;
    draw_panel_bubbles(panel, env);
    ImGui::End();
  };
};

TEST_F(AskUserBubbleRun, ClickingTheSecondOptionAnswersTheRunsNextRequest) {
  ask(R"({"question":"Which file should I change?","options":["calc.py","main.py"]})");
  frames_until([&] { return driver.find("ask option:main.py").has_value(); });
  ASSERT_TRUE(driver.find("ask option:main.py")) << "the question never reached the bubble";
  driver.frames(20, draw);  // fully open
  ASSERT_TRUE(driver.click("ask option:main.py", draw));
  frames_until([&] { return !panel.session.running; });
  ASSERT_FALSE(panel.session.running);
  EXPECT_EQ(answer_heard(), std::optional<std::string>("The operator answered: main.py"));
  // The whole transcript is searched, since the model's closing reply may stand after the note.
  bool noted = false;
  for (const TranscriptItem& item : panel.session.transcript)
    noted = noted || item.text == "Asked: Which file should I change?\nYou answered: main.py";
  EXPECT_TRUE(noted);
}

TEST_F(AskUserBubbleRun, AMultipleChoiceAnswerJoinsTwoOptionsAndTheTypedText) {
  ask(R"({"question":"Which checks?","options":["a","b","c"],"multiSelect":true})");
  frames_until([&] { return driver.find("ask option:a").has_value(); });
  ASSERT_TRUE(driver.find("ask option:a"));
  // `pending_ask` is tested before it is dereferenced, so a missing question fails the assertion
  // instead of crashing.
  ASSERT_TRUE(panel.session.pending_ask && panel.session.pending_ask->multi)
      << "not asked as multiple choice";
  driver.frames(20, draw);
  ASSERT_TRUE(driver.click("ask option:a", draw));
  ASSERT_TRUE(driver.click("ask option:b", draw));
  ASSERT_TRUE(driver.click("ask custom answer", draw));
  // The blanks around the typed text are there to be trimmed: with a and b chosen and c left
  // alone, the parts a, b and "text" join as "a; b; text".
  driver.type("  text ", draw);
  driver.frames(2, draw);
  ASSERT_TRUE(driver.click("Send answer", draw));
  frames_until([&] { return !panel.session.running; });
  EXPECT_EQ(answer_heard(), std::optional<std::string>("The operator answered: a; b; text"));
}

}  // namespace
}  // namespace mossvane
