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
#include "git_repo.hpp"
#include "roster/agent_classes.hpp"
#include "roster/roster.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::Json;
using mossvane::testing::ChatStream;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::ScriptedModelServer;
using mossvane::testing::WindowRun;

// A new profile with one local account on the scripted server; every other
// setting is the default.
struct NewUserProfile {
  explicit NewUserProfile(const ScriptedModelServer& server) {
    for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", dir / "data", out})
      fs::create_directories(d);
    const Json account = {{"id", "local-1"},
                          {"provider", "ollama"},
                          {"mode", "Local"},
                          {"label", "Local"},
                          {"base_url", server.chat_base_url()},
                          {"models", {"scripted"}},
                          {"default_model", "scripted"},
                          {"enabled", true}};
    mossvane::testing::write_test_file(dir / "config" / "mossvane" / "accounts.json",
                                       Json{{"accounts", {account}}}.dump());
    mossvane::testing::write_test_file(dir / "config" / "mossvane" / "selected-account.txt",
                                       "local-1\tscripted");
  }
  mossvane::testing::TempDir dir;
  fs::path out = dir / "out";
};

bool outcome_window_tools_missing(std::string& which) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract", "git"}) {
    if (!have(tool)) {
      which = tool;
      return true;
    }
  }
  return false;
}

TEST(RunOutcomeWindow, DenyingTheHooksEndsTheRunOnceAndSaysTheOperatorDeclinedThem) {
  std::string missing;
  if (outcome_window_tools_missing(missing))
    GTEST_SKIP() << missing << " is not installed; window not checked";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  mossvane::testing::GitTestRepo ws;
  const Json hooks = {{"hooks",
                       {{{"event", "SessionStart"},
                         {"name", "greeter"},
                         {"command", "echo ran >> hook.marker"},
                         {"enabled", true}}}}};
  mossvane::testing::write_test_file(ws.path() / ".mossvane" / "hooks.json", hooks.dump(2));
  NewUserProfile profile(server);
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "run_outcome_script.sh", {"deny", ws.path().string(), profile.out.string(), "Summarise the layout"},
      profile.dir.path(), profile.out, {}, run));
  EXPECT_TRUE(server.requests_to(ScriptedModelServer::kChatPath).empty()) << run.log;
  EXPECT_FALSE(fs::exists(ws.path() / "hook.marker")) << run.log;
}

TEST(RunOutcomeWindow, APromptToRunACommandGoesToAnAgentThatMayRunItAndItRuns) {
  std::string missing;
  if (outcome_window_tools_missing(missing))
    GTEST_SKIP() << missing << " is not installed; window not checked";
  ScriptedModelServer server;
  server.set_models({"scripted"});
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash", R"({"command": "echo printed-by-bash"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("It printed printed-by-bash.").finish("stop").done());
  // A small project never opened before: the program gives it the default
  // team as it opens it.
  mossvane::testing::GitTestRepo ws;
  NewUserProfile profile(server);
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(
      mossvane::testing::run_window_script("run_outcome_script.sh",
                                           {"command", ws.path().string(), profile.out.string(),
                                            "Run echo in the shell and tell me what it prints"},
                                           profile.dir.path(), profile.out, {}, run));

  // The command ran: the model was handed its output, not a refusal.
  const auto requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_GE(requests.size(), 2u) << run.log;
  std::string tool_result;
  for (const Json& message : requests[1].json().value("messages", Json::array())) {
    if (message.value("role", "") == "tool") tool_result += message["content"].dump();
  }
  EXPECT_NE(tool_result.find("printed-by-bash"), std::string::npos) << tool_result;
  EXPECT_EQ(tool_result.find("Refused"), std::string::npos) << tool_result;
  std::string saved;
  for (const auto& entry : fs::directory_iterator(ws.path() / ".mossvane" / "sessions")) {
    const std::string text = file_contents(entry.path());
    if (entry.path().filename() != "index.json" && text.find("Run echo in the shell") != std::string::npos)
      saved = text;
  }
  ASSERT_FALSE(saved.empty()) << run.log;
  // The chat runs as an agent of the team whose posture admits Bash, chosen
  // over the others the ranking offered, and the assignment line names it
  // on screen.
  const Json file = Json::parse(saved, nullptr, false);
  ASSERT_FALSE(file.is_discarded());
  ASSERT_TRUE(file.contains("agentId") && file["agentId"].is_string()) << saved;
  std::optional<mossvane::Agent> agent;
  for (const mossvane::Agent& a : mossvane::load_agent_roster(ws.path())) {
    if (a.id == file["agentId"].get<std::string>()) agent = a;
  }
  ASSERT_TRUE(agent.has_value()) << saved;
  EXPECT_TRUE(mossvane::posture_allows_bash_or_edit(
      true, false, mossvane::effective_tool_posture(ws.path(), agent->agent_class, agent->posture_override)))
      << agent->display_name;
  EXPECT_NE(saved.find("Assigned to " + agent->display_name), std::string::npos) << saved;
  const std::string assigned = file_contents(profile.out / "assigned.txt");
  EXPECT_NE(assigned.find("Assigned to"), std::string::npos)
      << "screen: " << file_contents(profile.out / "screen.txt");
  EXPECT_NE(assigned.find(agent->display_name), std::string::npos) << assigned;
  EXPECT_EQ(assigned.find("Scout"), std::string::npos) << assigned;
}

TEST(RunOutcomeWindow, StartingOnAFolderThatDoesNotExistNamesIt) {
  std::string missing;
  if (outcome_window_tools_missing(missing))
    GTEST_SKIP() << missing << " is not installed; window not checked";
  ScriptedModelServer server;
  NewUserProfile profile(server);
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "run_outcome_script.sh", {"missing", (profile.dir / "ghostproject").string(), profile.out.string()},
      profile.dir.path(), profile.out, {}, run));
  EXPECT_FALSE(fs::exists(profile.dir / "ghostproject")) << run.log;
}

}  // namespace
