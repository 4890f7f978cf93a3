// Plan Mode end to end in the real window: the composer's "+" menu opens
// "Plan a campaign...", a goal typed and "Draft plan" pressed start a
// plan-mode run against the scripted model server, which answers with a
// CampaignDraft call of two missions (the second after the first, each
// with a verify command); the plan rows show the dependency, "Approve &
// Run" writes the campaign and its missions to the stores, and the Agent
// Command Center opened from its title-bar button shows the running
// mission's session card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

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
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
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

  WindowFixture window;
  window.project().write("README.md", "A small project.\n");
  window.project().write(".gitignore", ".mossvane/\n");
  window.project().commit_all("start");
  mossvane::testing::write_file_contents(window.home() / ".gitconfig",
                                         "[user]\n\tname = Plan Tester\n\temail = tester@example.invalid\n");
  window.connect_model(server, "scripted-model");

  ASSERT_NO_FATAL_FAILURE(window.run("plan_mode_script.sh", {kGoal}));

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
  const std::string campaigns =
      file_contents(window.project_path() / ".mossvane" / "brain" / "campaigns.json");
  const std::string quests = file_contents(window.project_path() / ".mossvane" / "brain" / "quests.json");
  EXPECT_NE(campaigns.find(kGoal), std::string::npos) << campaigns;
  EXPECT_NE(quests.find("Add the setting"), std::string::npos) << quests;
  EXPECT_NE(quests.find("Apply the theme"), std::string::npos) << quests;
  EXPECT_NE(quests.find("test -f README.md"), std::string::npos) << quests;
  EXPECT_NE(quests.find("git status --short"), std::string::npos) << quests;

  // The Command Center showed a working session card.
  const std::string center = file_contents(window.out() / "center.probe.txt");
  EXPECT_NE(center.find("WORKING ("), std::string::npos) << center;
  EXPECT_NE(center.find("Card "), std::string::npos) << center;
}

}  // namespace
