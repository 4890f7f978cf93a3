// The brief over a real workspace brain and its recall index.
#include <gtest/gtest.h>

#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "brain/recall_test_brain.hpp"
#include "prompt/brief.hpp"
#include "prompt/prompt_task.hpp"
#include "temp_dir.hpp"

namespace mossvane::prompt {
namespace {

using testing::TempDir;

// Gives each test its own workspace and global brain in temporary folders, both filled in SetUp
// before the test body runs.
class BriefOverBrain : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_recall_test_brain(dir.path(), global_dir.path()); }
  TempDir dir;
  TempDir global_dir;
  // Declared after global_dir because members are built in order and this one needs the path; it
  // is also destroyed before that folder object.
  GlobalBrainRootOverride global{global_dir.path()};
};

TEST_F(BriefOverBrain, APromptCarriesTheRecalledMemories) {
  PromptBuildRequest request;
  request.workspace_root = dir.path();
  request.prompt = "write down the deploy steps";
  PromptBuildServices services;
  // A recorder that does nothing, so building the prompt leaves no usage behind in the test brain.
  services.prompt.record_usage = [](const std::filesystem::path&, const ProjectBrief&, std::string_view,
                                    const std::optional<std::string>&) {};
  auto result = build_prompt_task(std::move(request), services);
  ASSERT_TRUE(result.has_value());
  const std::string& prompt = result->built.system_prompt;
  EXPECT_NE(prompt.find("## Recalled memories ("), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("- [lesson] Deploy steps runbook (id=mem_a)"), std::string::npos);
  EXPECT_NE(prompt.find("Deploy steps for the team live in the runbook (id=mem_t1)"), std::string::npos);
  EXPECT_EQ(prompt.find("(id=mem_b)"), std::string::npos);  // the episode gives way
  EXPECT_NE(prompt.find("- **Deploy runbook** \u203a Steps"), std::string::npos);
  // Stops the test here if the list is empty, since front() on an empty vector is undefined.
  ASSERT_FALSE(result->built.brief_memories.empty());
  EXPECT_EQ(result->built.brief_memories.front().id, "mem_a");
}

TEST_F(BriefOverBrain, DiversifyKeepsOnlyMemoriesTheIndexHolds) {
  BriefRecall recall;
  // The results below are positions in this list, not ids, so the order of the rows matters.
  const std::vector<DiversifyInput> inputs = {{MemoryOrigin::Project, "mem_a", 0.9f},
                                              {MemoryOrigin::Global, "mem_a", 0.8f},  // no such global memory
                                              {MemoryOrigin::Team, "mem_t1", 0.7f},
                                              {MemoryOrigin::Project, "mem_c", 0.6f}};
  const std::shared_ptr<const RecallIndex> opened = recall.warm(dir.path());
  ASSERT_NE(opened, nullptr);
  // Position 1 drops out because mem_a exists only as a project memory; the lookup goes by origin
  // and id together.
  EXPECT_EQ(recall.diversify(dir.path(), inputs, 5, opened), (std::vector<std::size_t>{0, 2, 3}));
  // The dropped row uses up none of the limit: two places give 0 and 2, not 0 alone. A null
  // opening must still give an answer.
  EXPECT_EQ(recall.diversify(dir.path(), inputs, 2, nullptr), (std::vector<std::size_t>{0, 2}));
}

// Counts the openings of the index and notes which opening each query got.
class CountingRecall final : public BriefRecall {
 public:
  std::shared_ptr<const RecallIndex> warm(const std::filesystem::path& root) override {
    ++openings;
    // Holding the shared pointer keeps the index alive after the brief is done, so its address
    // cannot be reused before the test compares it.
    last = BriefRecall::warm(root);
    return last;
  }
  RankedRecall rank(const std::filesystem::path& root, std::string_view query,
                    const std::shared_ptr<const RecallIndex>& opened) override {
    // Raw pointers are enough here, as they are compared for identity and never followed.
    used.push_back(opened.get());
    return BriefRecall::rank(root, query, opened);
  }
  std::vector<std::size_t> diversify(const std::filesystem::path& root,
                                     const std::vector<DiversifyInput>& inputs, std::size_t limit,
                                     const std::shared_ptr<const RecallIndex>& opened) override {
    used.push_back(opened.get());
    return BriefRecall::diversify(root, inputs, limit, opened);
  }
  int openings = 0;
  std::shared_ptr<const RecallIndex> last;
  std::vector<const RecallIndex*> used;
};

TEST_F(BriefOverBrain, ABriefOpensTheIndexOnceForAllItsQueries) {
  auto recall = std::make_shared<CountingRecall>();
  const ProjectBrief brief =
      prepare_brief(dir.path(), "task", "write down the deploy steps", std::nullopt, recall);
  EXPECT_EQ(recall->openings, 1);
  ASSERT_NE(recall->last, nullptr);
  // Two queries were made and both got the one opening. A null entry here would mean that a query
  // was left to find an index by itself.
  EXPECT_EQ(recall->used, (std::vector<const RecallIndex*>{recall->last.get(), recall->last.get()}));
  ASSERT_FALSE(brief.memories.empty());
  EXPECT_EQ(brief.memories.front().id, "mem_a");
}

// The default recall with every memory hit made whole up front, as a recall
// of its own would hand them over.
class EagerRecall final : public BriefRecall {
 public:
  RankedRecall rank(const std::filesystem::path& root, std::string_view query,
                    const std::shared_ptr<const RecallIndex>& opened) override {
    RankedRecall ranked = BriefRecall::rank(root, query, opened);
    // Turns the compact hit list into full hits in the same order, so any difference in the brief
    // can come only from when the hits are made.
    if (ranked.memory_hits) {
      for (std::size_t k = 0; k < ranked.memory_hits->size(); ++k) {
        ranked.memories.push_back(ranked.memory_hits->hit(k));
        // Id, origin and score can be read without making the hit, so they have to agree with the
        // hit made from the same position.
        EXPECT_EQ(ranked.memories.back().id, ranked.memory_hits->id(k));
        EXPECT_EQ(ranked.memories.back().origin, ranked.memory_hits->origin(k));
        EXPECT_EQ(ranked.memories.back().score, ranked.memory_hits->score(k));
      }
      // Leaves ranked.memories as the single source of hits; otherwise the brief would be handed
      // both forms at once.
      ranked.memory_hits.reset();
    }
    return ranked;
  }
};

TEST_F(BriefOverBrain, HitsMadeOnlyWhenKeptGiveTheBriefOfHitsMadeUpFront) {
  for (const char* query :
       {"write down the deploy steps", "parser tabs", "deploy timeline", "release cache"}) {
    const ProjectBrief lazy = prepare_brief(dir.path(), "task", query, std::nullopt);
    const ProjectBrief eager =
        prepare_brief(dir.path(), "task", query, std::nullopt, std::make_shared<EagerRecall>());
    // Without this check two empty briefs would pass all the comparisons below.
    EXPECT_FALSE(lazy.memories.empty()) << query;
    EXPECT_EQ(lazy.memories, eager.memories) << query;
    EXPECT_EQ(lazy.artifacts, eager.artifacts) << query;
    // The counters are compared as well as the lists, so both paths must also drop hits at the
    // same stages.
    EXPECT_EQ(lazy.ranked_memory_hits, eager.ranked_memory_hits) << query;
    EXPECT_EQ(lazy.resolved_memories, eager.resolved_memories) << query;
    EXPECT_EQ(lazy.diversified_memories, eager.diversified_memories) << query;
    EXPECT_EQ(render_brief(lazy), render_brief(eager)) << query;
  }
}

}  // namespace
}  // namespace mossvane::prompt
