// `mossvane-headless brain` as a process over a workspace brain.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "base/time.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {

using namespace mossvane;

// Both timestamps are the same instant, and the fields not set here keep their defaults.
MemoryRecord memory(std::string id, std::string text) {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  r.created_at = r.updated_at = now_rfc3339();
  return r;
}

TEST(BrainCli, HealthScanAndScorecard) {
  mossvane::testing::TempDir dir;
  // The first two records share their text word for word and form the one duplicate pair. The last
  // two differ in wording but name the same source path, which is what the single derived edge
  // rests on.
  MemoryRecord a = memory("mem_a", "Run make check before pushing to the release branch");
  MemoryRecord b = memory("mem_b", "Run make check before pushing to the release branch");
  MemoryRecord c = memory("mem_c", "The parser lives in core/src/syntax/parser.cpp");
  MemoryRecord d = memory("mem_d", "Grammar loading starts in core/src/syntax/parser.cpp");
  ASSERT_TRUE(save_project_memories(dir.path(), {a, b, c, d}).has_value());

  const auto health =
      mossvane::testing::run_headless({"brain", "health", "--workspace", dir.path().string()});
  ASSERT_EQ(health.status, 0) << health.err;
  // The comparison is byte for byte, newline included; \xC2\xB7 is the UTF-8 form of the middle
  // dot.
  EXPECT_EQ(health.out,
            "1 dup pairs \xC2\xB7 2 prune \xC2\xB7 0 promote \xC2\xB7 2 isolated \xC2\xB7 1 derived \xC2\xB7 "
            "0 edges "
            "evaporated\n");
  // The pass refreshed the derived edges.
  const auto edges = load_memory_edges(dir.path());
  // Asserted, not just expected, because the next line indexes the first edge.
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].relation, EdgeRelation::SharesEntity);

  const auto scan = mossvane::testing::run_headless({"brain", "scan", "--workspace", dir.path().string()});
  // The exit status is checked before parsing, since Json::parse throws on malformed output and
  // would hide the program's own error text.
  ASSERT_EQ(scan.status, 0) << scan.err;
  const Json report = Json::parse(scan.out);
  // Compared as parsed JSON, so spacing does not matter, but the order of the ids does.
  EXPECT_EQ(report["duplicate_clusters"], Json::parse(R"([["mem_a","mem_b"]])"));
  EXPECT_EQ(report["usefulness_counts"]["total"], 4);
  EXPECT_EQ(report["usefulness_rows"].size(), 4u);

  const auto card =
      mossvane::testing::run_headless({"brain", "scorecard", "--workspace", dir.path().string()});
  ASSERT_EQ(card.status, 0) << card.err;
  const Json scorecard = Json::parse(card.out);
  EXPECT_EQ(scorecard["topTokenCost"].size(), 4u);
  // Covers all four records, as nothing in this test recalls one.
  EXPECT_EQ(scorecard["counts"]["noRecallTrail"], 4);

  // An unknown action and a missing workspace option both exit with 2, apart from the 1 that an
  // unusable folder gives.
  EXPECT_EQ(mossvane::testing::run_headless({"brain", "tidy", "--workspace", dir.path().string()}).status, 2);
  EXPECT_EQ(mossvane::testing::run_headless({"brain", "health"}).status, 2);
}

TEST(BrainCli, AWorkspaceThatIsNoFolderIsRefused) {
  mossvane::testing::TempDir dir;
  dir.write("notes.txt", "a file, not a workspace");
  // One path does not exist and the other is a regular file; with three actions each, that makes
  // six refused runs.
  for (const std::string& given : {(dir.path() / "typo").string(), (dir.path() / "notes.txt").string()}) {
    SCOPED_TRACE(given);
    for (const char* action : {"scan", "health", "scorecard"}) {
      const auto run = mossvane::testing::run_headless({"brain", action, "--workspace", given});
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("is not an existing folder"), std::string::npos) << run.err;
    }
  }
  // A refused run must leave nothing behind, neither the mistyped folder nor a data folder next to
  // it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "typo"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".mossvane"));
}

}  // namespace
