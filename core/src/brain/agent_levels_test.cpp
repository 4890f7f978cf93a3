#include "brain/agent_levels.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "store/paths.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct CurveRow {
  std::uint32_t runs;
  std::uint32_t level;
  std::uint32_t start;
  std::uint32_t next;
  float fraction;
};

TEST(RunLevels, CurveTable) {
  const std::vector<CurveRow> rows = {
      {0, 1, 0, 2, 0.0f},
      {1, 1, 0, 2, 0.5f},
      {2, 2, 2, 8, 0.0f},
      {7, 2, 2, 8, 5.0f / 6.0f},
      {8, 3, 8, 18, 0.0f},
      {9, 3, 8, 18, 0.1f},
      {18, 4, 18, 32, 0.0f},
      {50, 6, 50, 72, 0.0f},
      // 2 × 46341² passes the 32-bit range: the next level saturates.
      {4294967295u, 46341, 4294791200u, 4294967295u, 1.0f},
  };
  for (const CurveRow& row : rows) {
    SCOPED_TRACE(row.runs);
    RunLevelProgress p = run_level_progress(row.runs);
    EXPECT_EQ(p.level, row.level);
    EXPECT_EQ(p.level_start, row.start);
    EXPECT_EQ(p.next_level_at, row.next);
    EXPECT_FLOAT_EQ(p.fraction, row.fraction);
  }
}

class RecordAgentRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Agent lead = new_agent("Lead", AgentClass::Engineer, {});
    lead.id = "agt_lead";
    Agent skilled = new_agent("Skilled", AgentClass::Scout, {"deploy", "unknown-skill"});
    skilled.id = "agt_skilled";
    skilled.runs = 1;
    ASSERT_TRUE(save_agent_roster(dir.path(), {lead, skilled}).has_value());
  }

  void set_runs(std::string_view id, std::uint32_t runs) {
    std::vector<Agent> agents = load_agent_roster(dir.path());
    for (Agent& agent : agents) {
      if (agent.id == id) agent.runs = runs;
    }
    ASSERT_TRUE(save_agent_roster(dir.path(), agents).has_value());
  }

  std::uint32_t runs_of(std::string_view id) {
    for (const Agent& agent : load_agent_roster(dir.path())) {
      if (agent.id == id) return agent.runs;
    }
    return 0;
  }

  TempDir dir;
};

TEST_F(RecordAgentRun, UnknownAgentRecordsNothing) {
  const std::string before = read_file(agents_file_path(dir.path()));
  EXPECT_EQ(record_agent_run(dir.path(), "agt_nobody"), AgentRunProgress{});
  EXPECT_EQ(record_agent_run(dir.path(), "AGT_LEAD"), AgentRunProgress{});
  EXPECT_EQ(read_file(agents_file_path(dir.path())), before);
}

TEST_F(RecordAgentRun, NoRosterRecordsNothing) {
  TempDir empty;
  EXPECT_EQ(record_agent_run(empty.path(), "agt_lead"), AgentRunProgress{});
  EXPECT_FALSE(fs::exists(agents_file_path(empty.path())));
}

struct RunRow {
  std::uint32_t runs_before;
  AgentRunProgress expected;
};

TEST_F(RecordAgentRun, LevelsAndBarsBeforeAndAfter) {
  const std::vector<RunRow> rows = {
      {0, {1, 0.5f, 0.0f, 1, false}},
      {1, {2, 0.0f, 0.5f, 2, true}},
      {7, {3, 0.0f, 5.0f / 6.0f, 8, true}},
      {8, {3, 0.1f, 0.0f, 9, false}},
      {4294967295u, {46341, 1.0f, 1.0f, 4294967295u, false}},
  };
  for (const RunRow& row : rows) {
    SCOPED_TRACE(row.runs_before);
    set_runs("agt_lead", row.runs_before);
    AgentRunProgress got = record_agent_run(dir.path(), "agt_lead");
    EXPECT_EQ(got.level, row.expected.level);
    EXPECT_FLOAT_EQ(got.bar, row.expected.bar);
    EXPECT_FLOAT_EQ(got.bar_before, row.expected.bar_before);
    EXPECT_EQ(got.runs, row.expected.runs);
    EXPECT_EQ(got.leveled_up, row.expected.leveled_up);
    EXPECT_EQ(runs_of("agt_lead"), row.expected.runs);
  }
}

TEST_F(RecordAgentRun, ASkillLevelAboveTheRunLevelHoldsTheLevel) {
  write_file(
      brain_dir(dir.path()) / "skills.json",
      R"({"schemaVersion":1,"skills":[{"slug":"deploy","name":"Deploy","level":5,"xp":0,"xpToNext":506,)"
      R"("strength":0.4,"reliability":0.0}]})"
      "\n");
  AgentRunProgress got = record_agent_run(dir.path(), "agt_skilled");
  EXPECT_EQ(got.level, 5u);
  EXPECT_EQ(got.runs, 2u);
  EXPECT_FALSE(got.leveled_up);
  EXPECT_FLOAT_EQ(got.bar_before, 0.5f);
  EXPECT_FLOAT_EQ(got.bar, 0.0f);
}

TEST_F(RecordAgentRun, ABrokenSkillsFileCountsSkillsAtLevelOne) {
  // "reliability" is required: the whole file reads as empty.
  write_file(
      brain_dir(dir.path()) / "skills.json",
      R"({"skills":[{"slug":"deploy","name":"Deploy","level":5,"xp":0,"xpToNext":506,"strength":0.4}]})");
  AgentRunProgress got = record_agent_run(dir.path(), "agt_skilled");
  EXPECT_EQ(got.level, 2u);
  EXPECT_TRUE(got.leveled_up);
}

TEST_F(RecordAgentRun, ParallelRunEndsNeverLoseACount) {
  constexpr int kThreads = 6;
  constexpr int kRunsEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < kRunsEach; ++k) static_cast<void>(record_agent_run(dir.path(), "agt_lead"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(runs_of("agt_lead"), static_cast<std::uint32_t>(kThreads * kRunsEach));
}

}  // namespace
}  // namespace mossvane
