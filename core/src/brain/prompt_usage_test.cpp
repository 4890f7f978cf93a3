/*
 * Runs prompt-usage jobs directly on the test's thread, so no worker or idle wait is involved, and
 * then reads the stores back from temporary folders. One test covers the trimming of a mission's
 * recalled memories; the other follows a single brief into edges, use stamps, artifact counts and
 * the use log, and repeats it to see the values build up.
 */
#include "brain/prompt_usage.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "brain/memory_accounting.hpp"
#include "brain/memory_use.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(PromptUsage, RecordsTheUseAndTheMissionsRecalledMemories) {
  testing::TempDir tmp;
  Quest q;
  q.id = "qst_m";
  q.name = "M";
  // 63 old ids plus two new ones make 65, one over the limit of 64. mem_old5 in the job is already
  // known and adds nothing, so only mem_old0 has to go.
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

MemoryRecord active_memory(std::string id) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = "text of " + m.id;
  m.summary = m.text;
  m.created_at = m.updated_at = now_rfc3339();
  return m;
}

// The result points into records, so the caller's vector must outlive it. A missing id throws and
// fails the test with the id in the message, instead of comparing against an empty record.
const MemoryRecord& memory_of(const std::vector<MemoryRecord>& records, const std::string& id) {
  for (const MemoryRecord& r : records)
    if (r.id == id) return r;
  throw std::runtime_error("no memory " + id);
}

// Edges are directed, so from and to are not interchangeable. A missing edge reads as weight 0,
// which fails the comparisons below.
float weight_of(const std::vector<Edge>& edges, const std::string& from, const std::string& to) {
  for (const Edge& e : edges)
    if (e.from == from && e.to == to && e.relation == EdgeRelation::RelatedTo) return e.weight;
  return 0;
}

TEST(PromptUsage, OneBriefsUseLandsInEdgesStampsArtifactsAndTheLog) {
  testing::TempDir tmp;
  testing::TempDir global_dir;
  // Points the global brain at a temporary folder for this test. Declared after global_dir, it is
  // destroyed before it.
  GlobalBrainRootOverride global{global_dir.path()};
  const std::filesystem::path root = tmp.path();
  ASSERT_TRUE(save_project_memories(root, {active_memory("m1"), active_memory("m2"), active_memory("m3")}));
  ASSERT_TRUE(save_project_memories(global_dir.path(), {active_memory("g1")}));
  Artifact runbook;
  runbook.id = "art_run";
  runbook.title = "Runbook";
  runbook.usage_count = 4;
  Artifact other;
  other.id = "art_other";
  other.title = "Other";
  ASSERT_TRUE(save_artifacts(root, {runbook, other}));

  // No mission is set, so the recalled-memories step is passed over.
  PromptUsageJob job;
  job.workspace = root.string();
  job.memory_ids = {"m1", "m2", "m3"};
  job.used_memories = {{MemoryStoreScope::Project, "m1"},
                       {MemoryStoreScope::Project, "m2"},
                       {MemoryStoreScope::Project, "m3"},
                       {MemoryStoreScope::Global, "g1"},
                       {MemoryStoreScope::Team, "m2"}};
  // The group's edge runs from the linked id to the group's id, here m3 to m1. It is therefore
  // separate from the m1 to m3 edge that the brief's own list creates.
  job.co_use_groups = {{"m1", {"m3"}}};
  job.artifact_ids = {"art_run"};
  job.query = "how do I start the server";
  run_prompt_usage_job(job);

  const std::vector<Edge> edges = load_memory_edges(root);
  // Three memories give three pairs, each from the earlier id to the later at 0.1; the co-use edge
  // at 0.15 is the fourth.
  EXPECT_EQ(edges.size(), 4u);
  EXPECT_FLOAT_EQ(weight_of(edges, "m1", "m2"), 0.1f);
  EXPECT_FLOAT_EQ(weight_of(edges, "m1", "m3"), 0.1f);
  EXPECT_FLOAT_EQ(weight_of(edges, "m2", "m3"), 0.1f);
  EXPECT_FLOAT_EQ(weight_of(edges, "m3", "m1"), 0.15f);

  const std::vector<MemoryRecord> project = load_project_memories_or_empty(root);
  for (const char* id : {"m1", "m2", "m3"}) {
    EXPECT_EQ(memory_of(project, id).recall_count, 1u) << id;  // the team pair stamps nothing
    EXPECT_TRUE(parse_rfc3339(memory_of(project, id).last_recalled_at)) << id;
  }
  const std::vector<MemoryRecord> global_memories = load_project_memories_or_empty(global_dir.path());
  EXPECT_EQ(memory_of(global_memories, "g1").recall_count, 1u);

  const std::vector<Artifact> artifacts = load_artifacts(root);
  // The job names only art_run, so its count goes from 4 to 5 and the other artifact stays at 0.
  EXPECT_EQ(artifacts.at(0).usage_count, 5u);
  EXPECT_EQ(artifacts.at(1).usage_count, 0u);

  const auto events = load_memory_use_events(root);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].memory_ids, job.memory_ids);
  EXPECT_EQ(events[0].query, "how do I start the server");

  // A second brief with the same memories strengthens the same edges.
  run_prompt_usage_job(job);
  EXPECT_NEAR(weight_of(load_memory_edges(root), "m1", "m2"), 0.2f, 1e-3);
  EXPECT_EQ(memory_of(load_project_memories_or_empty(root), "m1").recall_count, 2u);
  EXPECT_EQ(load_artifacts(root).at(0).usage_count, 6u);
}

}  // namespace
}  // namespace mossvane
