#include "brain/prompt_usage.hpp"

#include <gtest/gtest.h>

#include "brain/memory_use.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(PromptUsage, RecordsTheUseAndTheMissionsRecalledMemories) {
  testing::TempDir tmp;
  Quest q;
  q.id = "qst_m";
  q.name = "M";
  for (int i = 0; i < 63; ++i) q.recalled_memories.push_back("mem_old" + std::to_string(i));
  QuestStoreFile store;
  store.quests.push_back(q);
  ASSERT_TRUE(save_quest_store(tmp.path(), store));

  PromptUsageJob job;
  job.workspace = tmp.path().string();
  job.memory_ids = {"mem_old5", "mem_new1", "mem_new2"};
  job.mission_id = "qst_m";
  job.query = "what next";
  run_prompt_usage_job(job);

  const auto events = load_memory_use_events(tmp.path());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MemoryUseKind::Surfaced);
  EXPECT_EQ(events[0].source, "prompt-brief");
  EXPECT_EQ(events[0].mission_id, "qst_m");
  const Quest after = *find_mission(tmp.path(), "qst_m");
  ASSERT_EQ(after.recalled_memories.size(), 64u);
  EXPECT_EQ(after.recalled_memories.front(), "mem_old1");  // the oldest one fell off
  EXPECT_EQ(after.recalled_memories.back(), "mem_new2");
}

}  // namespace
}  // namespace mossvane
