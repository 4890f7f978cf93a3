// Asking the agent a question in the real window reaches what the brain
// remembers: the recall a run makes with the operator's own words ("how do
// I run the tests") hands the model the remembered command, not "No
// matching memories", and the answer is drawn in the chat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
#include "memory/store.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::ChatStream;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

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
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git", "tesseract"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_recall", "MemoryRecall", R"({"query":"how do I run the tests"})")
                  .finish("tool_calls")
                  .done());
  for (int i = 0; i < 4; ++i)
    server.push(ChatStream().text("Run the suite with pytest from the root.").finish("stop").done());

  mossvane::testing::GitTestRepo ws;
  ws.write(".mossvane/initialized.json", "{\"initialized\":true}\n");
  ws.write("test_calc.py", "def test_add():\n    assert 1 + 1 == 2\n");
  ASSERT_TRUE(mossvane::save_project_memories(
                  ws.path(),
                  {remembered("m-tests", "Run the tests with `python3 -m pytest test_calc.py` from the project root."),
                   remembered("m-logs", "Logs of the API server are written to /var/log/shop/api.log."),
                   remembered("m-format", "Python code is formatted with black before every commit.")})
                  .has_value());
  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  mossvane::testing::write_file_contents(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  const mossvane::Json account = {{"id", "local-1"},
                                  {"provider", "ollama"},
                                  {"mode", "Local"},
                                  {"label", "Local"},
                                  {"base_url", server.chat_base_url()},
                                  {"models", {"scripted"}},
                                  {"default_model", "scripted"},
                                  {"enabled", true}};
  mossvane::testing::write_file_contents(config / "mossvane" / "accounts.json",
                                         mossvane::Json{{"accounts", {account}}}.dump());
  mossvane::testing::write_file_contents(config / "mossvane" / "selected-account.txt", "local-1\tscripted");

  WindowRun run;
  mossvane::testing::run_window_script(
      "recall_window_script.sh",
      {ws.path().string(), out.string(), "how do I run the tests?", "Run the suite with pytest"}, dir.path(),
      out, {}, run);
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
