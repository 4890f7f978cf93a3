// The demo brain of screenshot mode, made through the stores' own writers:
// a skill, three memories, the runbook artifact, four stamped edges, the
// quest, the premade team and four missions of which three failed.
#include "main/start/demo_brain.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "brain/quest_store.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "roster/agent.hpp"
#include "roster/roster.hpp"
#include "skills/skill.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(DemoBrain, HoldsEveryKindOfCannedContent) {
  testing::TempDir dir;
  fill_demo_brain(dir.path());
  EXPECT_EQ(list_skills(dir.path()).size(), 1u);
  EXPECT_EQ(load_project_memories_or_empty(dir.path()).size(), 3u);
  const auto artifacts = load_artifacts(dir.path());
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].title, "Editor Performance Runbook");
  std::size_t stamped = 0;
  for (const Edge& e : load_memory_edges(dir.path())) stamped += e.reinforced_at == "2026-01-01T00:00:00Z";
  EXPECT_EQ(stamped, 4u);
  EXPECT_EQ(load_agent_roster(dir.path()).size(), premade_specialists().size());
  const auto quests = list_quests(dir.path());
  ASSERT_EQ(quests.size(), 5u);  // the quest and four missions
  EXPECT_EQ(quests[0].name, "Ship the editor perf pass");
  EXPECT_EQ(std::count_if(quests.begin(), quests.end(),
                          [](const Quest& q) { return q.status == QuestStatus::Failed; }),
            3);
}

}  // namespace
}  // namespace mossvane
