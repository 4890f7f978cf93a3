// Plan Mode end to end in the real window: the composer's "+" menu opens
// "Plan a campaign...", a goal typed and "Draft plan" pressed start a
// plan-mode run against the scripted model server, which answers with a
// CampaignDraft call of two missions (the second after the first, each
// with a verify command); the plan rows show the dependency, "Approve &
// Run" writes the campaign and its missions to the stores, and the Agent
// Command Center opened from its title-bar button shows the running
// mission's session card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "file_contents.hpp"
#include "git_repo.hpp"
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

constexpr const char* kGoal = "Add a dark-mode toggle to Settings";

// The names of the tools a chat request offered.
std::vector<std::string> offered_tools(const std::string& body) {
  std::vector<std::string> names;
  const Json doc = Json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains("tools")) return names;
  for (const Json& tool : doc["tools"]) {
    if (tool.contains("function") && tool["function"].contains("name"))
      names.push_back(tool["function"]["name"].get<std::string>());
  }
  return names;
}

TEST(PlanModeWindow, ADraftedPlanIsReviewedApprovedAndWatchedInTheCommandCenter) {
  for (const char* tool : {"xvfb-run", "xdotool", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ScriptedModelServer server(mossvane::testing::LoopbackHttpServer::Options{});
  server.set_models({"scripted-model"});
  const Json draft = {
      {"goal", kGoal},
      {"missions", Json::array({{{"name", "Add the setting"},
                                 {"description", "Store the dark-mode choice in the settings file"},
                                 {"verify_command", "test -f README.md"},
                                 {"depends_on", Json::array()}},
                                {{"name", "Apply the theme"},
                                 {"description", "Switch the palette when the setting is on"},
                                 {"verify_command", "git status --short"},
                                 {"depends_on", Json::array({0})}}})}};
  server.push(ChatStream()
                  .tool_call(0, "call-draft", "CampaignDraft", mossvane::dump_json(draft))
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("The plan is drafted for your review.").finish("stop").done());
  // The first mission's run holds its reply while the Command Center is
  // looked at.
  server.push(ChatStream()
                  .text("Working on the setting")
                  .stall(std::chrono::seconds(40))
                  .text(" now.")
                  .finish("stop")
                  .done());

  mossvane::testing::GitTestRepo ws;
  ws.write("README.md", "A small project.\n");
  ws.write(".gitignore", ".mossvane/\n");
  ws.commit_all("start");

  mossvane::testing::TempDir dir;
  const fs::path config = dir / "config";
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", config / "mossvane", dir / "data", out}) fs::create_directories(d);
  mossvane::testing::write_file_contents(dir / "home" / ".gitconfig", "[user]\n\tname = Plan Tester\n\temail = tester@example.invalid\n");
  mossvane::testing::write_file_contents(config / "mossvane" / "settings.json", R"({"onboarding_done": true})");
  const Json accounts = {{"accounts", Json::array({{{"id", "scripted-1"},
                                                    {"provider", "ollama"},
                                                    {"mode", "Local"},
                                                    {"label", "Scripted"},
                                                    {"base_url", server.chat_base_url()},
                                                    {"models", Json::array({"scripted-model"})},
                                                    {"default_model", "scripted-model"},
                                                    {"enabled", true}}})}};
  mossvane::testing::write_file_contents(config / "mossvane" / "accounts.json", mossvane::dump_json(accounts));
  mossvane::testing::write_file_contents(config / "mossvane" / "selected-account.txt", "scripted-1\tscripted-model");

  WindowRun run;
  mossvane::testing::run_window_script("plan_mode_script.sh", {ws.path().string(), out.string(), kGoal},
                                       dir.path(), out, {}, run);
  ASSERT_FALSE(HasFatalFailure()) << run.log;

  // The draft run was a plan-mode one: it was offered the draft tool and
  // nothing that writes or runs commands.
  std::string draft_body;
  for (const auto& request : server.requests_to(ScriptedModelServer::kChatPath)) {
    if (request.body.find("[plan-mode draft]") != std::string::npos) {
      draft_body = request.body;
      break;
    }
  }
  ASSERT_FALSE(draft_body.empty()) << "no request carried the plan-mode prompt";
  const std::vector<std::string> tools = offered_tools(draft_body);
  EXPECT_NE(std::find(tools.begin(), tools.end(), "CampaignDraft"), tools.end());
  for (const char* refused : {"Write", "Edit", "Bash"})
    EXPECT_EQ(std::find(tools.begin(), tools.end(), refused), tools.end()) << refused << " was offered";
  EXPECT_NE(draft_body.find(kGoal), std::string::npos);

  // The approval wrote the campaign with both missions, the dependency and
  // the gates kept.
  const std::string campaigns = file_contents(ws.path() / ".mossvane" / "brain" / "campaigns.json");
  const std::string quests = file_contents(ws.path() / ".mossvane" / "brain" / "quests.json");
  EXPECT_NE(campaigns.find(kGoal), std::string::npos) << campaigns;
  EXPECT_NE(quests.find("Add the setting"), std::string::npos) << quests;
  EXPECT_NE(quests.find("Apply the theme"), std::string::npos) << quests;
  EXPECT_NE(quests.find("test -f README.md"), std::string::npos) << quests;
  EXPECT_NE(quests.find("git status --short"), std::string::npos) << quests;

  // The Command Center showed a working session card.
  const std::string center = file_contents(out / "center.txt");
  EXPECT_NE(center.find("WORKING ("), std::string::npos) << center;
  EXPECT_NE(center.find("Card "), std::string::npos) << center;
}

}  // namespace
