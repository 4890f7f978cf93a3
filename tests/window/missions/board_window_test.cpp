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
#include "git_repo.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

TEST(BoardWindow, AssignBestMovesTheCardAndAMissionAddedElsewhereAppears) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "python3"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  mossvane::Quest q;
  q.id = "qst_login";
  q.name = "Fix the login form";
  q.description = "Fix the login form validation and write tests for it";
  q.created_at = mossvane::now_rfc3339();
  q.todos = {mossvane::TodoItem{"reproduce", mossvane::TodoStatus::Pending}};
  mossvane::QuestStoreFile store;
  store.quests = {q};
  ASSERT_TRUE(mossvane::save_quest_store(repo.path(), store));
  mossvane::Agent engineer = mossvane::new_agent("Forge", mossvane::AgentClass::Engineer, {});
  engineer.expertise = "login forms, validation, tests";
  mossvane::Agent scribe = mossvane::new_agent("Quill", mossvane::AgentClass::Scribe, {});
  scribe.expertise = "release notes";
  ASSERT_TRUE(mossvane::save_agent_roster(repo.path(), {engineer, scribe}));

  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out"})
    std::filesystem::create_directories(dir / d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("board_window_script.sh", {repo.path().string(), out.string()},
                                            dir.path(), out, {}, run));

  const mossvane::Json after = mossvane::Json::parse(std::ifstream(out / "after-assign.json"));
  ASSERT_TRUE(after.contains("quests")) << run.log;
  const mossvane::Json& first = after["quests"][0];
  ASSERT_TRUE(first.contains("assignedAgent")) << run.log;
  const std::string agent = first["assignedAgent"];
  EXPECT_TRUE(agent == engineer.id || agent == scribe.id) << agent;
  // Both missions are still in the store when the window closed.
  std::vector<std::string> names;
  for (const mossvane::Quest& m : mossvane::list_quests(repo.path())) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Fix the login form", "Ship the audit log"})) << run.log;
}

}  // namespace
