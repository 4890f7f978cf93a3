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

class BriefOverBrain : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_recall_test_brain(dir.path(), global_dir.path()); }
  TempDir dir;
  TempDir global_dir;
  GlobalBrainRootOverride global{global_dir.path()};
};

TEST_F(BriefOverBrain, APromptCarriesTheRecalledMemories) {
  PromptBuildRequest request;
  request.workspace_root = dir.path();
  request.prompt = "write down the deploy steps";
  PromptBuildServices services;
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
  ASSERT_FALSE(result->built.brief_memories.empty());
  EXPECT_EQ(result->built.brief_memories.front().id, "mem_a");
}

TEST_F(BriefOverBrain, DiversifyKeepsOnlyMemoriesTheIndexHolds) {
  BriefRecall recall;
  const std::vector<DiversifyInput> inputs = {{MemoryOrigin::Project, "mem_a", 0.9f},
                                              {MemoryOrigin::Global, "mem_a", 0.8f},  // no such global memory
                                              {MemoryOrigin::Team, "mem_t1", 0.7f},
                                              {MemoryOrigin::Project, "mem_c", 0.6f}};
  EXPECT_EQ(recall.diversify(dir.path(), inputs, 5), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(recall.diversify(dir.path(), inputs, 2), (std::vector<std::size_t>{0, 2}));
}

}  // namespace
}  // namespace mossvane::prompt
