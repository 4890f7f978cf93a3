#include "run/handoff.hpp"

#include <gtest/gtest.h>

#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

std::string picked(const std::filesystem::path& root, std::string_view name, std::string_view reason) {
  std::optional<Agent> agent = pick_handoff_agent(root, name, reason);
  return agent ? agent->id : "<none>";
}

TEST(Handoff, NamedAgentByDisplayNameThenClassName) {
  TempDir dir;
  std::vector<Agent> team = default_team();
  Agent second_scout = new_agent("Pathfinder", AgentClass::Scout, {});
  team.push_back(second_scout);
  ASSERT_TRUE(save_agent_roster(dir.path(), team));

  struct Row {
    std::string name;
    std::string expected;
  } rows[] = {
      {"Scribe", "agt_scribe"},
      {"  rEvIeWeR ", "agt_reviewer"},
      // No agent is called "Auditor": the first agent of that class.
      {"auditor", "agt_reviewer"},
      {"pathfinder", second_scout.id},
      // "Scout" is a display name before it is a class name.
      {"SCOUT", "agt_scout"},
  };
  for (const Row& row : rows) EXPECT_EQ(picked(dir.path(), row.name, ""), row.expected) << row.name;
}

TEST(Handoff, WithoutANameTheReasonDecides) {
  TempDir dir;
  EXPECT_EQ(picked(dir.path(), "Scribe", "write the docs"), "<none>");

  ASSERT_TRUE(save_agent_roster(dir.path(), default_team()));
  // A name that matches nobody falls through to the reason; some agent is
  // always chosen from a non-empty roster.
  EXPECT_NE(picked(dir.path(), "Nobody", "write the release notes and changelog"), "<none>");
  // A reason nothing on the roster fits is not a confident match: the lead
  // takes it, since its full posture can do whatever it asks for.
  EXPECT_EQ(picked(dir.path(), "", "qqq zzz"), "agt_lead");
}

TEST(Handoff, LeadWhosePostureCannotDoTheWorkIsPassedOver) {
  TempDir dir;
  std::vector<Agent> team = default_team();
  team[0].posture_override = ToolPosture::ReadOnly;  // agt_lead
  ASSERT_TRUE(save_agent_roster(dir.path(), team));
  const std::string chosen = picked(dir.path(), "", "run the build script and edit the failing files");
  EXPECT_NE(chosen, "agt_lead");
  EXPECT_NE(chosen, "<none>");
}

}  // namespace
}  // namespace mossvane
