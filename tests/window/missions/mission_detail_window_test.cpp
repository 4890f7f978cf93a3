// The mission detail window in the real program, on a git workspace with a
// campaign of two missions: Missions from the rail, Kanban, a double-click
// on a card opens the detail; the effort picked in it is written into
// "quests.json" as `reasoningEffort` (and only on that mission), and
// "Show on board" closes the window and shows the blueprint.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "board_seed.hpp"
#include "file_contents.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace board_seed = mossvane::testing::board_seed;

constexpr const char* kSignInCampaign = "cmp_7c1e2a90-4b3d-4f6e-9a8b-1d2c3e4f5a6b";

mossvane::Quest sign_in_mission(std::string id, std::string name, std::string description) {
  return board_seed::mission(std::move(id), std::move(name), std::move(description), kSignInCampaign,
                             {mossvane::TodoItem{"reproduce", mossvane::TodoStatus::Done},
                              mossvane::TodoItem{"fix", mossvane::TodoStatus::Pending}});
}

TEST(MissionDetailWindow, DoubleClickOpensTheDetailItsEffortIsSavedAndShowOnBoardReturns) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "import");
  WindowFixture window;
  mossvane::testing::GitTestRepo& repo = window.project();
  const mossvane::Campaign c =
      board_seed::running_campaign(kSignInCampaign, "Harden sign-in", "Make the sign-in form safe against guessing");
  ASSERT_TRUE(mossvane::save_campaigns(repo.path(), {c}));
  mossvane::QuestStoreFile store;
  store.quests = {
      sign_in_mission("qst_lockout", "Add the lockout counter", "Lock the form after five misses"),
      sign_in_mission("qst_audit", "Log failed sign-ins", "Write each failure to the audit log")};
  ASSERT_TRUE(mossvane::save_quest_store(repo.path(), store));

  ASSERT_NO_FATAL_FAILURE(window.run("mission_detail_window_script.sh"));
  const std::string& log = window.log();
  const auto out = window.out();

  const mossvane::Json after = mossvane::Json::parse(std::ifstream(out / "quests.json"));
  ASSERT_TRUE(after.contains("quests")) << log;
  ASSERT_EQ(after["quests"].size(), 2u) << log;
  for (const mossvane::Json& q : after["quests"]) {
    if (q["id"] == "qst_lockout") {
      ASSERT_TRUE(q.contains("reasoningEffort")) << log;
      EXPECT_EQ(q["reasoningEffort"], "high");
    } else {
      EXPECT_FALSE(q.contains("reasoningEffort")) << "only the mission shown was changed";
    }
  }
  // The modal was gone and the blueprint shown once "Show on board" was pressed.
  const std::string probe = mossvane::testing::file_contents(out / "probe-board.txt");
  EXPECT_NE(probe.find("Blueprint canvas"), std::string::npos) << log;
  EXPECT_EQ(probe.find("Detail Show on board"), std::string::npos) << log;
  EXPECT_NE(probe.find("Blueprint card Add the lockout counter"), std::string::npos) << log;
}

}  // namespace
