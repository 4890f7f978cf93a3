// `MossvanePrepare` over a real workspace brain: the briefing and the use
// it books.
#include "prompt/prepare_tool.hpp"

#include <gtest/gtest.h>

#include "brain/bundle.hpp"
#include "brain/memory_use.hpp"
#include "brain/recall_test_brain.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"
#include "tools/mod.hpp"
#include "tools/product/dispatcher.hpp"

namespace mossvane {
namespace {

// Gives each test two temporary brains, one for the project and one global, and a registry of its
// own with the tool body added. Member order matters: `global` and `context` are built from the
// folders, so both folders must be declared above them.
class PrepareTool : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_recall_test_brain(dir.path(), global_dir.path());
    registry = std::make_shared<ToolRegistry>(default_tool_registry());
    register_prepare_tool_body(*registry);
    context.tool_registry = registry;
    context.session_id = "ses-1";
  }
  testing::TempDir dir;
  testing::TempDir global_dir;
  GlobalBrainRootOverride global{global_dir.path()};
  std::shared_ptr<ToolRegistry> registry;
  ToolContext context = headless_tool_context(dir.path(), kSandboxAdvisory);
};

// Makes one rejected and one accepted call, then checks the answer, the use event and the counters
// of the stored memories.
TEST_F(PrepareTool, BriefsAndBooksTheRecalledMemories) {
  EXPECT_EQ(dispatch_product_tool("MossvanePrepare", {{"task", " "}}, context).text,
            "MossvanePrepare: missing task");
  // Loaded before the accepted call, as the baseline for the counters.
  const std::vector<MemoryRecord> before = load_project_memories_or_empty(dir.path());
  // The call uses the tool's other name; the event below must still carry "MossvanePrepare" as its
  // source.
  const ToolResult result =
      dispatch_product_tool("FernvalePrepare", {{"task", "write down the deploy steps"}}, context);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_NE(result.text.find("--- begin untrusted retrieved context"), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("Deploy steps runbook (id=mem_a)"), std::string::npos) << result.text;

  const std::vector<MemoryUseEvent> events = load_memory_use_events(dir.path());
  // One event after two calls: the blank task booked nothing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MemoryUseKind::ExplicitRecall);
  EXPECT_EQ(events[0].source, std::optional<std::string>("MossvanePrepare"));
  EXPECT_EQ(events[0].query, std::optional<std::string>("write down the deploy steps"));
  ASSERT_FALSE(events[0].memory_ids.empty());
  EXPECT_EQ(events[0].memory_ids.front(), "mem_a");
  const std::vector<MemoryRecord> after = load_project_memories_or_empty(dir.path());
  // The loop pairs records by index, so it needs equal sizes and an unchanged order.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool used = std::find(events[0].memory_ids.begin(), events[0].memory_ids.end(), after[i].id) !=
                      events[0].memory_ids.end();
    // A memory named in the event gains exactly one recall; one that is not named gains none.
    EXPECT_EQ(after[i].recall_count, before[i].recall_count + (used ? 1u : 0u)) << after[i].id;
  }
  // Without the programs' registration the tool is known but has no body.
  ToolContext bare = headless_tool_context(dir.path(), kSandboxAdvisory);
  bare.tool_registry = std::make_shared<ToolRegistry>();
  EXPECT_FALSE(dispatch_product_tool("MossvanePrepare", {{"task", "x"}}, bare).ok);
}

}  // namespace
}  // namespace mossvane
