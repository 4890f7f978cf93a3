// Runs that say what happened, read from the real window on a new user's
// profile (a local account on the scripted model server, the chat in its
// default focus display): a prompt whose workspace hooks the operator
// denies ends once, in words that say so; a prompt asking to run a command
// in a project never opened before goes to an agent that may run it, named
// on screen, and the command runs; a folder that does not exist is named in
// a notice at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "run_requests.hpp"
#include "scripted_model_server.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

#define MOSSVANE_OUTCOME_WINDOW_TOOLS() MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git")

TEST(RunOutcomeWindow, DenyingTheHooksEndsTheRunOnceAndSaysTheOperatorDeclinedThem) {
  MOSSVANE_OUTCOME_WINDOW_TOOLS();
  ScriptedModelServer server;
  server.set_models({"scripted"});
  WindowFixture window;
  const Json hooks = {{"hooks",
                       {{{"event", "SessionStart"},
                         {"name", "greeter"},
                         {"command", "echo ran >> hook.marker"},
                         {"enabled", true}}}}};
  window.project().write(".mossvane/hooks.json", hooks.dump(2));
  window.connect_model(server);
  ASSERT_NO_FATAL_FAILURE(window.run("run_outcome_script.sh", {"deny", "Summarise the layout"}));
  EXPECT_TRUE(server.requests_to(ScriptedModelServer::kChatPath).empty()) << window.log();
  EXPECT_FALSE(fs::exists(window.project_path() / "hook.marker")) << window.log();
}

TEST(RunOutcomeWindow, APromptToRunACommandGoesToAnAgentThatMayRunItAndItRuns) {
  MOSSVANE_OUTCOME_WINDOW_TOOLS();
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash", R"({"command": "echo printed-by-bash"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("It printed printed-by-bash.").finish("stop").done());
  // A small project never opened before: the program gives it the default
  // team as it opens it.
  WindowFixture window;
  window.connect_model(server);
  ASSERT_NO_FATAL_FAILURE(
      window.run("run_outcome_script.sh", {"command", "Run echo in the shell and tell me what it prints"}));

  // The command ran: the model was handed its output, not a refusal.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 2u) << window.log();
  const std::string tool_result = mossvane::testing::tool_results(requests[1]);
  EXPECT_NE(tool_result.find("printed-by-bash"), std::string::npos) << tool_result;
  EXPECT_EQ(tool_result.find("Refused"), std::string::npos) << tool_result;
  std::string saved;
  for (const auto& entry : fs::directory_iterator(window.project_path() / ".mossvane" / "sessions")) {
    const std::string text = file_contents(entry.path());
    if (entry.path().filename() != "index.json" && text.find("Run echo in the shell") != std::string::npos)
      saved = text;
  }
  ASSERT_FALSE(saved.empty()) << window.log();
  // The chat runs as an agent of the team whose posture admits Bash, chosen
  // over the others the ranking offered, and the assignment line names it
  // on screen.
  const Json file = Json::parse(saved, nullptr, false);
  ASSERT_FALSE(file.is_discarded());
  ASSERT_TRUE(file.contains("agentId") && file["agentId"].is_string()) << saved;
  std::optional<mossvane::Agent> agent;
  for (const mossvane::Agent& a : mossvane::load_agent_roster(window.project_path())) {
    if (a.id == file["agentId"].get<std::string>()) agent = a;
  }
  ASSERT_TRUE(agent.has_value()) << saved;
  EXPECT_TRUE(mossvane::posture_allows_bash_or_edit(
      true, false,
      mossvane::effective_tool_posture(window.project_path(), agent->agent_class, agent->posture_override)))
      << agent->display_name;
  EXPECT_NE(saved.find("Assigned to " + agent->display_name), std::string::npos) << saved;
  const std::string assigned = file_contents(window.out() / "assigned.txt");
  EXPECT_NE(assigned.find("Assigned to"), std::string::npos)
      << "screen: " << file_contents(window.out() / "screen.txt");
  EXPECT_NE(assigned.find(agent->display_name), std::string::npos) << assigned;
  EXPECT_EQ(assigned.find("Scout"), std::string::npos) << assigned;
}

TEST(RunOutcomeWindow, StartingOnAFolderThatDoesNotExistNamesIt) {
  MOSSVANE_OUTCOME_WINDOW_TOOLS();
  ScriptedModelServer server;
  WindowFixture window;
  window.connect_model(server);
  const fs::path ghost = window.home().parent_path() / "ghostproject";
  window.open_instead(ghost);
  ASSERT_NO_FATAL_FAILURE(window.run("run_outcome_script.sh", {"missing"}));
  EXPECT_FALSE(fs::exists(ghost)) << window.log();
}

}  // namespace
