// Asking the agent a question in the real window reaches what the brain
// remembers: the recall a run makes with the operator's own words ("how do
// I run the tests") hands the model the remembered command, not "No
// matching memories", and the answer is drawn in the chat.
#include <gtest/gtest.h>

#include <string>

#include "memory/store.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

mossvane::MemoryRecord remembered(std::string id, std::string text) {
  mossvane::MemoryRecord m;
  m.id = std::move(id);
  m.kind = mossvane::MemoryKind::Fact;
  m.text = m.summary = std::move(text);
  m.created_at = m.updated_at = m.valid_from = "2026-01-01T00:00:00.000Z";
  m.recall_count = 1;
  return m;
}

TEST(RecallWindow, AQuestionInTheOperatorsWordsRecallsTheRememberedCommand) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "tesseract");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_recall", "MemoryRecall", R"({"query":"how do I run the tests"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i)
    server.push(ChatStream().text("Run the suite with pytest from the root.").finish("stop").done());

  WindowFixture window;
  window.initialized_project();
  window.project().write("test_calc.py", "def test_add():\n    assert 1 + 1 == 2\n");
  ASSERT_TRUE(mossvane::save_project_memories(
                  window.project_path(),
                  {remembered("m-tests",
                              "Run the tests with `python3 -m pytest test_calc.py` from the project root."),
                   remembered("m-logs", "Logs of the API server are written to /var/log/shop/api.log."),
                   remembered("m-format", "Python code is formatted with black before every commit.")})
                  .has_value());
  window.connect_model(server);

  window.run("recall_window_script.sh", {"how do I run the tests?", "Run the suite with pytest"});
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  std::string heard;
  for (const auto& request : requests) heard += request.body + "\n----\n";
  ASSERT_FALSE(HasFatalFailure()) << heard.substr(heard.size() > 4000 ? heard.size() - 4000 : 0);

  // The recall's answer, as the model was handed it after its call.
  std::string after_recall;
  for (const auto& request : requests) {
    if (request.body.find("call_recall") != std::string::npos) after_recall = request.body;
  }
  ASSERT_FALSE(after_recall.empty()) << heard.substr(0, 4000);
  const std::size_t result = after_recall.find("\"tool_call_id\":\"call_recall\"");
  ASSERT_NE(result, std::string::npos) << after_recall.substr(0, 4000);
  const std::string tool_answer = after_recall.substr(result, 2000);
  EXPECT_NE(tool_answer.find("python3 -m pytest test_calc.py"), std::string::npos) << tool_answer;
  EXPECT_EQ(tool_answer.find("No matching memories"), std::string::npos) << tool_answer;
}

}  // namespace
