// Booking memory use: use stamps, co-use edges, artifact counts and the
// live recall activity.
#include "brain/memory_accounting.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "memory/artifacts.hpp"
#include "memory/brain_activity.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Leaves `recall_count` and `last_recalled_at` at their defaults, so the tests can tell a stamped
// record from an untouched one.
MemoryRecord accounted_memory(std::string id, MemoryStatus status = MemoryStatus::Active) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = "text of " + m.id;
  m.summary = m.text;
  m.status = status;
  m.created_at = m.updated_at = now_rfc3339();
  return m;
}

// Reads in binary mode, so that comparisons see the exact bytes on disk.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Throws because gtest's ASSERT macros need a function returning void; the exception fails the
// running test. The reference points into `records`, which must outlive it.
const MemoryRecord& by_id(const std::vector<MemoryRecord>& records, const std::string& id) {
  for (const MemoryRecord& r : records)
    if (r.id == id) return r;
  throw std::runtime_error("no record " + id);
}

// Gives each test an empty workspace brain and an empty global brain. Member order matters: the
// override takes its path from `global_dir`, so it must be built after that folder and is
// destroyed before it.
class MemoryAccounting : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::TempDir global_dir;
  GlobalBrainRootOverride global{global_dir.path()};
  const fs::path& root() const { return dir.path(); }
};

// Covers both filters of the stamping: the brain a pair names, and the active status of the
// record.
TEST_F(MemoryAccounting, StampsEachActiveMemoryOnceInItsOwnBrain) {
  ASSERT_TRUE(save_project_memories(
      root(), {accounted_memory("mem_a"), accounted_memory("mem_old", MemoryStatus::Archived)}));
  ASSERT_TRUE(save_project_memories(global_dir.path(), {accounted_memory("mem_g")}));
  // mem_a is listed twice but must end at 1, because the ids become a set before the records are
  // walked. mem_old is archived, so its count stays 0 and its time empty. The Team pair must not
  // push mem_g past 1.
  mark_memories_used(root(), {{MemoryStoreScope::Project, "mem_a"},
                              {MemoryStoreScope::Project, "mem_a"},
                              {MemoryStoreScope::Project, "mem_old"},
                              {MemoryStoreScope::Global, "mem_g"},
                              {MemoryStoreScope::Team, "mem_g"}});
  const auto project = load_project_memories(root());
  ASSERT_TRUE(project);
  EXPECT_EQ(by_id(*project, "mem_a").recall_count, 1u);
  EXPECT_FALSE(by_id(*project, "mem_a").last_recalled_at.empty());
  EXPECT_EQ(by_id(*project, "mem_old").recall_count, 0u);
  EXPECT_TRUE(by_id(*project, "mem_old").last_recalled_at.empty());
  const auto global_store = load_project_memories(global_dir.path());
  ASSERT_TRUE(global_store);
  EXPECT_EQ(by_id(*global_store, "mem_g").recall_count, 1u);
}

// With no links given, the edges come from the pair loop alone.
TEST_F(MemoryAccounting, ThreeIdsUsedTogetherMakeThreeEdges) {
  reinforce_memory_edges(root(), {"mem_a", "mem_b", "mem_c"});
  const std::vector<Edge> edges = load_memory_edges(root());
  ASSERT_EQ(edges.size(), 3u);
  // The order follows the nested loop, with the earlier id as the source; new edges are expected
  // in the order they were added.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"mem_a", "mem_b"}, {"mem_a", "mem_c"}, {"mem_b", "mem_c"}};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].from, expected[i].first);
    EXPECT_EQ(edges[i].to, expected[i].second);
    EXPECT_EQ(edges[i].relation, EdgeRelation::RelatedTo);
    // A new edge starts at exactly one step, so this also shows that each pair was booked once.
    EXPECT_FLOAT_EQ(edges[i].weight, kCoUseEdgeStep);
  }
}

TEST_F(MemoryAccounting, LinksStrengthenFromTheLinkedMemoryAndSelfLinksAddNothing) {
  // One id makes no pair, and its links are a self link and an empty one, so the call returns
  // before the lock and no edges file appears.
  reinforce_memory_edges(root(), {"mem_a"}, {{"mem_a", {"mem_a", ""}}});
  EXPECT_FALSE(fs::exists(memory_edges_path(root())));
  // An explicit link needs no id list. The self link beside mem_b is dropped inside the loop,
  // which leaves one edge, from the linked memory to the entry's own.
  reinforce_memory_edges(root(), {}, {{"mem_a", {"mem_b", "mem_a"}}});
  const std::vector<Edge> edges = load_memory_edges(root());
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].from, "mem_b");
  EXPECT_EQ(edges[0].to, "mem_a");
  EXPECT_FLOAT_EQ(edges[0].weight, kLinkEdgeStep);
}

TEST_F(MemoryAccounting, OneIdLeavesTheEdgesFileAlone) {
  // A file no reader could parse: had it been loaded and saved, the save
  // would have refused it or the bytes would differ.
  fs::create_directories(memory_edges_path(root()).parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // call.
  std::ofstream(memory_edges_path(root())) << "not json";
  reinforce_memory_edges(root(), {"mem_a"});
  EXPECT_EQ(file_text(memory_edges_path(root())), "not json");
}

// Goes from no file, to a file without the wanted artifact, to a match.
TEST_F(MemoryAccounting, ArtifactCountsRiseOnlyForKnownArtifacts) {
  bump_artifact_usage(root(), {"art_missing"});
  EXPECT_FALSE(fs::exists(artifacts_path(root())));
  Artifact artifact;
  artifact.id = "art_1";
  artifact.title = "Runbook";
  ASSERT_TRUE(save_artifacts(root(), {artifact}));
  const std::string before = file_text(artifacts_path(root()));
  // An unknown id must not cause a save, even one with equal content; the byte comparison would
  // show a changed layout.
  bump_artifact_usage(root(), {"art_missing"});
  EXPECT_EQ(file_text(artifacts_path(root())), before);
  // Listed twice, counted once: the ids are collapsed into a set, so the count goes from 0 to 1.
  bump_artifact_usage(root(), {"art_1", "art_1"});
  EXPECT_EQ(load_artifacts(root()).at(0).usage_count, 1u);
}

// The registry is shared by the whole process, so the checks look only at the key of this test's
// own folder.
TEST_F(MemoryAccounting, ToolRecallActivityIsOneBatchAndNothingWithoutHits) {
  BrainActivityRegistry& registry = brain_activity_registry();
  const std::string key = activity_workspace_key(root());
  record_tool_recall_activity(root(), "ses-1", {});
  {
    // The block releases the mutex before the next recall is recorded, since recording takes the
    // activity's lock itself.
    std::lock_guard lock(registry.mutex);
    EXPECT_EQ(registry.entries.count(key), 0u);
  }
  // Four hits become three items: mem_a stays once per origin, " mem_b " is trimmed, and the blank
  // id is dropped.
  record_tool_recall_activity(root(), "ses-1",
                              {{"mem_a", {"keyword"}, MemoryStoreScope::Project},
                               {"mem_a", {}, MemoryStoreScope::Global},
                               {" mem_b ", {}, MemoryStoreScope::Team},
                               {"  ", {}, MemoryStoreScope::Project}});
  std::lock_guard lock(registry.mutex);
  ASSERT_EQ(registry.entries.count(key), 1u);
  const WorkspaceActivity& entry = registry.entries.at(key);
  ASSERT_EQ(entry.queue.size(), 1u);
  const ActivityEvent& event = entry.queue.front();
  EXPECT_EQ(event.kind, kActivityToolRecall);
  EXPECT_EQ(event.label, "ses-1");
  ASSERT_EQ(event.items.size(), 3u);
  EXPECT_EQ(event.items[0].memory_id, "mem_a");
  EXPECT_EQ(event.items[1].memory_id, "mem_a");
  // The kind has to differ, as both items carry the same memory id.
  EXPECT_NE(event.items[0].kind, event.items[1].kind);
  EXPECT_EQ(event.items[2].memory_id, "mem_b");
}

}  // namespace
}  // namespace mossvane
