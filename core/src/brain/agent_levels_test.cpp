/*
 * Checks the run curve, the counting of runs, and what the roster's writers do when the file is
 * unreadable or cannot be saved. The tests work on real files in temporary directories and often
 * compare the roster's bytes before and after a call, so an unwanted write shows up even when the
 * returned value looks right. The fixture tests start from two saved agents, one without skills
 * and one with a loadout, to separate run levels from skill levels.
 */
#include "brain/agent_levels.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "roster/roster.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Binary mode keeps the bytes as stored, so comparisons also catch changed line endings. A file
// that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed when this statement ends and the
  // next read sees the whole text.
  std::ofstream(path, std::ios::binary) << text;
}

struct CurveRow {
  std::uint32_t runs;
  std::uint32_t level;
  std::uint32_t start;
  std::uint32_t next;
  float fraction;
};

// The rows sit on and beside the thresholds. For 9 runs the floored root is 2, so the level is 3,
// the start 2 × 2² = 8, the next 18 and the fraction 1/10. In the last row the saturated next
// level equals the run count, which makes the bar full.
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

// The framework builds a new fixture for each test, so every test gets its own directory and
// counts never carry over.
class RecordAgentRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Agent lead = new_agent("Lead", AgentClass::Engineer, {});
    lead.id = "agt_lead";
    Agent skilled = new_agent("Skilled", AgentClass::Scout, {"deploy", "unknown-skill"});
    skilled.id = "agt_skilled";
    // One run is half way to the threshold at 2, so the next recorded run raises the run level
    // from 1 to 2.
    skilled.runs = 1;
    ASSERT_TRUE(save_agent_roster(dir.path(), {lead, skilled}).has_value());
  }

  // Loads and saves the whole roster, leaving other agents as they were. A failed assertion here
  // leaves only this helper, not the calling test.
  void set_runs(std::string_view id, std::uint32_t runs) {
    std::vector<Agent> agents = load_agent_roster(dir.path());
    for (Agent& agent : agents) {
      if (agent.id == id) agent.runs = runs;
    }
    ASSERT_TRUE(save_agent_roster(dir.path(), agents).has_value());
  }

  // Reads the count back from disk. An unknown id also gives 0, so a zero alone does not prove
  // that the agent exists.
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
  // Ids are compared exactly, so a different letter case is an unknown agent.
  EXPECT_EQ(record_agent_run(dir.path(), "AGT_LEAD"), AgentRunProgress{});
  EXPECT_EQ(read_file(agents_file_path(dir.path())), before);
}

TEST_F(RecordAgentRun, NoRosterRecordsNothing) {
  TempDir empty;
  EXPECT_EQ(record_agent_run(empty.path(), "agt_lead"), AgentRunProgress{});
  // Counting must not create a roster as a side effect.
  EXPECT_FALSE(fs::exists(agents_file_path(empty.path())));
}

struct RunRow {
  std::uint32_t runs_before;
  AgentRunProgress expected;
};

// The lead has an empty loadout, so its level comes from runs alone. Going from 1 to 2 runs
// crosses a threshold: the bar drops from 0.5 to 0 and the level rises. At the largest count
// nothing moves, so no level-up is reported.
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
    // Fields are compared one by one because the bars need a float tolerance, which the struct's
    // own equality does not have.
    EXPECT_EQ(got.level, row.expected.level);
    EXPECT_FLOAT_EQ(got.bar, row.expected.bar);
    EXPECT_FLOAT_EQ(got.bar_before, row.expected.bar_before);
    EXPECT_EQ(got.runs, row.expected.runs);
    EXPECT_EQ(got.leveled_up, row.expected.leveled_up);
    // Shows that the returned count is also the one in the file.
    EXPECT_EQ(runs_of("agt_lead"), row.expected.runs);
  }
}

// The second run lifts the run level from 1 to 2, but the larger skill level 5 applies before and
// after, so there is no level-up. The bar still restarts from 0.5 to 0, because it ignores skills.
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
  // Had the record been used, the level would be 5 with no level-up. Level 2 with a level-up shows
  // that only the runs counted.
  AgentRunProgress got = record_agent_run(dir.path(), "agt_skilled");
  EXPECT_EQ(got.level, 2u);
  EXPECT_TRUE(got.leveled_up);
}

// Six threads record 15 runs each, so 90 must be stored. If the lock did not span both the read
// and the write, two threads could start from the same count and one run would vanish. A call that
// gave up on the lock would also leave the total short.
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

// Every writer of the roster file, the run counter among them, refuses a
// file it could not read; the explicit reset keeps it aside.
struct BadRoster {
  // Becomes part of the generated test's name, so it must be unique and use only letters, digits
  // and underscores.
  std::string name;
  std::string text;
};

class UnreadableRoster : public ::testing::TestWithParam<BadRoster> {};

constexpr const char* kGoodAgent =
    R"({"id": "agt_a", "displayName": "A", "class": "engineer", "color": "#5ad1e6", "sigil": "x"})";

// Puts a valid agent ahead of the given one, so a row shows that a single bad record makes the
// whole roster unreadable instead of just being skipped.
std::string roster_with(const std::string& second_agent) {
  return std::string(R"({"agents": [)") + kGoodAgent + ", " + second_agent + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadableRoster,
    ::testing::Values(
        BadRoster{"lacks_sigil",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#fff"})")},
        BadRoster{"unknown_class",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "wizard", "color": "#fff",)"
                              R"( "sigil": "s"})")},
        BadRoster{"unknown_posture",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s", "postureOverride": "admin"})")},
        BadRoster{"negative_runs",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s", "runs": -1})")},
        BadRoster{"runs_as_text",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s", "runs": "3"})")},
        BadRoster{"runs_too_big",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s", "runs": 4294967296})")},
        BadRoster{"loadout_number",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s", "loadout": ["a", 2]})")},
        BadRoster{"null_expertise",
                  roster_with(R"({"id": "b", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s", "expertise": null})")},
        BadRoster{"duplicate_key_in_agent",
                  roster_with(R"({"id": "b", "id": "c", "displayName": "B", "class": "scout", "color": "#f",)"
                              R"( "sigil": "s"})")},
        BadRoster{"duplicate_unknown_key", roster_with(R"({"id": "b", "displayName": "B", "class": "scout",)"
                                                       R"( "color": "#f", "sigil": "s", "x": 1, "x": 2})")},
        BadRoster{"duplicate_top_level", std::string(R"({"agents": [], "agents": [)") + kGoodAgent + "]}"},
        BadRoster{"trailing_text", std::string(R"({"agents": [)") + kGoodAgent + "]} x"},
        BadRoster{"agents_not_a_list", R"({"agents": {}})"}, BadRoster{"not_json", "{\"agents\": ["},
        BadRoster{"not_utf8", std::string(R"({"agents": [{"id": "agt_a", "displayName": ")"
                                          "\xff"
                                          R"(", "class": "scout", "color": "#f", "sigil": "s"}]})")},
        BadRoster{"record_as_array", R"({"agents": [["agt_a", "A", "scout", "#f", "s"]]})"}),
    [](const auto& info) { return info.param.name; });

// The order matters: every refusing writer runs first and the bytes are compared after them,
// because the reset at the end replaces the file. A load gives an empty list here, so a writer
// relying on that list alone could mistake a damaged roster for a new workspace.
TEST_P(UnreadableRoster, ReadsAsEmptyButIsNeverOverwritten) {
  TempDir dir;
  const fs::path file = agents_file_path(dir.path());
  write_file(file, GetParam().text);
  EXPECT_TRUE(load_agent_roster(dir.path()).empty());

  // Opening the workspace reports the file instead of seeding over it.
  Status seeded = ensure_default_roster(dir.path());
  // Must be fatal, since the next line reads the error, which exists only on failure.
  ASSERT_FALSE(seeded.has_value());
  EXPECT_THAT(seeded.error().text(), ::testing::HasSubstr("agents.json could not be read"));
  EXPECT_EQ(read_file(file), GetParam().text);

  // The other writers refuse as well.
  EXPECT_FALSE(save_agent_roster(dir.path(), default_team()).has_value());
  EXPECT_FALSE(add_roster_agent(dir.path(), "Nova", AgentClass::Scout, {}).has_value());
  EXPECT_EQ(record_agent_run(dir.path(), "agt_a"), AgentRunProgress{});
  EXPECT_EQ(read_file(file), GetParam().text);
  // No copy exists yet, so the one found after the reset was made by the reset.
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".bad")));

  // The operator's explicit reset keeps the old file beside the new team.
  ASSERT_TRUE(reset_default_team(dir.path()).has_value());
  EXPECT_EQ(read_file(fs::path(file.string() + ".bad")), GetParam().text);
  EXPECT_EQ(load_agent_roster(dir.path()).size(), 6u);
}

TEST(AgentRoster, AFailedSaveIsReportedNotSwallowed) {
  TempDir dir;
  std::vector<Agent> team = default_team();
  // Gives one default agent an outdated text, so that opening the workspace has something to
  // update and must try to save.
  team[4].expertise = std::string(*superseded_default_expertise("agt_scribe"));
  ASSERT_TRUE(save_agent_roster(dir.path(), team).has_value());
  const std::string before = read_file(agents_file_path(dir.path()));
  // A file where the brain wants its "agents" folder makes the save fail.
  ASSERT_TRUE(fs::remove(brain_dir(dir.path()) / "agents"));
  // The removal above succeeds only for an empty folder, so the roster file lies outside it and
  // stays readable. The failures below therefore come from saving, not from reading.
  write_file(brain_dir(dir.path()) / "agents", "not a folder");
  ASSERT_TRUE(fs::is_regular_file(brain_dir(dir.path()) / "agents"));

  EXPECT_FALSE(ensure_default_roster(dir.path()).has_value());
  EXPECT_FALSE(add_roster_agent(dir.path(), "Nova", AgentClass::Scout, {}).has_value());
  // The agent is found and its count raised in memory, but the failed write turns the result into
  // the all-zero one.
  EXPECT_EQ(record_agent_run(dir.path(), "agt_lead"), AgentRunProgress{});
  EXPECT_EQ(read_file(agents_file_path(dir.path())), before);
}

TEST(AgentRoster, ResetReplacesTheTeamAndItsCounts) {
  TempDir dir;
  ASSERT_TRUE(ensure_default_roster(dir.path()).has_value());
  ASSERT_TRUE(add_roster_agent(dir.path(), "Extra", AgentClass::Scribe, {}).has_value());
  // Makes a count non-zero before the reset; otherwise the comparison with the default team could
  // not show that counts are cleared.
  EXPECT_EQ(record_agent_run(dir.path(), "agt_lead").runs, 1u);
  ASSERT_TRUE(reset_default_team(dir.path()).has_value());
  std::vector<Agent> agents = load_agent_roster(dir.path());
  EXPECT_EQ(agents, default_team());
  // A readable file is not kept as ".bad".
  EXPECT_FALSE(fs::exists(fs::path(agents_file_path(dir.path()).string() + ".bad")));
}

}  // namespace
}  // namespace mossvane
