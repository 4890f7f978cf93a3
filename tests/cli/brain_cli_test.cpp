// `mossvane-headless brain` as a process over a workspace brain.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "memory_fixture.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {

using namespace mossvane;
using mossvane::testing::memory;

// Two signals are seeded: mem_a and mem_b carry identical text, which makes the one duplicate
// pair, while mem_c and mem_d differ in wording but name the same source path, which makes the one
// derived edge.
TEST(BrainCli, HealthScanAndScorecard) {
  mossvane::testing::TempDir dir;
  MemoryRecord a = memory("mem_a", "Run make check before pushing to the release branch");
  MemoryRecord b = memory("mem_b", "Run make check before pushing to the release branch");
  MemoryRecord c = memory("mem_c", "The parser lives in core/src/syntax/parser.cpp");
  MemoryRecord d = memory("mem_d", "Grammar loading starts in core/src/syntax/parser.cpp");
  ASSERT_TRUE(save_project_memories(dir.path(), {a, b, c, d}).has_value());

  const auto health =
      mossvane::testing::run_headless({"brain", "health", "--workspace", dir.path().string()});
  ASSERT_EQ(health.status, 0) << health.err;
  // The whole line is matched, so a change to any count or to the wording breaks this test. The
  // bytes C2 B7 are the middle dot in UTF-8.
  EXPECT_EQ(health.out,
            "1 dup pairs \xC2\xB7 2 prune \xC2\xB7 0 promote \xC2\xB7 2 isolated \xC2\xB7 1 derived \xC2\xB7 "
            "0 edges "
            "evaporated\n");
  // The pass refreshed the derived edges.
  const auto edges = load_memory_edges(dir.path());
  // Edges are read back from the workspace by this process, so the child must have saved them and
  // not just counted them. The size is asserted because edges[0] is indexed next.
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].relation, EdgeRelation::SharesEntity);

  const auto scan = mossvane::testing::run_headless({"brain", "scan", "--workspace", dir.path().string()});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json report = Json::parse(scan.out);
  // Json arrays compare in order: one cluster, with mem_a ahead of mem_b.
  EXPECT_EQ(report["duplicate_clusters"], Json::parse(R"([["mem_a","mem_b"]])"));
  // Duplicates are not merged in the report; both copies count towards the four.
  EXPECT_EQ(report["usefulness_counts"]["total"], 4);
  EXPECT_EQ(report["usefulness_rows"].size(), 4u);

  const auto card =
      mossvane::testing::run_headless({"brain", "scorecard", "--workspace", dir.path().string()});
  ASSERT_EQ(card.status, 0) << card.err;
  const Json scorecard = Json::parse(card.out);
  EXPECT_EQ(scorecard["topTokenCost"].size(), 4u);
  EXPECT_EQ(scorecard["counts"]["noRecallTrail"], 4);

  // Status 2 marks a malformed command line, here an unknown action and then a missing
  // --workspace. Well-formed calls that fail give 1, as the later tests show.
  EXPECT_EQ(mossvane::testing::run_headless({"brain", "tidy", "--workspace", dir.path().string()}).status, 2);
  EXPECT_EQ(mossvane::testing::run_headless({"brain", "health"}).status, 2);
}

TEST(BrainCli, MaintenanceArchivesStaleMemoriesAndUndoBringsThemBack) {
  mossvane::testing::TempDir dir;
  // Forty days back from the current clock, so the age stays the same whenever the test runs.
  const std::string old =
      format_rfc3339_millis(std::chrono::system_clock::now() - std::chrono::hours(24 * 40));
  // No two texts are equal, unlike in the first test, so duplicates play no part in what is
  // archived.
  MemoryRecord a = memory("mem_a", "An old note about the quartz widget loader");
  MemoryRecord b = memory("mem_b", "Another old remark on the basalt image cache");
  MemoryRecord c = memory("mem_c", "A fresh note about the cobalt parser");
  a.updated_at = b.updated_at = old;
  ASSERT_TRUE(save_project_memories(dir.path(), {a, b, c}).has_value());

  const auto run =
      mossvane::testing::run_headless({"brain", "maintenance", "--workspace", dir.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json outcome = Json::parse(run.out);
  EXPECT_EQ(outcome["kind"], "autoTidy");
  EXPECT_EQ(outcome["summary"], "Tidied automatically \xe2\x80\x94 archived 2 unused memories.");
  EXPECT_EQ(outcome["undoable"], true);
  ASSERT_EQ(outcome["jobs"].size(), 1u);
  // The id is made by the child, so undo can only be given the one read from this output.
  const std::string job = outcome["jobs"][0]["id"];
  // Each call reloads the store from disk, so it sees what the latest child process wrote. Every
  // id is followed by a space, hence the trailing blank in the expected text.
  auto archived = [&] {
    std::string ids;
    for (const MemoryRecord& m : load_project_memories_or_empty(dir.path())) {
      if (m.status == MemoryStatus::Archived) ids += m.id + " ";
    }
    return ids;
  };
  // An exact match also proves that the fresh mem_c was left alone.
  EXPECT_EQ(archived(), "mem_a mem_b ");

  const auto undo =
      mossvane::testing::run_headless({"brain", "undo", "--workspace", dir.path().string(), job});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, "Undid tidy \xe2\x80\x94 restored 2.\n");
  EXPECT_EQ(archived(), "");

  // Repeating the same job id is well formed but no longer possible, so it ends with 1 and a
  // reason, while the call below without an id ends with 2.
  const auto again =
      mossvane::testing::run_headless({"brain", "undo", "--workspace", dir.path().string(), job});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("that maintenance pass was already undone"), std::string::npos) << again.err;
  EXPECT_EQ(mossvane::testing::run_headless({"brain", "undo", "--workspace", dir.path().string()}).status, 2);
}

TEST(BrainCli, AWorkspaceThatIsNoFolderIsRefused) {
  mossvane::testing::TempDir dir;
  dir.write("notes.txt", "a file, not a workspace");
  // Two ways to be no folder: a path that does not exist and a path that is a regular file.
  for (const std::string& given : {(dir.path() / "typo").string(), (dir.path() / "notes.txt").string()}) {
    SCOPED_TRACE(given);
    for (const char* action : {"scan", "health", "scorecard"}) {
      const auto run = mossvane::testing::run_headless({"brain", action, "--workspace", given});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("is not an existing folder"), std::string::npos) << run.err;
    }
  }
  // A mistyped path must be refused before anything is created, or the typo would become a new,
  // empty workspace.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "typo"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".mossvane"));
}

}  // namespace
