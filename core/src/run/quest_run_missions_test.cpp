/*
 * Runs QuestRunMissions against a mission store in a temporary directory. The fixture builds a
 * context on that directory and gives it a session id; a helper then stores missions and claims
 * them for the same id, which is how the methods under test find them. The cases cover the lookup,
 * the cancel and the effect of the tool registry on the nudges.
 */
#include "run/quest_run_missions.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "temp_dir.hpp"
#include "tool_registries.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

class QuestRunMissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = headless_tool_context(dir.path(), kSandboxAdvisory);
    // Must equal the key add_claimed claims with, or no lookup in these tests would find a
    // mission.
    context.session_id = "conversation-key";
  }
  // Stores the mission first and then claims it by id. A failed assertion here ends only this
  // helper, not the test that called it.
  void add_claimed(const std::string& id, std::vector<TodoItem> todos = {}) {
    Quest quest;
    quest.id = id;
    quest.name = "Fix the build";
    quest.created_at = now_rfc3339();
    quest.todos = std::move(todos);
    ASSERT_TRUE(upsert_mission(dir.path(), quest));
    ASSERT_TRUE(claim_mission(dir.path(), id, "conversation-key", "agt_1", "Ada", 3600, false));
  }

  testing::TempDir dir;
  ToolContext context;
  QuestRunMissions missions;
};

TEST_F(QuestRunMissionsTest, SeesTheConversationsClaim) {
  EXPECT_FALSE(missions.session_has_claimed_mission(context));
  add_claimed("qst_one", {TodoItem{"reproduce", TodoStatus::Done}, TodoItem{"fix", TodoStatus::Pending}});
  EXPECT_TRUE(missions.session_has_claimed_mission(context));
  const auto card = missions.claimed_mission_card(context);
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->mission.id, "qst_one");
  EXPECT_EQ(card->mission.title, "Fix the build");
  EXPECT_EQ(card->mission.status, "In progress");
  ASSERT_EQ(card->todos.items.size(), 2u);
  EXPECT_EQ(card->todos.items[0].status, remote_event::TodoStatus::Done);

  // Same store and same claim, so only the session id can make the lookup fail.
  ToolContext other = context;
  other.session_id = "another-conversation";
  EXPECT_FALSE(missions.session_has_claimed_mission(other));
  other.session_id.clear();
  EXPECT_FALSE(missions.claimed_mission_card(other).has_value());
}

TEST_F(QuestRunMissionsTest, CancelAbortsOnlyAnUntouchedMission) {
  add_claimed("qst_busy", {TodoItem{"plan", TodoStatus::Pending}});
  EXPECT_FALSE(missions.settle_on_cancel(context).has_value());
  EXPECT_TRUE(find_mission(dir.path(), "qst_busy")->claim.has_value());
  // Frees the conversation's claim, so that the second cancel has only qst_empty to settle.
  ASSERT_TRUE(abort_mission(dir.path(), "qst_busy", "test cleanup"));

  add_claimed("qst_empty");
  const auto card = missions.settle_on_cancel(context);
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->mission.id, "qst_empty");
  EXPECT_EQ(card->mission.status, "Aborted");
  // Read back from the store, since the returned card alone would not show that the abort was
  // written.
  const Result<Quest> stored = find_mission(dir.path(), "qst_empty");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->claim.has_value());
  EXPECT_EQ(stored->column, BoardColumn::Aborted);
  ASSERT_FALSE(stored->event_log.empty());
  EXPECT_EQ(stored->event_log.back().kind, "aborted");
  EXPECT_EQ(stored->event_log.back().summary, "Cancelled before the agent produced a response");
  EXPECT_FALSE(missions.session_has_claimed_mission(context));
}

TEST_F(QuestRunMissionsTest, NoMissionNudgesWhileTheMissionToolsAreNotOffered) {
  add_claimed("qst_open", {TodoItem{"reproduce", TodoStatus::Done}, TodoItem{"fix", TodoStatus::Pending}});
  // A registry without the mission tools' bodies.
  context.tool_registry = testing::registry_without_product_tools();
  // Confirms the setup: without a body for MissionTodos, the missing nudges below come from the
  // gate and not from the mission's state.
  ASSERT_FALSE(registry_of(context).body("MissionTodos").has_value());
  EXPECT_FALSE(missions.continue_nudge(context).has_value());
  EXPECT_FALSE(missions.stale_card_nudge(context).has_value());

  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  ASSERT_TRUE(registry->register_body(
      "MissionTodos", [](const Json&, const ToolContext&) { return ToolResult::success("ok"); }));
  // Only the registry changes; the mission is the same, so the nudges that now appear depend on
  // the tool being offered.
  context.tool_registry = registry;
  const auto nudge = missions.continue_nudge(context);
  ASSERT_TRUE(nudge.has_value());
  EXPECT_NE(nudge->find("MissionTodos"), std::string::npos);
  EXPECT_TRUE(missions.stale_card_nudge(context).has_value());
}

}  // namespace
}  // namespace mossvane
