// `mossvane-headless recall` as a process over a workspace brain.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "memory/store.hpp"
#include "memory_fixture.hpp"
#include "program_run.hpp"
#include "temp_dir.hpp"

namespace {

using namespace mossvane;
using mossvane::testing::memory;

// Saves memories to a workspace from the test process, then has the headless program recall them
// and checks what it prints. Output is one JSON object per line, which this helper parses in
// order; empty output gives an empty vector.
std::vector<Json> lines_of(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

TEST(RecallCli, ListsMatchingMemoriesWithTheirReasons) {
  mossvane::testing::TempDir dir;
  ASSERT_TRUE(
      save_project_memories(dir.path(), {memory("mem_tabs", "The YAML parsers drop tabs in indentation"),
                                         memory("mem_other", "Release notes go to the changelog")})
          .has_value());
  const auto run = mossvane::testing::run_headless(
      {"recall", "--workspace", dir.path().string(), "--limit", "5", "why does the parser drop tabs"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  // The limit allows five, but the changelog memory shares only "the" with the question and must
  // not appear.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0]["id"], "mem_tabs");
  EXPECT_EQ(lines[0]["scope"], 0);
  EXPECT_EQ(lines[0]["text"], "The YAML parsers drop tabs in indentation");
  ASSERT_TRUE(lines[0]["reasons"].is_array());
  EXPECT_NE(lines[0]["reasons"][0].get<std::string>().find("keyword match ("), std::string::npos);
  EXPECT_EQ(lines[0]["linked_from"], Json::array());
  // A lower bound leaves room for the scoring to change without breaking the test.
  EXPECT_GT(lines[0]["score"].get<double>(), 0.15);

  // The stored memory has words in common with this query, yet no artifact was saved, so the
  // output is empty and the status still 0.
  const auto artifacts = mossvane::testing::run_headless(
      {"recall", "--workspace", dir.path().string(), "--artifacts", "parser tabs"});
  EXPECT_EQ(artifacts.status, 0);
  EXPECT_EQ(artifacts.out, "");

  const auto bad = mossvane::testing::run_headless({"recall", "--limit", "x", "q"});
  EXPECT_EQ(bad.status, 2);
}

}  // namespace
