// The mission board in the real window, on a git workspace with a quest
// store and two roster agents: Missions from the rail, Kanban, a hailing
// card's "Assign best" writes the chosen agent into "quests.json" and moves
// the card to Assigned, and a mission another process adds appears on its
// own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "brain/quest_store.hpp"
#include "board_seed.hpp"
#include "roster/roster.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
namespace board_seed = mossvane::testing::board_seed;

TEST(BoardWindow, AssignBestMovesTheCardAndAMissionAddedElsewhereAppears) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "python3");
  WindowFixture window;
  mossvane::testing::GitTestRepo& repo = window.project();
  mossvane::QuestStoreFile store;
  store.quests = {board_seed::mission("qst_login", "Fix the login form",
                                      "Fix the login form validation and write tests for it", std::nullopt,
                                      {mossvane::TodoItem{"reproduce", mossvane::TodoStatus::Pending}})};
  ASSERT_TRUE(mossvane::save_quest_store(repo.path(), store));
  const auto [engineer, scribe] = board_seed::two_agents(repo, "login forms, validation, tests");
  ASSERT_FALSE(HasFailure());

  ASSERT_NO_FATAL_FAILURE(window.run("board_window_script.sh"));
  const std::string& log = window.log();

  const mossvane::Json after = mossvane::Json::parse(std::ifstream(window.out() / "quests.json"));
  ASSERT_TRUE(after.contains("quests")) << log;
  const mossvane::Json& first = after["quests"][0];
  ASSERT_TRUE(first.contains("assignedAgent")) << log;
  const std::string agent = first["assignedAgent"];
  EXPECT_TRUE(agent == engineer.id || agent == scribe.id) << agent;
  // Both missions are still in the store when the window closed.
  std::vector<std::string> names;
  for (const mossvane::Quest& m : mossvane::list_quests(repo.path())) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Fix the login form", "Ship the audit log"})) << log;
}

}  // namespace
